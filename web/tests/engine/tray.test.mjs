// The tray host going away (a panel restart) while the icon is docked in it leaves the
// program running: GDK would otherwise end the process on the X error this causes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launch } from './harness.mjs';
import { trayHost } from './desktopTools.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

describe('tray host (real program)', () => {
  it('keeps running when the tray host that docks its icon goes away', async () => {
    const tray = await trayHost(1700, 0);
    let app;
    try {
      app = await launch();
      await tray.icon();
      tray.stop();
      await sleep(2000);
      assert.ok(alive(app.pid), 'the program is still running');
      await app.window('main');
      assert.equal(await app.eval(() => 1 + 1), 2);
    } finally {
      tray.stop();
      await app?.quit();
    }
  });
});
