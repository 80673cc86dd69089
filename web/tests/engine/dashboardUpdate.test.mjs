// The dashboard's own update check in the real program: the product site's address is the
// built-in one, its loads go through a local proxy to a local HTTPS server that answers for
// that host with a throw-away certificate. The dialog shows the offer; its install goes
// through the signed native updater (a wrongly signed archive refused and shown, nothing
// installed; a correctly signed one installed and restarted into).
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launch } from './harness.mjs';
import { paths } from './paths.mjs';
import { programsIn, textOf, until, wrappedProgram } from './desktopTools.mjs';
import { bundleArchive, localCertificate, minisignKeys, minisignSign, releaseComment, releaseJson, releaseServer, siteProxy } from './updateRelease.mjs';

const NEW_VERSION = '9.0.0';
// Markup in the notes must reach the dialog as text.
const NOTES = 'Faster <b>search</b> & <img src=x onerror="window.__notesRan=1">';

/** A setting of the build folder's CMake cache. */
function buildSetting(name) {
  const line = readFileSync(join(paths().build, 'CMakeCache.txt'), 'utf8')
    .split('\n')
    .find((l) => l.startsWith(`${name}:`));
  assert.ok(line, `${name} in the build's cache`);
  return line.slice(line.indexOf('=') + 1);
}
const SITE = buildSetting('QUORVEL_SITE_URL');
const SITE_HOST = new URL(SITE).hostname;
const RUNNING_VERSION = buildSetting('QUORVEL_VERSION');

let tls;
let server;
let proxy;
let keys;
let archive;
let wrapped;

before(async () => {
  tls = localCertificate([SITE_HOST]);
  keys = minisignKeys();
  wrapped = wrappedProgram(paths().program);
  archive = bundleArchive(wrapped.copy, NEW_VERSION);
  server = await releaseServer(tls, { '/quorvel.tar.gz': { body: archive, chunks: 10, delayMs: 20 } });
  proxy = await siteProxy(server, SITE_HOST);
});

after(async () => {
  delete process.env.QUORVEL_AUTOMATION_BIN;
  await proxy?.close();
  await server?.close();
  for (const pid of wrapped ? programsIn(wrapped.folder) : []) process.kill(pid, 'SIGKILL');
  if (tls) rmSync(tls.dir, { recursive: true, force: true });
  if (wrapped) rmSync(dirname(wrapped.folder), { recursive: true, force: true });
});

/** One release description, read by the page (as the site) and by the native updater. */
function offer(signature) {
  server.set('/updater.json', {
    body: releaseJson(NEW_VERSION, server.url('/quorvel.tar.gz'), signature, NOTES),
    type: 'application/json',
    headers: { 'access-control-allow-origin': '*' },
  });
}

function start() {
  process.env.QUORVEL_AUTOMATION_BIN = wrapped.wrapper;
  return launch({
    keepHome: true,
    env: {
      QUORVEL_TEST_SITE_PROXY: proxy.url,
      QUORVEL_TEST_SITE_CERT: tls.certFile,
      QUORVEL_TEST_UPDATE_ENDPOINT: server.url('/updater.json'),
      QUORVEL_TEST_UPDATE_CA: tls.certFile,
      QUORVEL_TEST_UPDATE_PUBKEY: keys.publicKey,
    },
  });
}

const dialogText = (app) =>
  app.eval(() => {
    const d = document.querySelector('.update-dialog');
    const text = (css) => d.querySelector(css)?.textContent.trim() ?? null;
    return {
      badge: text('.badge'),
      eyebrow: text('.eyebrow'),
      title: text('h2'),
      subtitle: text('.subtitle'),
      items: [...d.querySelectorAll('.list li')].map((li) => li.textContent.trim()),
      leadElements: d.querySelector('.list .lead')?.children.length ?? null,
      buttons: [...d.querySelectorAll('.actions button')].map((b) => b.textContent.trim()),
      labelled: document.getElementById(d.getAttribute('aria-labelledby'))?.textContent.trim() ?? null,
      notesRan: window.__notesRan ?? null,
    };
  });

