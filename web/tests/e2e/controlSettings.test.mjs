// The control popover and the settings window in Chromium against quorvel-testhost: the tray
// click, the height fit, the switches through the native side and a restart, clear history,
// the centred settings window, shortcut saves with the native clash text, and quit.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { startTestHost } from './testhost.mjs';

const SHOTS = process.env.QUORVEL_SCREENSHOTS; // folder for the screenshots, when set
const NOTCHED = [
  { x: 0, y: 0, width: 1920, height: 1080, scale: 1, name: 'built-in', notch: { top_inset: 32, left_width: 860, right_width: 860 } },
];

let browser;
const profiles = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.QUORVEL_CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking'],
  });
});

after(async () => {
  await browser?.close();
  for (const p of profiles) rmSync(p, { recursive: true, force: true });
});

/** A host and one browser context (shared local storage) for its pages. */
async function session(options) {
  const host = await startTestHost(process.env.QUORVEL_TESTHOST, options);
  const context = await browser.newContext();
  const pages = [];
  const open = async (path, size) => {
    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(String(e)));
    page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
    if (size) await page.setViewportSize(size);
    await page.goto(host.page(path));
    pages.push(page);
    return page;
  };
  const call = async (cmd, args = {}, window = 'main') => {
    const answer = await host.control({ op: 'invoke', window, cmd, args });
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  };
  const windows = async () => (await host.control({ op: 'windows' })).windows;
  const windowOf = async (label) => (await windows()).find((w) => w.label === label);
  const close = async (opts = {}) => {
    await context.close();
    if (!opts.keepHost) await host.stop();
  };
  return { host, context, open, call, windows, windowOf, close, pages };
}

