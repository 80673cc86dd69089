// The order in which the real program loads its pages at start: the shown dashboard first, the
// hidden windows' pages once it has drawn its cards; a popup opened before its page loaded
// still opens with the list.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { launch, seedStore } from './harness.mjs';
import { popupProgram } from './popupProgram.mjs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const clips = ['alpha one', 'bravo two', 'charlie three'].map((content) => ({ content }));
const cleanup = [];
after(async () => {
  for (const c of cleanup.reverse()) await c();
});

describe('page loading at start', () => {
  it('the hidden windows start loading their pages only after the dashboard drew its first cards', async () => {
    const app = await launch({ clips });
    cleanup.push(() => app.quit());
    await app.window('main');
    await app.waitUntil(() => performance.getEntriesByName('quorvel-board-drawn').length > 0, { what: 'the first cards' });
    const drawnAt = await app.eval(() => performance.timeOrigin + performance.getEntriesByName('quorvel-board-drawn')[0].startTime);
    for (const label of ['popup', 'control', 'settings']) {
      await app.window(label);
      const started = await app.eval(() => performance.timeOrigin);
      assert.ok(started >= drawnAt, `${label} page started ${(drawnAt - started).toFixed(0)} ms before the dashboard drew its cards`);
      assert.equal(await app.eval(() => document.readyState), 'complete');
    }
  });

  it('the popup shortcut pressed as soon as the program is up opens the popup with the list, and Enter copies', async () => {
    const home = mkdtempSync(join(tmpdir(), 'quorvel-start-'));
    cleanup.push(() => rmSync(home, { recursive: true, force: true }));
    seedStore(home, { clips });
    const app = await popupProgram({ home });
    cleanup.push(() => app.stop());
    await app.press('ctrl+shift+b');
    await app.popupShown();
    await app.sleep(400);
    app.xdo('type', '--delay', '20', 'bravo');
    await app.sleep(200);
    await app.press('Return');
    await app.popupHidden();
    assert.equal(app.xclipGet(), 'bravo two');
  });
});
