// Hostile input in the real program: a release description nested 100,000 levels deep from
// the update host, a page message nested as deep, and signed archives that must not install
// (an older release offered as newer, a comment that names another version, a chain of links
// that climbs out of the bundle). The program keeps running and answering; nothing is
// installed and nothing is written outside the bundle.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { xclipSet } from './harness.mjs';
import { until as untilWithin, windowGeometry } from './desktopTools.mjs';
import { minisignSign, releaseComment, releaseJson, tarGz } from './updateRelease.mjs';
import { updateRig } from './updateRig.mjs';

const OFFERED = '9.0.0';
const DEEP = 100000;
const until = (check, what, timeout = 10000) => untilWithin(check, what, timeout);

let rig;
let tray;
let server;
let keys;
let wrapped;

before(async () => {
  rig = await updateRig();
  ({ tray, server, keys, wrapped } = rig);
});

after(() => rig?.stop());

const start = (env = {}) => rig.start({ env });

const alive = (app) => existsSync(`/proc/${app.pid}`);

/** The program answers: a new copy reaches the dashboard's list. */
async function answers(app, text) {
  await app.window('main');
  xclipSet(text);
  await until(() => app.eval((t) => document.body.innerText.includes(t), text), `"${text}" on the dashboard`);
}

/** What the bundle's parent folder holds besides the bundle and the wrapper's files. */
const strangers = () => readdirSync(dirname(wrapped.folder)).filter((n) => !['Quorvel', 'run.sh', 'exit-status'].includes(n));

describe('hostile input (real program)', () => {
  it('survives a release description nested 100,000 deep at the background check', async () => {
    const deep = `{"version":"${OFFERED}","notes":null,"platforms":{"linux-x86_64":${'['.repeat(DEEP)}${']'.repeat(DEEP)}}}`;
    server.set('/updater.json', { body: deep, type: 'application/json' });
    const seen = server.requests.length;
    const app = await start();
    try {
      // The first background check runs 20 s after start.
      await until(() => server.requests.slice(seen).includes('/updater.json'), 'the background check', 35000);
      await new Promise((r) => setTimeout(r, 1000));
      assert.ok(alive(app), 'still running after the check');
      assert.match(app.log(), /Update check failed: Could not fetch a valid release JSON from the remote/);
      await answers(app, 'copied after the deep release description');
    } finally {
      await app.quit();
    }
  });

  it('answers a page message nested 100,000 deep with an error and keeps running', async () => {
    const app = await start({ QUORVEL_WEB_CONSOLE: '1' });
    try {
      await app.window('main');
      // The page's next list request goes out nested 100,000 deep, under its own id.
      await app.eval((levels) => {
        const plain = JSON.stringify;
        JSON.stringify = function (value, ...rest) {
          if (value && value.kind === 'invoke' && value.cmd === 'get_clips') {
            JSON.stringify = plain;
            return `{"kind":"invoke","id":${value.id},"cmd":"get_clips","args":{"deep":${'['.repeat(levels)}${']'.repeat(levels)}}}`;
          }
          return plain.call(this, value, ...rest);
        };
      }, DEEP);
      xclipSet('brings a list request');
      const answered = /Failed to load clips: invalid message: nested deeper than 64 levels/;
      await until(() => !alive(app) || answered.test(app.log()), 'the error answer in the page');
      assert.ok(alive(app), 'still running after the deep message');
      await answers(app, 'copied after the deep page message');
    } finally {
      await app.quit();
    }
  });

  // Each archive holds a real program and is correctly signed by the configured key, and
  // must still be refused.
  const label = (app) => app.eval(() => document.querySelector('[data-testid="update"]')?.textContent.trim() ?? '');
  const bundle = (version, extra = {}) =>
    tarGz('Quorvel', {
      'quorvel-automation': { body: readFileSync(wrapped.copy), mode: 0o755 },
      '.quorvel-bundle': '',
      VERSION: version,
      ...extra,
    });
  const chain = {
    e: { link: '.' },
    u1: { link: 'e/..' },
    u2: { link: 'u1/..' },
    u3: { link: 'u2/..' },
    // Written by the installer: through the chain it would land beside the bundle.
    '.quorvel-bundle': { link: 'u3/escaped' },
  };
  const refusals = [
    ['an older release offered as newer', () => bundle('2.1.0'), '2.1.0', /signature is for version 2\.1\.0, not the offered 9\.0\.0/],
    ['a comment naming another version', () => bundle('9.1.0'), '9.1.0', /signature is for version 9\.1\.0, not the offered 9\.0\.0/],
    ['a chain of links out of the bundle', () => bundle(OFFERED, chain), OFFERED, /invalid updater binary format/],
  ];
  for (const [what, archive, signedVersion, error] of refusals) {
    it(`refuses ${what}, installing nothing`, async () => {
      const bytes = archive();
      server.set('/quorvel.tar.gz', { body: bytes, chunks: 4, delayMs: 20 });
      server.set('/updater.json', {
        body: releaseJson(OFFERED, server.url('/quorvel.tar.gz'), minisignSign(bytes, keys, releaseComment(signedVersion))),
        type: 'application/json',
      });
      const app = await start();
      try {
        await tray.click(1);
        await until(() => windowGeometry('Quorvel Control'), 'the popover');
        await app.window('control');
        await app.waitFor('[data-testid="update"]');
        await app.click('[data-testid="update"]');
        await until(async () => (await label(app)) === `Update to v${OFFERED}`, 'the offer');
        await app.click('[data-testid="update"]');
        const refused = await until(async () => {
          let text;
          try {
            text = await label(app);
          } catch {
            return 'the program went away';
          }
          return !/^Downloading update…|^Restarting…|^Update to v|^Checking/.test(text) && text;
        }, 'the refusal', 20000);
        assert.deepEqual(strangers(), [], 'nothing left or written beside the bundle');
        assert.equal(existsSync(join(wrapped.folder, 'VERSION')), false, 'nothing installed');
        assert.match(refused, error);
        assert.ok(alive(app));
      } finally {
        await app.quit();
      }
    });
  }
});
