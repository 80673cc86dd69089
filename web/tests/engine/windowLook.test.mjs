// How the windows meet the desktop in the real program, measured in the X server's pixels on
// displays of the test's own (Xvfb + openbox): at GDK_SCALE=2 the popup, settings and control
// pages are drawn exactly twice their size at scale 1 and a fractional GDK_DPI_SCALE changes
// nothing; the dark popup's frames from the moment it is mapped hold no white; without a
// compositing manager the corners are the page's own colour; with one the windows get an alpha
// channel and round corners, and that changes in the open pages when it starts or stops.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch, storedAt } from './harness.mjs';
import { sleep, until } from './desktopTools.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const CLIPS = ['alpha one', 'bravo two https://example.com', 'charlie three', '#3366ff'].map((content, i) => ({
  content,
  created_at: storedAt(Date.UTC(2025, 0, 10 + i, 9, 30)),
}));
const PANELS = [
  { label: 'popup', title: 'Quorvel Popup', show: ['open_clipboard_popup', {}] },
  { label: 'settings', title: 'Quorvel Settings', show: ['show_settings_window', {}] },
  { label: 'control', title: 'Quorvel Control', show: ['plugin:window|show', { label: 'control' }] },
];
const DARK_POPUP = [0x12, 0x13, 0x15];

/** A private X display (Xvfb picks a free number) with openbox; `run(cmd, args)` runs an X client on it. */
async function privateDisplay(width, height) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
  const name = `:${number}`;
  const env = { ...process.env, DISPLAY: name };
  const run = (cmd, args, options = {}) => execFileSync(cmd, args, { env, timeout: 20000, maxBuffer: 64 << 20, ...options });
  const helpers = [spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' })];
  await until(() => run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).toString().includes('window id'), 'openbox');
  return {
    name,
    run,
    spawn: (cmd, args) => {
      const child = spawn(cmd, args, { env, stdio: 'ignore' });
      helpers.push(child);
      return child;
    },
    stop() {
      for (const h of helpers) h.kill();
      xvfb.kill();
    },
  };
}

/** The id of the shown top-level window titled exactly `title`, or null. */
function windowId(display, title) {
  let ids = [];
  try {
    ids = display.run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).toString().split('\n').filter(Boolean);
  } catch {
    return null; // none yet
  }
  // xdotool matches names regardless of case.
  return ids.find((id) => display.run('xprop', ['-id', id, 'WM_NAME']).toString().includes(`"${title}"`)) ?? null;
}

function windowInfo(display, id) {
  const text = display.run('xwininfo', ['-id', id]).toString();
  const field = (name) => Number(text.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  return { width: field('Width'), height: field('Height'), depth: field('Depth') };
}

/** The window's pixels as the X server holds them: { width, height, rgb }. */
function capture(display, id) {
  const { width, height } = windowInfo(display, id);
  const rgb = display.run('import', ['-window', id, '-depth', '8', 'rgb:-']);
  assert.equal(rgb.length, width * height * 3, 'a whole capture');
  return { width, height, rgb };
}

const pixel = (img, x, y) => [...img.rgb.subarray((y * img.width + x) * 3, (y * img.width + x) * 3 + 3)];
const near = (a, b, tolerance = 6) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

/**
 * What the page drew over its background (the most common colour): the box around it, the
 * number of its pixels, and the rows where it starts (text lines, icons, fields). The outer
 * `margin` pixels (the window's edge lines) are left out.
 */
function ink(img, margin) {
  const count = new Map();
  for (let i = 0; i < img.rgb.length; i += 3) {
    const c = (img.rgb[i] << 16) | (img.rgb[i + 1] << 8) | img.rgb[i + 2];
    count.set(c, (count.get(c) ?? 0) + 1);
  }
  const bg = [...count.entries()].reduce((a, b) => (b[1] > a[1] ? b : a))[0];
  const [br, bgG, bb] = [bg >> 16, (bg >> 8) & 255, bg & 255];
  let pixels = 0;
  let box = { left: img.width, top: img.height, right: -1, bottom: -1 };
  const rowInk = new Array(img.height).fill(false);
  for (let y = margin; y < img.height - margin; y++) {
    for (let x = margin; x < img.width - margin; x++) {
      const i = (y * img.width + x) * 3;
      if (Math.abs(img.rgb[i] - br) + Math.abs(img.rgb[i + 1] - bgG) + Math.abs(img.rgb[i + 2] - bb) <= 60) continue;
      pixels++;
      rowInk[y] = true;
      box = { left: Math.min(box.left, x), top: Math.min(box.top, y), right: Math.max(box.right, x + 1), bottom: Math.max(box.bottom, y + 1) };
    }
  }
  const bands = [];
  for (let y = 0; y < img.height; y++) if (rowInk[y] && !rowInk[y - 1]) bands.push(y);
  return { pixels, box, bands };
}

/** Sends a command through the page's own message handler (the answer is not awaited). */
const post = (app, cmd, args) =>
  app.eval(
    (c, a) => window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify({ kind: 'invoke', id: 800000 + Math.floor(Math.random() * 1e5), cmd: c, args: a })) && true,
    cmd,
    args,
  );

