// The popup page served by quorvel-testhost in Chromium: the open road, keys, copy, row
// actions, the focus rule, images and hostile clip texts, against the real core. (Texts with
// lone surrogates cannot travel over the control channel; the real-program test copies them
// as bytes.)
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { checkedControls, startTestHost, waitFor } from './testhost.mjs';

let host;
let context;
let profile;
let page;

const LOGO = fileURLToPath(new URL('../../static/quorvel-logo.png', import.meta.url));

before(async () => {
  host = await startTestHost(process.env.QUORVEL_TESTHOST);
  profile = mkdtempSync(join(tmpdir(), 'quorvel-e2e-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUORVEL_CHROMIUM,
    headless: true,
    viewport: { width: 360, height: 480 },
    reducedMotion: 'reduce',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
  });
  // The page reloads itself once for the storage markers; start past that.
  await context.addInitScript(() => {
    localStorage.setItem('quorvel.migrated_defaults_v2', 'true');
    window.__policyViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__policyViolations.push(e.violatedDirective));
  });
});

after(async () => {
  await context?.close();
  await host?.stop();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

const { control, invoke } = checkedControls(() => host);
const popupWindow = async () => (await control({ op: 'windows' })).windows.find((w) => w.label === 'popup');

async function copyTexts(texts) {
  const before = (await invoke('get_clips')).length;
  for (const text of texts) {
    await control({ op: 'copy_text', text });
    const want = before + texts.indexOf(text) + 1;
    await waitFor(async () => (await invoke('get_clips')).length >= want, `clip ${text.slice(0, 20)}`);
  }
}

async function newPopupPage(init) {
  const p = await context.newPage();
  p.errors = [];
  p.on('pageerror', (e) => p.errors.push(String(e)));
  p.on('console', (m) => m.type() === 'error' && p.errors.push(m.text()));
  if (init) await p.addInitScript(init);
  // The host's events reach a page only once its bridge socket is open: a frame it sent shows that.
  const connected = new Promise((resolve) => p.on('websocket', (ws) => ws.once('framesent', resolve)));
  await p.goto(host.page('/popup'));
  await p.waitForSelector('[data-testid="popup"]', { state: 'attached' });
  await connected;
  return p;
}

/**
 * Resolves in the page as soon as the open is revealed. The page's focus rule counts from the
 * reveal, and a locator's polling may look only every 500 ms, longer than that rule's 450 ms.
 */
const revealed = (p) =>
  p.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const seen = () => document.querySelector('.popup-shell.revealed .clip-row, .popup-shell.revealed .empty');
        if (seen()) return resolve();
        const limit = setTimeout(() => reject(new Error('the popup was not revealed')), 10000);
        const observer = new MutationObserver(() => {
          if (!seen()) return;
          observer.disconnect();
          clearTimeout(limit);
          resolve();
        });
        observer.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
      }),
  );

/** The native open; the test host carries the `popup-open` event (no script evaluation). */
async function openPopup(p = page) {
  if ((await popupWindow()).visible) await closeIfOpen();
  await invoke('open_clipboard_popup');
  await revealed(p);
}

const popupHides = async () =>
  (await control({ op: 'window_log', window: 'popup' })).ops.filter((o) => o.name === 'hide').length;

/**
 * The native close, and the page's own close after it: the page asks for the pointer to be
 * ignored, then hides the window too. A hide of the page's still on its way would hide the
 * next open, so both hides are waited for.
 */
async function closeIfOpen() {
  const toggled = (await popupWindow()).visible;
  if (toggled) {
    await control({ op: 'window_log', window: 'popup', clear: true });
    await invoke('open_clipboard_popup');
  }
  await waitFor(async () => !(await popupWindow()).visible, 'popup hidden');
  await page.waitForSelector('.popup-shell:not(.shown)', { state: 'attached' });
  if (toggled) await waitFor(async () => (await popupHides()) >= 2, "the page's own hide");
}

const rowTexts = (p = page) => p.$$eval('.clip-row .text, .clip-row code', (els) => els.map((e) => e.textContent));