async function until(check, what, timeout = 5000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

async function openControl(s) {
  const page = await s.open('/control', { width: 280, height: 360 });
  await page.waitForSelector('[data-testid="quit"]');
  return page;
}

/** The height the page asks for: its content plus the menu's inner spacing. */
const pageHeight = (page) =>
  page.evaluate(() => Math.ceil(document.querySelector('.content').getBoundingClientRect().height + 14));

async function shot(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

describe('control popover', () => {
  it('a tray click shows it under the icon and its height follows its page', async () => {
    const s = await session();
    try {
      const page = await openControl(s);
      await s.host.control({ op: 'tray_click', x: 1800, y: 2 });
      const control = await until(async () => {
        const w = await s.windowOf('control');
        return w?.visible && w.height !== 360 && w;
      }, 'the popover to fit its page');
      assert.equal(control.width, 280);
      assert.equal(control.height, await pageHeight(page));
      assert.ok(control.y >= 2 + 24, `below the icon: ${control.y}`);
      assert.ok(control.x + control.width <= 1920 - 8, `inside the screen: ${control.x}`);
      await page.setViewportSize({ width: 280, height: control.height });
      await shot(page, 'control-light');

      // A notched screen adds the Notch Island item: the page grows and the window follows.
      const notch = await s.host.control({ op: 'set_monitors', monitors: NOTCHED });
      assert.ok(notch.ok, JSON.stringify(notch));
      await s.host.control({ op: 'tray_click', x: 1800, y: 2 }); // closes
      assert.equal((await s.windowOf('control')).visible, false);
      await s.host.control({ op: 'tray_click', x: 1800, y: 2 }); // opens, refreshes
      await page.waitForSelector('[data-testid="notch"]');
      const grown = await until(async () => {
        const w = await s.windowOf('control');
        return w.height > control.height && w;
      }, 'the popover to grow');
      assert.equal(grown.height, await pageHeight(page));
      await page.setViewportSize({ width: 280, height: grown.height });
      await page.evaluate(() => localStorage.setItem('quorvel.theme', 'dark'));
      await shot(page, 'control-dark');
      assert.deepEqual(page.errors, []);
    } finally {
      await s.close();
    }
  });

  it('every switch goes through the native side and the stored ones survive a restart', async () => {
    const data = mkdtempSync(join(tmpdir(), 'quorvel-e2e-restart-'));
    profiles.push(data);
    let s = await session({ data });
    try {
      await s.host.control({ op: 'set_monitors', monitors: NOTCHED });
      let page = await openControl(s);
      await page.reload();
      await page.waitForSelector('[data-testid="notch"]');
      await page.click('[data-testid="universal-paste"]');
      await until(async () => (await s.call('get_universal_paste')) === true, 'Universal Paste on');
      await page.click('[data-testid="notch"]');
      await until(async () => (await s.call('get_notch_island'))[1] === false, 'the notch off');
      await page.click('[data-testid="capture"]');
      await until(async () => (await s.call('get_clipboard_paused')) === true, 'capture paused');
      await page.waitForSelector('[data-testid="capture"]:has-text("Enable Quorvel")');
      assert.equal(await page.isDisabled('[data-testid="universal-paste"]'), true);
      await page.click('[data-testid="capture"]');
      await until(async () => (await s.call('get_clipboard_paused')) === false, 'capture running');
      await s.close();

      s = await session({ data });
      await s.host.control({ op: 'set_monitors', monitors: NOTCHED });
      page = await openControl(s);
      await page.reload();
      await page.waitForSelector('[data-testid="notch"]');
      assert.equal(await page.getAttribute('[data-testid="universal-paste"]', 'aria-checked'), 'true');
      assert.equal(await page.getAttribute('[data-testid="notch"]', 'aria-checked'), 'false');
      // Capture always starts running.
      assert.match(await page.textContent('[data-testid="capture"]'), /Disable Quorvel/);
      assert.deepEqual(page.errors, []);
    } finally {
      await s.close();
    }
  });

  it('clear history from the popover empties the dashboard', async () => {
    const s = await session();
    try {
      const page = await openControl(s);
      const dashboard = await s.open('/', { width: 900, height: 620 });
      await new Promise((r) => setTimeout(r, 300));
      for (const text of ['one', 'two', 'three']) {
        await s.host.control({ op: 'copy_text', text });
        await until(async () => (await s.call('get_clips')).some((row) => row[0] === text), `the copy ${text}`);
      }
      await until(async () => (await dashboard.locator('.board .clip-card[data-clip-id]').count()) === 3, 'three cards');
      await s.host.control({ op: 'events', window: 'main', clear: true });
      await s.host.control({ op: 'tray_click', x: 1800, y: 2 });
      await page.waitForSelector('[data-testid="clip-count"]:has-text("3")');
      await page.click('[data-testid="clear-history"]');
      await until(async () => (await s.call('get_clips')).length === 0, 'an empty history');
      await page.waitForSelector('[data-testid="clip-count"]', { state: 'detached' });
      await until(async () => (await dashboard.locator('.board .clip-card[data-clip-id]').count()) === 0, 'an empty board');
      const seen = (await s.host.control({ op: 'events', window: 'main' })).events;
      assert.ok(seen.some((e) => e.event === 'clips-changed'), JSON.stringify(seen));
      assert.ok(seen.some((e) => e.event === 'settings-changed' && e.payload?.kind === 'clips-cleared'), JSON.stringify(seen));
    } finally {
      await s.close();
    }
  });

  it('quit ends the program with status 0', async () => {
    const s = await session();
    try {
      const page = await openControl(s);
      await page.click('[data-testid="quit"]');
      assert.equal(await s.host.ended, 0);
    } finally {
      await s.close();
    }
  });
});

describe('settings window', () => {
  it('opens from the popover; shortcuts save, clash with the native text and reset', async () => {
    const s = await session();
    try {
      const control = await openControl(s);
      const settings = await s.open('/settings', { width: 390, height: 640 });
      await settings.evaluate(() => localStorage.setItem('quorvel.v2_settings_tour_completed', 'true'));
      await settings.reload();
      await settings.waitForSelector('[data-testid="version"]:has-text("2.2.0")');
      await s.host.control({ op: 'tray_click', x: 1800, y: 2 });
      await control.click('[data-testid="open-settings"]');
      const w = await until(async () => {
        const win = await s.windowOf('settings');
        return win?.visible && win;
      }, 'the settings window');
      // The simulated shell records the centring without moving; the real program's test checks it.
      assert.deepEqual([w.width, w.height], [390, 640]);
      assert.equal((await s.windowOf('control')).visible, false);

      await settings.click('[data-testid="tab-shortcuts"]');
      await settings.click('[data-testid="popup-record"]');
      await settings.keyboard.press('Control+Shift+KeyK');
      await settings.click('[data-testid="popup-save"]');
      await settings.waitForSelector('[data-testid="popup-feedback"]:has-text("Shortcut updated.")');
      assert.equal(await s.call('get_shortcut'), 'Control+Shift+KeyK');

      // The queue's default combination for the popup: the native side refuses it.
      await settings.click('[data-testid="popup-record"]');
      await settings.keyboard.press('Meta+Shift+KeyV');
      await settings.click('[data-testid="popup-save"]');
      await settings.waitForSelector(
        '[data-testid="popup-feedback"]:has-text("That shortcut is used by the Universal Paste Queue. Pick a different one.")',
      );
      assert.equal(await s.call('get_shortcut'), 'Control+Shift+KeyK');
      await settings.click('[data-testid="popup-cancel"]');

      await settings.click('[data-testid="queue-record"]');
      await settings.keyboard.press('Control+Shift+KeyK');
      await settings.click('[data-testid="queue-save"]');
      await settings.waitForSelector(
        '[data-testid="queue-feedback"]:has-text("That shortcut already opens Quorvel. Pick a different one.")',
      );
      await settings.click('[data-testid="queue-cancel"]');
      await settings.click('[data-testid="queue-reset"]');
      await settings.waitForSelector('[data-testid="queue-default"]');
      assert.equal(await s.call('get_paste_queue_shortcut'), 'Command+Shift+KeyV');
      assert.deepEqual(settings.errors.filter((e) => !e.includes('Failed to')), []);
    } finally {
      await s.close();
    }
  });

  it('screenshots of every tab with the light and the dark theme chosen', { skip: !SHOTS }, async () => {
    const s = await session();
    try {
      await s.host.control({ op: 'set_monitors', monitors: NOTCHED });
      const settings = await s.open('/settings', { width: 390, height: 640 });
      await settings.evaluate(() => localStorage.setItem('quorvel.v2_settings_tour_completed', 'true'));
      await settings.reload();
      await settings.waitForSelector('[data-testid="notch-island"]');
      for (const theme of ['light', 'dark']) {
        await settings.click('[data-testid="tab-general"]');
        await settings.click(`[data-testid="theme-${theme}"]`);
        for (const tab of ['general', 'spaces', 'shortcuts']) {
          await settings.click(`[data-testid="tab-${tab}"]`);
          await settings.waitForTimeout(350);
          await shot(settings, `settings-${tab}-${theme}`);
        }
      }
      assert.deepEqual(settings.errors, []);
    } finally {
      await s.close();
    }
  });
});