/** Shows each panel in turn (the others hidden) and answers its capture. */
async function capturePanels(display, env) {
  const app = await launch({ clips: CLIPS, env: { DISPLAY: display.name, ...env } });
  const shots = {};
  try {
    display.run('xdotool', ['mousemove', '300', '200']);
    for (const panel of PANELS) {
      await app.window('main');
      await post(app, ...panel.show);
      const id = await until(() => windowId(display, panel.title), `${panel.title} shown`);
      await app.window(panel.label);
      await app.settle();
      await sleep(400);
      shots[panel.label] = capture(display, id);
      await app.window('main');
      await post(app, 'plugin:window|hide', { label: panel.label });
      await until(() => windowId(display, panel.title) === null, `${panel.title} hidden`);
    }
  } finally {
    await app.quit();
  }
  return shots;
}

describe('window scale (real program, pixels of the same store)', () => {
  let display;
  let one;
  let two;
  let dpi;
  before(async () => {
    display = await privateDisplay(2560, 1440);
    one = await capturePanels(display, { GDK_SCALE: '1' });
    two = await capturePanels(display, { GDK_SCALE: '2' });
    dpi = await capturePanels(display, { GDK_SCALE: '1', GDK_DPI_SCALE: '1.5' });
  });
  after(() => display?.stop());

  for (const { label } of PANELS) {
    it(`${label}: at GDK_SCALE=2 the window, its text and icons are twice their size`, (t) => {
      const [a, b] = [ink(one[label], 3), ink(two[label], 6)];
      t.diagnostic(`${label} scale 1: ${one[label].width}x${one[label].height}, ink ${JSON.stringify(a.box)} ${a.pixels} px, ${a.bands.length} bands`);
      t.diagnostic(`${label} scale 2: ${two[label].width}x${two[label].height}, ink ${JSON.stringify(b.box)} ${b.pixels} px, ${b.bands.length} bands`);
      assert.deepEqual([two[label].width, two[label].height], [one[label].width * 2, one[label].height * 2]);
      assert.ok(a.pixels > 500, `the page drew something (${a.pixels} px)`);
      for (const edge of ['left', 'top', 'right', 'bottom'])
        assert.ok(Math.abs(b.box[edge] - 2 * a.box[edge]) <= 3, `${edge}: ${b.box[edge]} against 2 x ${a.box[edge]}`);
      const ratio = b.pixels / a.pixels;
      assert.ok(ratio > 3.3 && ratio < 4.7, `ink area ratio ${ratio.toFixed(2)} (4 expected)`);
      // Every text line and icon row starts at twice its place.
      const starts = a.bands.map((y) => b.bands.reduce((best, v) => (Math.abs(v - 2 * y) < Math.abs(best - 2 * y) ? v : best), -1e9));
      a.bands.forEach((y, i) => assert.ok(Math.abs(starts[i] - 2 * y) <= 3, `a band at ${y} is at ${starts[i]} (expected ${2 * y})`));
    });

    it(`${label}: a fractional GDK_DPI_SCALE draws it as at 1`, () => {
      const [a, c] = [ink(one[label], 3), ink(dpi[label], 3)];
      assert.deepEqual([dpi[label].width, dpi[label].height], [one[label].width, one[label].height]);
      for (const edge of ['left', 'top', 'right', 'bottom']) assert.ok(Math.abs(c.box[edge] - a.box[edge]) <= 1, `${edge}: ${c.box[edge]} against ${a.box[edge]}`);
      assert.ok(Math.abs(c.pixels / a.pixels - 1) < 0.05, `ink ${c.pixels} against ${a.pixels} px`);
    });
  }
});

