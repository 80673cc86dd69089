// The popover's update item in the real program against a local HTTPS release server: an
// offered update, the download progress, a bad signature refused with nothing installed,
// and a good one installed and restarted into.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { programsIn, until as untilWithin, windowGeometry } from './desktopTools.mjs';
import { bundleArchive, minisignKeys, minisignSign, releaseComment, releaseJson } from './updateRelease.mjs';
import { updateRig } from './updateRig.mjs';

const NEW_VERSION = '9.0.0';

// The update road is slower than the desktop's other waits: 10 s unless told.
const until = (check, what, timeout = 10000) => untilWithin(check, what, timeout);

let rig;
let tray;
let server;
let keys;
let archive;
let wrapped;

before(async () => {
  rig = await updateRig();
  ({ tray, server, keys, wrapped } = rig);
  archive = bundleArchive(wrapped.copy, NEW_VERSION);
  server.set('/quorvel.tar.gz', { body: archive, chunks: 40, delayMs: 40 });
});

after(() => rig?.stop());

function offer(signature) {
  server.set('/updater.json', { body: releaseJson(NEW_VERSION, server.url('/quorvel.tar.gz'), signature), type: 'application/json' });
}

/** The program from the replaceable folder (restarts too: the harness reads the path each start). */
const start = () => rig.start({ keepHome: true });

const label = (app) => app.eval(() => document.querySelector('[data-testid="update"]')?.textContent.trim() ?? '');

async function openPopover(app) {
  await tray.click(1);
  await until(() => windowGeometry('Quorvel Control'), 'the popover');
  await app.window('control');
  await app.waitFor('[data-testid="update"]');
}

describe('update item (real program, local release server)', () => {
  it('offers the update, shows the download, refuses a bad signature, then installs and restarts', async () => {
    // Signed by another key: the archive must be refused.
    offer(minisignSign(archive, minisignKeys(), releaseComment(NEW_VERSION)));
    let app = await start();
    try {
      await openPopover(app);
      await app.click('[data-testid="update"]');
      await until(async () => (await label(app)) === `Update to v${NEW_VERSION}`, 'the offer');
      assert.equal(await app.exists('[data-testid="update"] .dot'), true);

      await app.click('[data-testid="update"]');
      const seen = new Set();
      const refused = await until(async () => {
        const text = await label(app);
        seen.add(text);
        return !/^Downloading update…|^Restarting…|^Update to v/.test(text) && text;
      }, 'the refusal', 20000);
      assert.ok([...seen].some((t) => /^Downloading update… \d+%$/.test(t)), `progress shown: ${[...seen].join(' | ')}`);
      assert.match(refused, /signature|key/);
      assert.equal(existsSync(join(wrapped.folder, 'VERSION')), false, 'nothing installed');
      assert.ok(existsSync(wrapped.copy));
      await until(async () => (await label(app)) === `Update to v${NEW_VERSION}`, 'the offer after 5 s', 8000);

      // A correctly signed release: a fresh start checks again and installs it.
      offer(minisignSign(archive, keys, releaseComment(NEW_VERSION)));
      await app.restart();
      await openPopover(app);
      await app.click('[data-testid="update"]');
      await until(async () => (await label(app)) === `Update to v${NEW_VERSION}`, 'the offer');
      const before = app.pid;
      await app.click('[data-testid="update"]');
      const during = new Set();
      const outcome = await until(async () => {
        let text;
        try {
          text = await label(app);
        } catch {
          return 'gone'; // the program already went
        }
        during.add(text);
        if (text === 'Restarting…') return text;
        return during.size > 1 && !/^Downloading update…|^Update to v/.test(text) && `failed: ${text}`;
      }, 'Restarting…', 30000).catch((e) => {
        throw new Error(`${e.message}; labels seen: ${[...during].join(' | ')}; log: ${app.log().split('\n').filter((l) => /quorvel|ERROR/.test(l)).slice(-5).join(' / ')}`);
      });
      assert.ok(outcome === 'Restarting…' || outcome === 'gone', `${outcome} (seen: ${[...during].join(' | ')})`);
      await until(() => existsSync(join(wrapped.folder, 'VERSION')), 'the new folder in place', 10000);
      assert.equal(readFileSync(join(wrapped.folder, 'VERSION'), 'utf8'), NEW_VERSION);
      const restarted = await until(() => programsIn(wrapped.folder).filter((p) => p !== before).length > 0 && programsIn(wrapped.folder), 'the restarted program', 10000);
      assert.ok(restarted.length > 0);
    } finally {
      await app.quit();
    }
  });
});