describe('popup page', () => {
  before(async () => {
    await new Promise((r) => setTimeout(r, 300));
    await copyTexts(['alpha one', 'bravo two', 'charlie three', 'delta four', '#ff0000']);
    page = await newPopupPage();
  });

  it('opens with the search focused and the rows newest first', async () => {
    await openPopup();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Search Clipboard...');
    // The store's order (clips of one second keep the store's order).
    const stored = (await invoke('get_clips')).map((r) => r[0]);
    assert.deepEqual(await rowTexts(), stored);
    assert.deepEqual([...stored].sort(), ['#ff0000', 'alpha one', 'bravo two', 'charlie three', 'delta four']);
    assert.equal((await popupWindow()).visible, true);
    assert.match(await page.textContent('.top-bar'), /Quorvel/);
    await closeIfOpen();
  });

  it('typing filters; ArrowDown twice and Enter copy the third row and hide the popup', async () => {
    await openPopup();
    const stored = (await invoke('get_clips')).map((r) => r[0]);
    await page.keyboard.type('fo');
    assert.deepEqual(await rowTexts(), ['delta four']);
    await page.keyboard.type('ur');
    assert.deepEqual(await rowTexts(), ['delta four']);
    for (let i = 0; i < 4; i++) await page.keyboard.press('Backspace');
    assert.equal(await page.$$eval('.clip-row', (rows) => rows.length), 5);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.clip-row.copied .copied-mark');
    await waitFor(async () => !(await popupWindow()).visible, 'popup hidden after the copy');
    const board = await control({ op: 'pasteboard' });
    assert.equal(board.text, stored[2]);
    await page.waitForSelector('.popup-shell:not(.shown)', { state: 'attached' });
  });

  it('reopens with an empty search and the All filter; Escape closes the sheet first, then the popup', async () => {
    await openPopup();
    assert.equal(await page.inputValue('.search input'), '');
    await page.click('.sheet-toggle');
    await page.waitForSelector('[role="dialog"][aria-label="Categories"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"][aria-label="Categories"]', { state: 'detached' });
    assert.equal((await popupWindow()).visible, true);
    await page.keyboard.press('Escape');
    await waitFor(async () => !(await popupWindow()).visible, 'popup hidden by Escape');
  });

  it('a close keeps the rows without drawing them; the next open shows them again with a copy made meanwhile', async () => {
    await openPopup();
    await page.keyboard.type('alpha');
    const id = await page.$eval('.clip-row', (row) => {
      row.dataset.keptMark = 'yes';
      return Number(row.dataset.id);
    });
    await closeIfOpen();
    // Hidden: the rows are in the page but not drawn, and the search was emptied.
    assert.deepEqual(
      await page.$$eval('.clip-row', (rows) => rows.map((r) => r.checkVisibility())),
      [false, false, false, false, false],
    );
    await copyTexts(['echo five']);
    await waitFor(() => page.$$eval('.clip-row', (rows) => rows.length === 6), 'the new copy patched in while hidden');
    await openPopup();
    assert.equal(await page.inputValue('.search input'), '');
    const texts = await rowTexts();
    assert.equal(texts[0], 'echo five');
    assert.equal(texts.length, 6);
    assert.equal(await page.$eval(`.clip-row[data-id="${id}"]`, (row) => row.dataset.keptMark), 'yes');
    assert.ok(await page.$eval(`.clip-row[data-id="${id}"]`, (row) => row.checkVisibility()));
    await closeIfOpen();
  });

  it('a sheet chip filters the list', async () => {
    await openPopup();
    await page.click('.sheet-toggle');
    await page.click('.chip[data-space="color"]');
    assert.deepEqual(await rowTexts(), ['#ff0000']);
    assert.match(await page.textContent('.sheet-toggle'), /Colors/);
    await closeIfOpen();
  });

  it('a focus loss right after the open keeps the popup; a later one hides it', async () => {
    await openPopup();
    await control({ op: 'emit', event: 'window:focus', payload: false, window: 'popup' });
    await new Promise((r) => setTimeout(r, 150));
    assert.equal((await popupWindow()).visible, true);
    await new Promise((r) => setTimeout(r, 500));
    await control({ op: 'emit', event: 'window:focus', payload: false, window: 'popup' });
    await waitFor(async () => !(await popupWindow()).visible, 'popup hidden by the focus loss');
  });

  it('a second open press hides the popup', async () => {
    await openPopup();
    await invoke('open_clipboard_popup');
    await waitFor(async () => !(await popupWindow()).visible, 'popup hidden by the second press');
    await page.waitForSelector('.popup-shell:not(.shown)', { state: 'attached' });
  });

  it('Pin, Save and Delete keep the popup open and reach the store', async () => {
    await openPopup();
    const id = await page.$eval('.clip-row:nth-of-type(1)', (el) => Number(el.dataset.id));
    const row = `.clip-row[data-id="${id}"]`;
    await page.hover(row);
    await page.click(`${row} [data-action="pin"]`);
    await page.waitForSelector(`${row} .pin-badge`);
    await waitFor(async () => (await invoke('get_clips')).find((r) => r[3] === id)?.[4] === 1, 'pinned in the store');
    await page.click(`${row} [data-action="save"]`);
    await waitFor(async () => (await invoke('get_clips')).find((r) => r[3] === id)?.[5] === 1, 'saved in the store');
    const victim = (await invoke('get_clips')).find((r) => r[0] === 'alpha one')[3];
    await page.hover(`.clip-row[data-id="${victim}"]`);
    await page.click(`.clip-row[data-id="${victim}"] [data-action="delete"]`);
    await page.waitForSelector(`.clip-row[data-id="${victim}"]`, { state: 'detached' });
    await waitFor(async () => !(await invoke('get_clips')).some((r) => r[3] === Number(victim)), 'deleted in the store');
    assert.equal((await popupWindow()).visible, true);
    await closeIfOpen();
  });

  it('the RGB button of a colour row copies rgb(255, 0, 0) and keeps the popup open', async () => {
    await openPopup();
    const row = page.locator('.clip-row.is-color').first();
    await row.hover();
    await row.locator('button.format', { hasText: 'RGB' }).click();
    await waitFor(async () => (await control({ op: 'pasteboard' })).text === 'rgb(255, 0, 0)', 'rgb on the pasteboard');
    await waitFor(async () => (await row.locator('button.format').nth(1).textContent()) === '✓', 'the tick');
    assert.equal((await popupWindow()).visible, true);
    await closeIfOpen();
  });

  it('an image row shows its picture and downloads the stored bytes', async () => {
    const png = readFileSync(LOGO);
    await control({ op: 'copy_image', png: png.toString('base64') });
    const rows = await waitFor(async () => {
      const list = await invoke('get_clips');
      return list.some((r) => r[1] === 'image') && list;
    }, 'image clip');
    const id = rows.find((r) => r[1] === 'image')[3];
    await openPopup();
    const row = `.clip-row[data-id="${id}"]`;
    await page.waitForSelector(`${row} img.lazy-clip-image`);
    const natural = await page.$eval(`${row} img.lazy-clip-image`, (img) => img.naturalWidth);
    assert.ok(natural > 0);
    await page.hover(row);
    await page.click(`${row} [data-action="download"]`);
    await page.waitForSelector('.download-well-bar');
    await waitFor(async () => (await page.textContent('.download-well-bar')).includes('Saved to Downloads'), 'download saved').catch(
      async (error) => {
        throw new Error(`${error.message}: "${await page.textContent('.download-well-bar')}" ${page.errors.join(' | ')}`);
      },
    );
    const stored = await invoke('get_clip_content', { id });
    const expected = Buffer.from(stored.slice(stored.indexOf(',') + 1), 'base64');
    const file = join(host.data, 'Downloads', `quorvel_images_${id}.png`);
    assert.equal(createHash('sha256').update(readFileSync(file)).digest('hex'), createHash('sha256').update(expected).digest('hex'));
    await closeIfOpen();
  });

  it('hostile clip texts show as text, run nothing and keep the list responsive', async () => {
    const hostile = [
      '<img src=x onerror="window.__pwned=1">',
      '</script><script>window.__pwned=2</script>',
      '\u202eevil\u200b\u200dtext',
      'x'.repeat(1 << 20),
    ];
    await copyTexts(hostile);
    await openPopup();
    const texts = await rowTexts();
    assert.ok(texts.includes(hostile[0]));
    assert.ok(texts.includes(hostile[1]));
    assert.equal(await page.$$eval('.list img:not(.lazy-clip-image)', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    // The 1 MiB text's row draws a short prefix of it, not the whole text.
    let long = [];
    await waitFor(async () => (long = (await rowTexts()).filter((t) => t.startsWith('xxxx'))).length > 0, 'the long row');
    assert.equal(long.length, 1);
    assert.ok(long[0].length < 1000, `row holds ${long[0].length} characters`);
    await page.keyboard.type('needle');
    await page.waitForSelector('.empty');
    assert.equal(await page.inputValue('.search input'), 'needle');
    await closeIfOpen();
    assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
  });

  it('an open sent before the page mounted opens it exactly once', async () => {
    const early = await newPopupPage(() => {
      window.__quorvelPendingOpen = 7;
      window.__opens = 0;
      const observer = new MutationObserver(() => {
        const shell = document.querySelector('.popup-shell');
        if (shell && shell.classList.contains('shown') && !shell.dataset.counted) {
          shell.dataset.counted = '1';
          window.__opens++;
        }
      });
      document.addEventListener('DOMContentLoaded', () => observer.observe(document.body, { subtree: true, attributes: true, childList: true }));
    });
    await early.waitForSelector('.popup-shell.revealed');
    assert.equal(await early.evaluate(() => window.__quorvelPendingOpen), false);
    await early.evaluate(() => window.__quorvelOpen(7));
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(await early.evaluate(() => window.__opens), 1);
    await early.close();
  });

  it('pointing at a row or moving the selection moves no row', async () => {
    await openPopup();
    await page.mouse.move(5, 5);
    // Row places in the list over the next frames (list coordinates: a scroll moves none).
    const placesOverFrames = (frames) =>
      page.evaluate(async (count) => {
        const list = document.querySelector('.list');
        const seen = [];
        for (let i = 0; i < count; i++) {
          await new Promise((r) => requestAnimationFrame(r));
          const top = list.getBoundingClientRect().top - list.scrollTop;
          const rows = [...list.querySelectorAll('.row-wrap')].map((el) => {
            const box = el.getBoundingClientRect();
            return `${el.dataset.wrapId}:${(box.top - top).toFixed(1)}+${box.height.toFixed(1)}`;
          });
          seen.push(rows.join(' '));
        }
        return [...new Set(seen)];
      }, frames);
    const [still] = await placesOverFrames(3);
    assert.ok(still.split(' ').length >= 3, still);
    const cases = [
      ['the pointer on the third row', () => page.hover('.clip-row[data-index="2"]'), '.clip-row[data-index="2"] [data-action="delete"]'],
      ['ArrowDown to the fourth row', () => page.keyboard.press('ArrowDown'), '.clip-row[data-index="3"].selected [data-action="delete"]'],
    ];
    for (const [what, act, shown] of cases) {
      await act();
      await page.waitForSelector(shown);
      assert.deepEqual(await placesOverFrames(20), [still], what);
    }
    // A row that does move (pinned, so it goes up) glides there from its old place.
    const moved = await page.$eval('.clip-row[data-index="3"]', (el) => el.dataset.id);
    await page.evaluate(() => {
      const animate = (window.__realAnimate = Element.prototype.animate);
      window.__glides = [];
      Element.prototype.animate = function (frames, options) {
        if (this.classList.contains('row-wrap')) window.__glides.push([this.dataset.wrapId, String(frames[0].transform)]);
        return animate.call(this, frames, options);
      };
    });
    await page.click(`.clip-row[data-id="${moved}"] [data-action="pin"]`);
    await waitFor(() => page.$eval(`.clip-row[data-id="${moved}"]`, (el) => Number(el.dataset.index) < 3), 'the pinned row moved up');
    const glides = await page.evaluate(() => window.__glides.filter(([id]) => id !== undefined));
    // A second update while it glides starts again from where the row is drawn: one or more.
    const own = glides.filter(([id]) => id === moved).map(([, from]) => from);
    assert.ok(own.length >= 1, JSON.stringify(glides));
    for (const from of own) assert.match(from, /^translate\(0px, [1-9][0-9.]*px\)$/);
    await page.evaluate(() => (Element.prototype.animate = window.__realAnimate));
    await waitFor(() => page.$eval(`.row-wrap[data-wrap-id="${moved}"]`, (wrap) => wrap.getAnimations().length === 0), 'the glide ended');
    await page.hover(`.clip-row[data-id="${moved}"]`);
    await page.click(`.clip-row[data-id="${moved}"] [data-action="pin"]`);
    await waitFor(async () => (await invoke('get_clips')).find((r) => r[3] === Number(moved))?.[4] === 0, 'unpinned in the store');
    await closeIfOpen();
  });

  it('logged no console error', () => {
    assert.deepEqual(page.errors, []);
  });
});