describe('window surface (real program, no compositing manager, then one)', () => {
  let display;
  let app;
  let grabber;
  before(async () => {
    display = await privateDisplay(1920, 1080);
    grabber = join(mkdtempSync(join(tmpdir(), 'quorvel-framegrab-')), 'framegrab');
    execFileSync('cc', ['-O2', '-o', grabber, join(here, 'framegrab.c'), '-lX11'], { stdio: 'inherit' });
    app = await launch({ clips: CLIPS, env: { DISPLAY: display.name } });
    // The dark theme, as the dashboard's switch stores it; the popup follows the storage event.
    await app.eval(() => localStorage.setItem('quorvel.theme', 'dark'));
    await app.window('popup');
    await app.waitUntil('document.querySelector(".popup-shell.dark")', { what: 'the dark popup' });
    await app.window('main');
  });
  after(async () => {
    await app?.quit();
    display?.stop();
  });

  /** Opens the popup with frames read from the moment it is mapped; answers them and its id. */
  async function openWatched() {
    const hidden = display.run('bash', ['-c', 'xdotool search --name "^Quorvel Popup$" | while read w; do xprop -id "$w" WM_NAME | grep -q "\\"Quorvel Popup\\"" && echo "$w"; done']).toString().trim().split('\n')[0];
    const child = spawn(grabber, [hidden, '1000'], { env: { ...process.env, DISPLAY: display.name }, stdio: ['ignore', 'pipe', 'inherit'] });
    const frames = [];
    const lines = createInterface({ input: child.stdout });
    await new Promise((resolve) => lines.on('line', (l) => (l === 'ready' ? resolve() : frames.push(l.split(' ')))));
    await post(app, 'open_clipboard_popup', {});
    await new Promise((resolve) => child.once('exit', resolve));
    return { frames: frames.map(([, ms, light, size]) => ({ ms: Number(ms), light: Number(light), size })), id: hidden };
  }

  it('the dark popup holds no white from its first frame on', async (t) => {
    for (let open = 0; open < 3; open++) {
      const { frames, id } = await openWatched();
      if (open === 0 && process.env.QUORVEL_SCREENSHOTS) display.run('import', ['-window', id, join(process.env.QUORVEL_SCREENSHOTS, 'dark-popup.png')]);
      t.diagnostic(`open ${open + 1}: ${frames.length} frames from ${frames[0]?.ms} ms, white share at most ${Math.max(...frames.map((f) => f.light))}`);
      assert.ok(frames.length >= 3, `frames read (${frames.length})`);
      // The small logo's letter is the only white of the dark page.
      for (const f of frames) assert.ok(f.light < 0.01, `frame at ${f.ms} ms: ${(f.light * 100).toFixed(1)} % white`);
      await post(app, 'plugin:window|hide', { label: 'popup' });
      await until(() => windowId(display, 'Quorvel Popup') === null, 'the popup hidden');
    }
  });

  it('without a compositing manager the corners are the page colour and the page draws them square', async () => {
    await post(app, 'open_clipboard_popup', {});
    const id = await until(() => windowId(display, 'Quorvel Popup'), 'the popup shown');
    await app.window('popup');
    assert.equal(await app.eval('document.documentElement.dataset.corners'), 'square');
    await app.settle();
    const img = capture(display, id);
    assert.equal(windowInfo(display, id).depth, 24);
    for (const [x, y] of [[0, 0], [img.width - 1, 0], [0, img.height - 1], [img.width - 1, img.height - 1], [2, 2], [img.width - 3, img.height - 3]])
      assert.ok(near(pixel(img, x, y), DARK_POPUP), `corner pixel (${x}, ${y}) is ${pixel(img, x, y)}, not the page's colour`);
    await app.window('main');
    await post(app, 'plugin:window|hide', { label: 'popup' });
  });

  it('a compositing manager that starts or stops switches alpha and round corners in the open pages', async () => {
    const compositor = display.spawn('xcompmgr', []);
    const shape = async (label) => {
      await app.window(label);
      return app.eval('document.documentElement.dataset.corners');
    };
    await until(async () => (await shape('popup')) === 'round', 'round corners with a compositor');
    assert.equal(await shape('settings'), 'round');
    await app.window('main');
    await post(app, 'open_clipboard_popup', {});
    let id = await until(() => windowId(display, 'Quorvel Popup'), 'the popup shown');
    assert.equal(windowInfo(display, id).depth, 32);
    await post(app, 'plugin:window|hide', { label: 'popup' });
    await until(() => windowId(display, 'Quorvel Popup') === null, 'the popup hidden');
    compositor.kill();
    await until(async () => (await shape('popup')) === 'square', 'square corners once it stopped');
    await app.window('main');
    await post(app, 'open_clipboard_popup', {});
    id = await until(() => windowId(display, 'Quorvel Popup'), 'the popup shown again');
    assert.equal(windowInfo(display, id).depth, 24);
    assert.deepEqual(app.consoleErrors().filter((l) => !l.includes('Failed to check for updates')), []);
  });
});
