// The card menu in the real program, on every card size and in both themes: opened with real
// clicks on the first, a middle and the last card of a row and on the card at the window's
// bottom edge, every row and the menu's own button hit-tested where they are drawn, and a
// row clicked for real (it acts, nothing is copied). Screenshots of each size, light and dark
// (web/test-results/engine/card-menu-*.png, or QUORVEL_ENGINE_SHOTS).
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch, OFFLINE_UPDATE_CHECK, seedStore, xclipGet, xclipSet } from './harness.mjs';
import { paths } from './paths.mjs';

const SHOTS = process.env.QUORVEL_ENGINE_SHOTS ?? join(paths().repo, 'web/test-results/engine');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// One space per card size, so that a chip shows a board of that size alone.
const SIZES = [
  { size: 'mini', space: 'number', text: (i) => `Note ${i}` },
  { size: 'small', space: 'link', text: (i) => `Meeting notes ${i}: the agenda is in the shared folder today` },
  { size: 'medium', space: 'email', text: (i) => `Paragraph ${i}. `.padEnd(150, 'A longer text that fills a medium card with words. ') },
  { size: 'tall', space: 'custom-1765000000000', text: (i) => `Letter ${i}. `.padEnd(300, 'A long letter that fills the tallest card with many words. ') },
];
const PER_SIZE = 9;
const SENTINEL = 'clipboard before the menu test';

let app;
let home;

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  home = mkdtempSync(join(tmpdir(), 'quorvel-menu-home-'));
  const clips = SIZES.flatMap(({ space, text }) => Array.from({ length: PER_SIZE }, (_, i) => ({ content: text(i + 1), category: space })));
  seedStore(home, { clips });
  app = await launch({ home });
  await app.window('main');
  await app.eval(() => {
    localStorage.setItem('quorvel.v2_dashboard_tour_completed', 'true');
    localStorage.setItem('quorvel.customCategories', JSON.stringify([{ id: 'custom-1765000000000', label: 'Letters', dot: '#7c4dff' }]));
  });
});

after(async () => {
  await app?.quit();
  if (home) rmSync(home, { recursive: true, force: true });
});

/** The cards to test: first, middle and last of the first row, and the last card (scrolled to the bottom edge). */
const picks = () =>
  app.eval(() => {
    const cards = [...document.querySelectorAll('.board .clip-card')];
    // Rows by layout place (the cards' resting tilt moves their drawn boxes a little).
    const row = cards.filter((c) => c.offsetTop === cards[0].offsetTop);
    const ids = (list) => list.map((c) => Number(c.dataset.clipId));
    return {
      perRow: row.length,
      cards: [
        ['first of a row', ids(row)[0]],
        ['middle of a row', ids(row)[Math.floor(row.length / 2)]],
        ['last of a row (right edge)', ids(row)[row.length - 1]],
        ['at the bottom edge', ids(cards)[cards.length - 1]],
      ],
    };
  });

/** Hit tests of the open menu of card `id`: what a click at each row's and the button's middle reaches. */
const hits = (id) =>
  app.eval((i) => {
    const card = document.querySelector(`.clip-card[data-clip-id="${i}"]`);
    const area = document.querySelector('.cards-area').getBoundingClientRect();
    const menu = card.querySelector('.kb-menu');
    const reach = (el) => {
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const inView = y >= area.top && y <= area.bottom && x >= 0 && x <= window.innerWidth;
      return { inView, hit: inView && el.contains(document.elementFromPoint(x, y)) };
    };
    const rows = [...menu.querySelectorAll('[role="menuitem"]')].map((row) => ({ label: row.textContent.trim(), ...reach(row) }));
    return { rows, toggle: reach(card.querySelector('.more-btn')) };
  }, id);

