// The notch island in Chromium against quorvel-testhost on a simulated notched screen: the
// real watcher announces copies, the real tracker turns pointer moves into hover, and the
// panel copies clips back without capturing them again.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { png } from '../fixtures/png.mjs';
import { startTestHost } from './testhost.mjs';

// A 1512x982 screen with a 200x32 housing in the middle of its top edge.
const SCREEN = { x: 0, y: 0, width: 1512, height: 982, scale: 1, notch: { top_inset: 32, left_width: 656, right_width: 656 } };
const HOUSING = { x: 298, y: 16 }; // island coordinates of the housing's middle
const AWAY = { x: 298, y: 600 };
// Screenshots for a person to look at, when a folder is given.
const SHOTS = process.env.QUORVEL_NOTCH_SHOTS;

let host;
let context;
let profile;
let page;
let metrics;

async function until(check, what, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const invoke = async (cmd, args = {}, window = 'main') => {
  const r = await host.control({ op: 'invoke', window, cmd, args });
  assert.equal(r.ok, true, `${cmd}: ${r.error}`);
  return r.value;
};
const clips = () => invoke('get_clips');
const mode = () => page.getAttribute('.island', 'data-mode');
const waitMode = (m, timeout = 5000) => page.waitForSelector(`.island[data-mode="${m}"]`, { timeout });
const pointer = (at) => host.control({ op: 'notch_pointer', ...at });

async function shot(name, settle = 650) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await new Promise((r) => setTimeout(r, settle)); // the shape's transition
  // The desktop behind the transparent window.
  await page.evaluate(() => (document.body.style.background = 'linear-gradient(#6d8fb3, #c9b79c)'));
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
  await page.evaluate(() => (document.body.style.background = ''));
}

