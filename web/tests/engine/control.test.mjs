// The control popover in the real program: a click on the docked tray icon shows it under
// the icon and it fits its page, every switch goes through the native side and the stored
// ones survive a restart, clear history empties the dashboard, and quit ends with status 0.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch, xclipSet } from './harness.mjs';
import { paths } from './paths.mjs';
import { sleep, textOf, until, trayHost, windowGeometry, windowManagerPid, wrappedProgram } from './desktopTools.mjs';

const SHOTS = process.env.QUORVEL_SCREENSHOTS;


/** The height the page asks for: its content plus the menu's inner spacing. */
const pageHeight = (app) => app.eval(() => Math.ceil(document.querySelector('.content').getBoundingClientRect().height + 14));

let tray;
before(async () => {
  tray = await trayHost(1700, 0);
});
after(() => tray?.stop());

/** Opens the popover with a real click on the tray icon; answers its X geometry. */
async function openPopover(app) {
  await tray.click(1);
  const geometry = await until(() => windowGeometry('Quorvel Control'), 'the popover');
  await app.window('control');
  await app.waitFor('[data-testid="quit"]');
  return geometry;
}

async function closePopover() {
  await tray.click(1);
  await until(() => windowGeometry('Quorvel Control') === null, 'the popover to close');
}

describe('control popover (real program)', () => {
  it('a tray click shows it under the icon, sized to its page', async () => {
    const app = await launch();
    try {
      const [ix, iy, iw, ih] = await tray.icon();
      const shown = await openPopover(app);
      assert.ok(shown.y >= iy + ih, `top ${shown.y} below the icon's bottom ${iy + ih}`);
      const centre = shown.x + shown.width / 2;
      assert.ok(Math.abs(centre - (ix + iw / 2)) <= 1 || shown.x + shown.width <= 1920 - 8, `centred under the icon or clamped: ${JSON.stringify(shown)}`);
      assert.equal(shown.width, 280);
      const fitted = await until(async () => {
        const g = windowGeometry('Quorvel Control');
        return g && g.height === (await pageHeight(app)) && g;
      }, 'the window to fit the page');
      assert.notEqual(fitted.height, 360);
      if (SHOTS) {
        mkdirSync(SHOTS, { recursive: true });
        await app.screenshot('control', join(SHOTS, 'engine-control.png'));
      }
      await closePopover();
      assert.deepEqual(app.consoleErrors().filter((l) => !l.includes('Failed to check for updates')), []);
    } finally {
      await app.quit();
    }
  });

  it('stays under the icon when the window manager is slow to place it', async () => {
    // Until the manager has framed a new window, X answers the frame's old place for it; the
    // page's height report arrives in that time and must not move the popover there.
    const wm = windowManagerPid();
    assert.ok(wm, 'the openbox of this display');
    const app = await launch();
    try {
      const [ix, iy, iw] = await tray.icon();
      await app.window('control');
      process.kill(wm, 'SIGSTOP');
      try {
        await tray.click(1);
        await sleep(1200);
      } finally {
        process.kill(wm, 'SIGCONT');
      }
      const placed = await until(async () => {
        const g = windowGeometry('Quorvel Control');
        return g && g.height === (await pageHeight(app)) && g;
      }, 'the fitted popover');
      assert.ok(placed.y >= iy + 16 && placed.y <= iy + 48, `just under the icon: ${JSON.stringify(placed)}`);
      assert.ok(Math.abs(placed.x + placed.width / 2 - (ix + iw / 2)) <= 16, `under the icon: ${JSON.stringify(placed)}`);
      await closePopover();
    } finally {
      await app.quit();
    }
  });

  it('the switches go through the native side; the stored ones survive a restart', async () => {
    const app = await launch({ keepHome: true });
    try {
      await openPopover(app);
      const checked = (id) => app.eval((s) => document.querySelector(s).getAttribute('aria-checked'), `[data-testid="${id}"]`);
      await app.click('[data-testid="universal-paste"]');
      await until(async () => (await checked('universal-paste')) === 'true', 'Universal Paste on');
      await app.click('[data-testid="capture"]');
      await until(async () => /Enable Quorvel/.test(await textOf(app, '[data-testid="capture"]')), 'capture paused');
      assert.equal(await app.eval(() => document.querySelector('[data-testid="universal-paste"]').disabled), true);

      // Paused capture stores nothing copied meanwhile.
      await app.window('main');
      const cards = () => app.eval(() => document.querySelectorAll('.board .clip-card[data-clip-id]').length);
      const before = await cards();
      xclipSet(`paused copy ${Date.now()}`);
      await sleep(600);
      assert.equal(await cards(), before);

      await app.restart();
      await openPopover(app);
      assert.equal(await checked('universal-paste'), 'true');
      // Capture always starts running.
      assert.match(await textOf(app, '[data-testid="capture"]'), /Disable Quorvel/);
      await app.click('[data-testid="universal-paste"]');
      await until(async () => (await checked('universal-paste')) === 'false', 'Universal Paste off');
      await app.restart();
      await openPopover(app);
      assert.equal(await checked('universal-paste'), 'false');
    } finally {
      await app.quit();
    }
  });

  it('clear history from the popover empties the dashboard', async () => {
    const app = await launch({ clips: [{ content: 'alpha' }, { content: 'beta' }, { content: 'https://example.org' }] });
    try {
      await app.window('main');
      const cards = () => app.eval(() => document.querySelectorAll('.board .clip-card[data-clip-id]').length);
      await until(async () => (await cards()) === 3, 'three cards');
      await openPopover(app);
      await until(async () => (await textOf(app, '[data-testid="clip-count"]')) === '3', 'the count');
      await app.click('[data-testid="clear-history"]');
      await app.window('main');
      await until(async () => (await cards()) === 0, 'an empty board');
    } finally {
      await app.quit();
    }
  });

  it('quit ends the program with status 0', async () => {
    const wrapped = wrappedProgram(paths().program);
    const saved = process.env.QUORVEL_AUTOMATION_BIN;
    process.env.QUORVEL_AUTOMATION_BIN = wrapped.wrapper;
    const app = await launch();
    process.env.QUORVEL_AUTOMATION_BIN = saved ?? '';
    if (!saved) delete process.env.QUORVEL_AUTOMATION_BIN;
    try {
      await openPopover(app);
      await app.click('[data-testid="quit"]').catch(() => {}); // the session ends with the program
      assert.equal(await wrapped.status(), 0);
    } finally {
      await app.quit();
    }
  });
});
