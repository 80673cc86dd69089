// The settings window in the real program: opened centred from the popover, a shortcut
// changed there works at once from another X client and shows in the dashboard's panel, the
// native clash text, and screenshots of every tab.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { focusClient, launch, xkey } from './harness.mjs';
import { sleep, textOf, until, trayHost, windowGeometry } from './desktopTools.mjs';

const SHOTS = process.env.QUORVEL_SCREENSHOTS;


function screenSize() {
  const [width, height] = execFileSync('xdotool', ['getdisplaygeometry'], { encoding: 'utf8' }).trim().split(' ').map(Number);
  return { width, height };
}

let tray;
before(async () => {
  tray = await trayHost(1700, 0);
});
after(() => tray?.stop());

/** Marks the settings tour done and closes it when it already started (500 ms after load). */
async function skipTour(app) {
  await app.window('settings');
  await app.eval(() => localStorage.setItem('quorvel.v2_settings_tour_completed', 'true'));
  await sleep(600);
  await app.eval(() => document.querySelector('[aria-label="Close tour"]')?.click());
}

/** Opens settings the user's way: tray icon, then the popover's Settings item. */
async function openSettings(app) {
  await tray.click(1);
  await until(() => windowGeometry('Quorvel Control'), 'the popover');
  await app.window('control');
  await app.click('[data-testid="open-settings"]');
  const geometry = await until(() => windowGeometry('Quorvel Settings'), 'the settings window');
  await app.window('settings');
  return geometry;
}

describe('settings window (real program)', () => {
  it('opens centred; a changed shortcut works at once from another X client and shows in the dashboard', async () => {
    const app = await launch();
    const client = await focusClient();
    try {
      await skipTour(app);
      const shown = await openSettings(app);
      const screen = screenSize();
      assert.deepEqual([shown.width, shown.height], [390, 640]);
      assert.ok(Math.abs(shown.x - Math.round((screen.width - 390) / 2)) <= 1, `x ${shown.x}`);
      assert.ok(Math.abs(shown.y - Math.round((screen.height - 640) / 2)) <= 1, `y ${shown.y}`);
      assert.equal(windowGeometry('Quorvel Control'), null);

      await app.click('[data-testid="tab-shortcuts"]');
      await app.click('[data-testid="popup-record"]');
      await app.keys('Control+Shift+k');
      await app.click('[data-testid="popup-save"]');
      await until(async () => (await textOf(app, '[data-testid="popup-feedback"]'))?.includes('Shortcut updated.'), 'the saved text');

      // Another X client has the focus; the new combination opens the popup, the old one no longer.
      client.focus();
      xkey('ctrl+shift+b');
      await sleep(700);
      assert.equal(windowGeometry('Quorvel Popup'), null, 'the old shortcut still opens the popup');
      xkey('ctrl+shift+k');
      await until(() => windowGeometry('Quorvel Popup'), 'the popup from the new shortcut');
      xkey('Escape');

      await app.window('main');
      await app.eval(() => [...document.querySelectorAll('.panel-toggle')].find((b) => b.textContent.includes('Change shortcut'))?.click());
      const caps = await until(async () => {
        const text = await textOf(app, '[data-recorder]');
        return text && /Ctrl.*Shift.*K/.test(text) && text;
      }, "the dashboard's panel to show the new shortcut");
      assert.match(caps, /Ctrl.*Shift.*K/);

      // The queue's combination refused for the popup with the native text.
      await app.window('settings');
      await app.click('[data-testid="popup-record"]');
      await app.keys('Super+Shift+v');
      await app.click('[data-testid="popup-save"]');
      await until(
        async () => (await textOf(app, '[data-testid="popup-feedback"]'))?.includes('That shortcut is used by the Universal Paste Queue. Pick a different one.'),
        'the clash text',
      );
    } finally {
      client.close();
      await app.quit();
    }
  });

  it('screenshots of every tab with the light and the dark theme chosen', { skip: !SHOTS }, async () => {
    const app = await launch();
    try {
      mkdirSync(SHOTS, { recursive: true });
      await skipTour(app);
      await openSettings(app);
      for (const theme of ['light', 'dark']) {
        await app.click('[data-testid="tab-general"]');
        await app.click(`[data-testid="theme-${theme}"]`);
        for (const tab of ['general', 'spaces', 'shortcuts']) {
          await app.click(`[data-testid="tab-${tab}"]`);
          await sleep(400);
          await app.screenshot('settings', join(SHOTS, `engine-settings-${tab}-${theme}.png`));
        }
      }
      assert.deepEqual(app.consoleErrors().filter((l) => !l.includes('Failed to check for updates')), []);
    } finally {
      await app.quit();
    }
  });
});