before(async () => {
  host = await startTestHost(process.env.QUORVEL_TESTHOST);
  const screens = await host.control({ op: 'set_monitors', monitors: [SCREEN] });
  assert.equal(screens.ok, true, screens.error);
  metrics = screens.notch;
  assert.deepEqual(metrics, { notchW: 200, notchH: 32, winW: 596, winH: 256, panelW: 540, panelH: 228 });
  profile = mkdtempSync(join(tmpdir(), 'quorvel-e2e-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUORVEL_CHROMIUM,
    headless: true,
    viewport: { width: metrics.winW, height: metrics.winH },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
  await page.goto(host.page('/notch'));
  await page.waitForSelector('.island');
  // The watcher's first pass marks the clipboard as seen.
  await new Promise((r) => setTimeout(r, 400));
});

after(async () => {
  await context?.close();
  await host?.stop();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

describe('notch island', () => {
  it('draws the idle shape inside the housing from the metrics', async () => {
    assert.equal(await mode(), 'idle');
    assert.equal(await page.getAttribute('.shape', 'data-clip'), 'inset(0px 200px 226px 200px round 0px 0px 9px 9px)');
    const state = await host.control({ op: 'notch' });
    assert.deepEqual([state.window.visible, state.window.ignore_cursor, state.hovering], [true, true, false]);
  });

  it('announces a copied text, then closes through dot and tuck', async () => {
    await host.control({ op: 'copy_text', text: 'Hello   from\nthe island' });
    await waitMode('copy');
    assert.equal(await page.textContent('.copy .preview'), 'Hello from the island');
    assert.match(await page.textContent('.copy .eyebrow'), /Copied\s*\/\s*Text/);
    assert.equal(await page.getAttribute('.shape', 'data-clip'), 'inset(0px 116px 158px 116px round 0px 0px 26px 26px)');
    await shot('copy-text');
    await waitMode('dot', 3000);
    await shot('dot', 120);
    await waitMode('idle', 2000);
    assert.equal((await clips()).length, 1);
  });

  it('announces an image with its thumbnail', async () => {
    await host.control({ op: 'copy_image', png: png(96, 64).toString('base64') });
    await waitMode('copy');
    // By address: no picture bytes in the announcement.
    const src = await page.getAttribute('.copy img.thumb', 'src');
    assert.match(src, /^\/clip-image\/-?[1-9]\d*\/notch$/);
    assert.equal(await page.textContent('.copy .preview'), 'Image saved to your history');
    await page.waitForFunction(() => document.querySelector('.copy img.thumb')?.naturalWidth > 0);
    await shot('copy-image');
    await waitMode('idle', 4000);
  });

  it('opens the panel on hover with the clips, the timers and the queue', async () => {
    const [newest] = await clips();
    const text = (await clips()).find((row) => row[1] === 'text');
    await invoke('set_clip_timer', { id: text[3], durationSecs: 300 });
    await waitMode('peek');
    assert.match(await page.textContent('.peek .eyebrow'), /Auto-delete\s*\/\s*Clip 02/);
    await shot('peek');
    await waitMode('live', 4000);
    await shot('live');
    await invoke('set_universal_paste', { enable: true });
    await host.control({ op: 'copy_text', text: 'https://www.example.com/docs/' });
    await waitMode('train');
    await page.waitForSelector('.train .car');
    await shot('train');
    assert.equal(newest[1], 'image');

    await host.control({ op: 'frontmost', app: { id: 42 }, active: true });
    await pointer(HOUSING);
    await waitMode('panel', 3000);
    await page.waitForSelector('.panel .card');
    assert.deepEqual(
      await page.$$eval('.panel .card .kind', (els) => els.map((e) => e.textContent)),
      ['Link', 'Image', 'Text'],
    );
    assert.equal(await page.textContent('.panel .card .host'), 'example.com');
    assert.equal(await page.textContent('.panel .card .sub'), '/docs');
    assert.equal(await page.getAttribute('.panel .total .rolling', 'aria-label'), '3');
    assert.match(await page.textContent('.panel .total'), / clips$/);
    assert.equal(await page.textContent('[data-hot="queue"] .value'), '1 waiting');
    assert.match(await page.textContent('.seg.timer .time'), /^[45]:\d\d$/);
    assert.equal(await page.textContent('.seg.timer .seg-sub'), 'Clip 03');
    assert.equal((await host.control({ op: 'notch' })).window.ignore_cursor, false);
    await page.waitForFunction(() => document.querySelector('.panel .card img')?.naturalWidth > 0);
    const id = (await clips()).find((row) => row[1] === 'image')[3];
    assert.equal(await page.getAttribute('.panel .card img', 'src'), `/clip-image/${id}/notch`);
    await shot('panel-light');
  });

  it('highlights what the pointer is over and copies a card with one click, not captured again', async () => {
    const box = await page.locator('[data-hot^="clip-"]').nth(2).boundingBox();
    const at = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
    await pointer(at);
    await page.waitForFunction(() => document.querySelectorAll('.panel .card')[2].classList.contains('hot'));
    assert.equal(await page.textContent('.panel .card:nth-child(3) .mark'), 'Copy');
    const seg = await page.locator('[data-hot="capture"]').boundingBox();
    await pointer({ x: Math.round(seg.x + seg.width / 2), y: Math.round(seg.y + seg.height / 2) });
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.glide')).opacity === '1');
    await shot('panel-pointer');
    await pointer(at);

    const before = (await host.control({ op: 'pasteboard' })).writes;
    const count = (await clips()).length;
    await page.click('.panel .card:nth-child(3)');
    assert.equal(await page.textContent('.panel .card:nth-child(3) .mark'), 'Copied');
    const board = await until(async () => {
      const b = await host.control({ op: 'pasteboard' });
      return b.writes > before && b;
    }, 'the clip on the clipboard');
    assert.equal(board.text, 'Hello   from\nthe island');
    await until(async () => (await host.control({ op: 'frontmost' })).log.includes('activate 42'), 'the focus hand-back');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await clips()).length, count);
  });

  it('shows the dark panel after the theme changes in another window', async () => {
    const other = await context.newPage();
    await other.goto(host.page('/settings'));
    await other.evaluate(() => localStorage.setItem('quorvel.theme', 'dark'));
    await page.waitForSelector('.island.dark');
    await shot('panel-dark');
    await other.evaluate(() => localStorage.setItem('quorvel.theme', 'light'));
    await other.close();
  });

  it('closes the panel when the pointer leaves', async () => {
    await pointer(AWAY);
    await waitMode('live', 3000);
    const state = await host.control({ op: 'notch' });
    assert.deepEqual([state.hovering, state.window.ignore_cursor], [false, true]);
    assert.deepEqual(page.errors, []);
  });

  it('pastes the queued clip: the car leaves, the queue shows empty, then the island closes', async () => {
    const { registered } = await host.control({ op: 'shortcuts' });
    const pasteNext = registered.find((s) => s.endsWith('KeyV'));
    assert.ok(pasteNext, `no paste-queue shortcut among ${registered}`);
    assert.equal((await host.control({ op: 'press_shortcut', shortcut: pasteNext })).delivered, true);
    await page.waitForSelector('.train .empty', { timeout: 3000 });
    assert.equal((await page.textContent('.train .empty')).trim(), 'Queue empty');
    assert.equal(await page.textContent('.train .foot'), 'Copy to queue more');
    await shot('train-empty', 200);
    await waitMode('dot', 4000);
    await waitMode('live', 2000);
    assert.deepEqual(page.errors, []);
  });

  it('a timer that runs out peeks as deleted, and its clip is gone', async () => {
    const image = (await clips()).find((row) => row[1] === 'image');
    await invoke('set_clip_timer', { id: image[3], durationSecs: 2 });
    await waitMode('peek');
    await page.waitForFunction(() => document.querySelector('.peek .eyebrow')?.textContent.includes('Deleted'), null, { timeout: 4000 });
    assert.equal(await page.textContent('.peek .preview'), 'Image clip');
    await shot('peek-deleted', 150);
    await until(async () => !(await clips()).some((row) => row[3] === image[3]), 'the clip purged');
    await waitMode('live', 4000);
  });
});
