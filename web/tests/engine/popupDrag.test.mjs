// Row drag in the real program: a pointer drag on the X server (xdotool) moves a popup row,
// the new order is stored, the dashboard shows it, and it is still there after a restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { windowGeometry } from './desktopTools.mjs';
import { OFFLINE_UPDATE_CHECK, focusClient, launch, xclipGet, xkey, storedAt } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdo = (...args) => execFileSync('xdotool', args, { stdio: 'ignore', timeout: 10000 });
const TEXTS = ['alpha row', 'bravo row', 'charlie row'];

let app;
let client;

async function openPopup() {
  await app.window('popup');
  if (await app.exists('.popup-shell.shown')) {
    xkey('Escape');
    await app.waitUntil(() => !document.querySelector('.popup-shell.shown'));
    await sleep(300);
  }
  await client.focus?.();
  xkey('ctrl+shift+b');
  await app.waitFor('.popup-shell.revealed .clip-row');
  await app.settle();
}

/** The popup rows' texts, top to bottom. */
const popupOrder = () =>
  app.eval(() => [...document.querySelectorAll('.clip-row .text')].map((t) => t.textContent));

/** The dashboard cards' ids, in board order. */
const boardOrder = () =>
  app.eval(() => [...document.querySelectorAll('.clip-card[data-clip-id]')].map((c) => Number(c.dataset.clipId)));

/**
 * Presses on the row holding `text`, moves in steps to `at` (0 top .. 1 bottom) of the row
 * holding `onto`, waits there and lets go: all real pointer events on the X server.
 */
async function dragRow(text, onto, at) {
  const win = windowGeometry('Quorvel Popup');
  assert.ok(win, 'the popup window is shown');
  const [from, to] = await app.eval(
    (a, b, f) => {
      const row = (t) => [...document.querySelectorAll('.clip-row')].find((r) => r.textContent.includes(t)).getBoundingClientRect();
      const ra = row(a);
      const rb = row(b);
      return [
        [ra.left + ra.width / 2, ra.top + ra.height / 2],
        [rb.left + rb.width / 2, rb.top + rb.height * f],
      ];
    },
    text,
    onto,
    at,
  );
  const screen = ([x, y]) => [String(Math.round(win.x + x)), String(Math.round(win.y + y))];
  xdo('mousemove', ...screen(from));
  await sleep(100);
  xdo('mousedown', '1');
  const steps = 12;
  for (let i = 1; i <= steps; i++) {
    const p = [from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps];
    xdo('mousemove', ...screen(p));
    await sleep(40);
  }
  // The drop target is looked up at most every 50 ms.
  await sleep(200);
  xdo('mouseup', '1');
}

before(async () => {
  const now = Date.now();
  const at = (s) => storedAt(now - s * 1000);
  app = await launch({ clips: TEXTS.map((content, i) => ({ content, created_at: at(60 - i * 10) })) });
  client = await focusClient();
});

after(async () => {
  client?.close();
  await app?.stop();
});

describe('popup row drag in the real program', () => {
  it('a dragged row takes its new place in the popup, the stored order and the dashboard, also after a restart', async () => {
    await openPopup();
    assert.deepEqual(await popupOrder(), ['charlie row', 'bravo row', 'alpha row'], 'newest first before any drag');
    const idOf = Object.fromEntries(
      await app.eval(() => [...document.querySelectorAll('.clip-row')].map((r) => [r.querySelector('.text').textContent, Number(r.dataset.id)])),
    );
    const before = xclipGet();

    // Cases in sequence, each on the order the one before left.
    for (const c of [
      { name: 'bottom row dropped on the lower half of the top row', drag: 'alpha row', onto: 'charlie row', at: 0.8, want: ['charlie row', 'alpha row', 'bravo row'], stored: true },
      { name: 'top row dropped on the upper half of the bottom row', drag: 'charlie row', onto: 'bravo row', at: 0.2, want: ['alpha row', 'charlie row', 'bravo row'], stored: true },
      { name: 'a row let go over itself changes nothing', drag: 'bravo row', onto: 'bravo row', at: 0.9, want: ['alpha row', 'charlie row', 'bravo row'], stored: false },
    ]) {
      const storedBefore = await app.eval(() => localStorage.getItem('quorvel.clipPriorityOrder'));
      await dragRow(c.drag, c.onto, c.at);
      await app.waitUntil(() => !document.body.classList.contains('is-clip-dragging'), { what: `${c.name}: the drag ended` });
      await app.waitUntil((want) => JSON.stringify([...document.querySelectorAll('.clip-row .text')].map((t) => t.textContent)) === want, {
        args: [JSON.stringify(c.want)],
        what: `${c.name}: popup order ${c.want}`,
      });
      const stored = await app.eval(() => localStorage.getItem('quorvel.clipPriorityOrder'));
      if (c.stored) assert.deepEqual(JSON.parse(stored), c.want.map((t) => idOf[t]), `${c.name}: stored order`);
      else assert.equal(stored, storedBefore, `${c.name}: stored order untouched`);
      assert.ok(await app.exists('.popup-shell.shown'), `${c.name}: a drag neither copies nor closes`);
      assert.equal(xclipGet(), before, `${c.name}: nothing copied`);
    }
    const want = ['alpha row', 'charlie row', 'bravo row'].map((t) => idOf[t]);

    // The reload hold after a drop ends and a reload keeps the order.
    await sleep(3300);
    assert.deepEqual(await popupOrder(), ['alpha row', 'charlie row', 'bravo row']);

    await app.window('main');
    await app.waitUntil((w) => JSON.stringify([...document.querySelectorAll('.clip-card[data-clip-id]')].map((c) => Number(c.dataset.clipId))) === w, {
      args: [JSON.stringify(want)],
      what: 'the dashboard in the dragged order',
    });

    await app.restart();
    await app.window('main');
    await app.waitFor('.clip-card[data-clip-id]');
    await app.waitUntil((w) => JSON.stringify([...document.querySelectorAll('.clip-card[data-clip-id]')].map((c) => Number(c.dataset.clipId))) === w, {
      args: [JSON.stringify(want)],
      what: 'the dashboard order after a restart',
    });
    assert.deepEqual(await boardOrder(), want);
    await openPopup();
    assert.deepEqual(await popupOrder(), ['alpha row', 'charlie row', 'bravo row'], 'popup order after a restart');
    assert.deepEqual((await app.consoleErrors()).filter((e) => !OFFLINE_UPDATE_CHECK.test(e)), []);
  });
});