describe('dashboard update dialog (real program, local site and release server)', () => {
  it('offers the site\'s newer version, refuses a wrongly signed archive, then installs and restarts', async () => {
    offer(minisignSign(archive, minisignKeys(), releaseComment(NEW_VERSION)));
    let app = await start();
    try {
      await app.window('main');
      await app.waitFor('.tour-card', { timeout: 8000 });
      await app.click('.tour-card [aria-label="Close tour"]');
      await app.waitFor('.update-dialog.is-shown', { timeout: 20000 });
      assert.ok(proxy.tunnels.includes(`${SITE_HOST}:443`), `the page asked the site: ${proxy.tunnels.join(', ')}`);
      assert.deepEqual(proxy.tunnels.filter((t) => t !== `${SITE_HOST}:443`), [], 'nothing else went through the proxy');
      await app.waitUntil(() => document.querySelector('.update-dialog .subtitle')?.textContent.includes('You have'), { what: 'the running version' });
      assert.deepEqual(await dialogText(app), {
        badge: NEW_VERSION,
        eyebrow: 'Software update',
        title: `Quorvel ${NEW_VERSION} is ready`,
        subtitle: `You have ${RUNNING_VERSION}. Your data and clips stay exactly as they are.`,
        items: [
          NOTES,
          'Unlimited image clipboard with 1-click download',
          'Colour previews with HEX, RGB and HSL',
          'Auto-disappear timers for sensitive clips',
          'A live clip counter in the menu bar',
        ],
        leadElements: 0,
        buttons: ["What's new", 'Later', 'Update now'],
        labelled: `Quorvel ${NEW_VERSION} is ready`,
        notesRan: null,
      });

      // The native updater checks its endpoint, downloads the archive and refuses its signature.
      const mark = app.consoleMark();
      if (process.env.QUORVEL_ENGINE_SHOTS) await app.screenshot('main', join(process.env.QUORVEL_ENGINE_SHOTS, 'update-dialog.png'));
      await app.click('.update-dialog .btn.primary', { visible: false });
      const error = await until(() => textOf(app, '.update-dialog .error[role="alert"]'), 'the install error', 20000);
      assert.match(error, /signature/i);
      assert.ok(server.requests.includes('/quorvel.tar.gz'), 'the archive was downloaded');
      assert.equal(existsSync(join(wrapped.folder, 'VERSION')), false, 'nothing installed');
      assert.equal((await textOf(app, '.update-dialog .btn.primary')).trim(), 'Update now');
      assert.doesNotMatch(app.log(), /Signed updater unavailable/, 'no download page opened');
      const errors = app.consoleErrors(mark);
      assert.equal(errors.length, 1, errors.join('\n'));
      assert.match(errors[0], /signature/i);

      // Signed with the build's key: a fresh start offers it again and installs it.
      offer(minisignSign(archive, keys, releaseComment(NEW_VERSION)));
      await app.restart();
      await app.window('main');
      await app.waitFor('.update-dialog.is-shown', { timeout: 20000 });
      assert.equal(await app.exists('.tour-card'), false, 'the tour ran once');
      // With no tour over it, the dialog has the focus on its primary button: Enter installs.
      await app.waitUntil(() => document.activeElement?.textContent.trim() === 'Update now', { what: 'the focus on Update now' });
      const before = app.pid;
      await app.keys(['Enter']);
      await until(() => existsSync(join(wrapped.folder, 'VERSION')), 'the new folder in place', 30000);
      assert.equal(readFileSync(join(wrapped.folder, 'VERSION'), 'utf8'), NEW_VERSION);
      const restarted = await until(() => {
        const pids = programsIn(wrapped.folder).filter((p) => p !== before);
        return pids.length > 0 && pids;
      }, 'the restarted program', 15000);
      assert.ok(restarted.length > 0);
    } finally {
      await app.quit();
    }
  });
});