describe('the card menu on every card size', () => {
  for (const theme of ['light', 'dark']) {
    for (const { size, space } of SIZES) {
      it(`${theme}, ${size} cards: every row and the menu button reachable; a row acts without copying`, async () => {
        await app.eval((t) => localStorage.setItem('quorvel.theme', t), theme);
        await app.navigate('/');
        await app.waitFor('.board .clip-card');
        // The strip scrolls sideways at this width: its chip is brought into view first.
        await app.eval((sp) => document.querySelector(`.space-chip[data-space="${sp}"]`).scrollIntoView({ inline: 'center', block: 'nearest' }), space);
        await app.settle();
        await app.click(`.space-chip[data-space="${space}"]`);
        await app.waitUntil((sp, n) => document.querySelectorAll(`.board .clip-card.card-${sp}`).length === n && document.querySelectorAll('.board .clip-card').length === n, {
          args: [size, PER_SIZE],
          what: `${size} cards only`,
        });
        await app.settle();
        const { perRow, cards } = await picks();
        assert.ok(perRow >= 2, `${perRow} cards per row`);
        xclipSet(SENTINEL);
        await sleep(300);
        for (const [where, id] of cards) {
          const card = `.clip-card[data-clip-id="${id}"]`;
          await app.eval((c) => document.querySelector(c).scrollIntoView({ block: 'nearest' }), card);
          await app.click(`${card} .more-btn`);
          await app.waitFor(`${card} .kb-menu`);
          await app.settle();
          if (where === 'at the bottom edge') await app.screenshot('main', join(SHOTS, `card-menu-${size}-${theme}.png`));
          const { rows, toggle } = await hits(id);
          assert.ok(rows.length >= 4, `${where}: ${rows.length} rows`);
          for (const row of rows) assert.ok(row.hit, `${where}: row "${row.label}" ${row.inView ? 'covered' : 'out of view'}`);
          assert.ok(toggle.hit, `${where}: the menu button is covered`);

          // The button closes its menu; the lowest organising row opens its picker.
          await app.click(`${card} .more-btn`);
          await app.waitUntil((c) => !document.querySelector(`${c} .kb-menu`), { args: [card], what: 'menu closed by its button' });
          await app.click(`${card} .more-btn`);
          await app.waitFor(`${card} .kb-menu`);
          await app.settle();
          const row = await app.eval((c) => {
            const el = [...document.querySelectorAll(`${c} [role="menuitem"]`)].find((r) => r.textContent.includes('Sticker'));
            el.dataset.probe = 'sticker';
            return `${c} [data-probe="sticker"]`;
          }, card);
          await app.click(row);
          await app.waitFor(`${card} .card-picker`);
          assert.equal(await app.exists(`${card} .kb-menu`), false, `${where}: menu closed by its row`);
          await app.click(`${card} .picker-close`);
          await app.waitUntil((c) => !document.querySelector(`${c} .card-picker`), { args: [card] });
          assert.equal(xclipGet(), SENTINEL, `${where}: nothing was copied`);
        }
        const errors = app.consoleErrors().filter((l) => !OFFLINE_UPDATE_CHECK.test(l));
        assert.deepEqual(errors, []);
      });
    }
  }

  it('on a mini card the move picker shows every space and its create field, all reachable', async () => {
    await app.eval(() => localStorage.setItem('quorvel.theme', 'light'));
    await app.navigate('/');
    await app.waitFor('.board .clip-card');
    await app.eval(() => document.querySelector('.space-chip[data-space="number"]').scrollIntoView({ inline: 'center', block: 'nearest' }));
    await app.settle();
    await app.click('.space-chip[data-space="number"]');
    await app.waitUntil(() => document.querySelectorAll('.board .clip-card.card-mini').length === document.querySelectorAll('.board .clip-card').length, { what: 'mini cards only' });
    await app.settle();
    const card = '.board .clip-card:first-child';
    await app.click(`${card} .more-btn`);
    await app.waitFor(`${card} .kb-menu`);
    await app.settle();
    const row = await app.eval((c) => {
      const el = [...document.querySelectorAll(`${c} [role="menuitem"]`)].find((r) => r.textContent.includes('Move to space'));
      el.dataset.probe = 'move';
      return `${c} [data-probe="move"]`;
    }, card);
    await app.click(row);
    await app.waitFor(`${card} .move-picker`);
    await app.settle();
    await app.screenshot('main', join(SHOTS, 'move-picker-mini-light.png'));
    const seen = await app.eval((c) => {
      const picker = document.querySelector(`${c} .move-picker`);
      const reach = (el) => {
        const r = el.getBoundingClientRect();
        return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      };
      const chips = [...picker.querySelectorAll('.move-chip')];
      const submit = picker.querySelector('.picker-new button');
      return {
        chips: chips.length,
        unreachable: chips.filter((el) => !reach(el)).map((el) => el.textContent.trim()),
        field: reach(picker.querySelector('.picker-new input')),
        submit: reach(submit),
        submitText: submit.textContent.trim(),
        submitIcon: submit.querySelector('svg')?.getBoundingClientRect().width ?? 0,
      };
    }, card);
    assert.ok(seen.chips >= 10, `${seen.chips} spaces`);
    assert.deepEqual(seen.unreachable, []);
    assert.ok(seen.field && seen.submit, 'the create field and its button are reachable');
    assert.equal(seen.submitText, '', 'the plus is drawn, not a character');
    assert.ok(seen.submitIcon > 0);
    // Typing a name and pressing Enter creates the space and moves the card there.
    await app.sendKeys(`${card} .picker-new input`, 'Errands\uE007');
    await app.waitUntil(() => JSON.parse(localStorage.getItem('quorvel.customCategories') ?? '[]').some((x) => x.label === 'Errands'), { what: 'the new space' });
  });
});
