// The front end served by quorvel-testhost in Chromium: routes, policy, bridge calls, events
// and the permission checks of the calling window.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { startTestHost } from './testhost.mjs';

const HARNESS_URL = '/__e2e/harness.js';

let host;
let context;
let profile;

before(async () => {
  host = await startTestHost(process.env.QUORVEL_TESTHOST);
  profile = mkdtempSync(join(tmpdir(), 'quorvel-e2e-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUORVEL_CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  // The dashboard asks the product site for a newer version; here the site answers that
  // there is none (the machine may be offline, and Chromium logs a failed load as an error).
  await context.route('https://quorvel.app/**', (route) =>
    route.fulfill({
      contentType: 'application/json',
      headers: { 'access-control-allow-origin': '*' },
      body: JSON.stringify({ version: '0.0.1', notes: '', pub_date: '2026-01-01T00:00:00Z', platforms: {} }),
    }),
  );
  await context.route(`${host.base}${HARNESS_URL}`, (route) =>
    route.fulfill({ path: process.env.QUORVEL_E2E_HARNESS, contentType: 'text/javascript' }),
  );
  await context.addInitScript(() => {
    window.__policyViolations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
});

after(async () => {
  await context?.close();
  await host?.stop();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// What shows that a page has mounted: the placeholder pages' heading, or the page's own root.
const MOUNTED = {
  '/popup': '[data-testid="popup"]',
  '/notch': '[data-testid="notch"]',
  '/control': '[data-testid="quit"]',
  '/settings': '[data-testid="version"]',
};

async function open(path, ready = MOUNTED[path] ?? 'h1') {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
  await page.goto(host.page(path));
  await page.waitForSelector(ready, { state: 'attached' });
  return page;
}

/** A page with the bridge modules loaded as `window.__h`. */
async function openWithBridge(path) {
  const page = await open(path);
  await page.evaluate(async (url) => {
    window.__h = await import(url);
  }, HARNESS_URL);
  return page;
}

/** Runs `body` (with `h` the bridge modules) in the page; answers {ok, value} or {ok, error}. */
function settle(page, body) {
  return page.evaluate(`(async (h) => { ${body} })(window.__h).then(
    (value) => ({ ok: true, value: value ?? null }),
    (error) => ({ ok: false, error: String(error) }))`);
}

/** Runs each [path, body, allowed] case in a page of its path; answers the refusals' errors. */
async function expectGrants(cases) {
  const errors = [];
  for (const [path, body, allowed] of cases) {
    const page = await openWithBridge(path);
    const result = await settle(page, body);
    assert.equal(result.ok, allowed, `${path}: ${body} -> ${JSON.stringify(result)}`);
    if (!allowed) errors.push(result.error);
    await page.close();
  }
  return errors;
}

describe('pages', () => {
  it('every route loads its page under the content-security policy', async () => {
    const routes = [
      ['/', 'All'],
      ['/popup', null],
      ['/control', null],
      ['/settings', null],
      ['/notch', null],
    ];
    for (const [path, title] of routes) {
      const page = await open(path);
      if (title) assert.equal(await page.textContent('h1'), title, path);
      assert.equal(await page.title(), 'Quorvel', path);
      assert.deepEqual(await page.evaluate(() => window.__policyViolations), [], path);
      assert.deepEqual(page.errors, [], path);
      await page.close();
    }
  });

  it('a path outside the route table shows the error page', async () => {
    const page = await open('/no/such/page');
    assert.equal(await page.textContent('h1'), '404');
    assert.equal(await page.textContent('p'), 'Not Found');
    assert.equal(await page.evaluate(() => document.getElementById('app').children.length), 2);
    await page.close();
  });

  it('serves the embedded files by path and the index document for every other path', async () => {
    const logo = await context.request.get(`${host.base}/quorvel-logo.png?v=2`);
    assert.equal(logo.headers()['content-type'], 'image/png');
    assert.deepEqual([...(await logo.body()).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    const index = await (await context.request.get(`${host.base}/`)).text();
    for (const path of ['/popup', '/favicon', '/_app/immutable/missing.js']) {
      const answer = await context.request.get(`${host.base}${path}`);
      assert.match(answer.headers()['content-type'], /^text\/html/, path);
      assert.equal(await answer.text(), index, path);
    }
  });

  it('the policy blocks an inline script', async () => {
    const page = await open('/');
    await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(script);
    });
    await page.waitForFunction(() => window.__policyViolations.length > 0);
    assert.equal(await page.evaluate(() => window.__inlineRan ?? false), false);
    assert.match((await page.evaluate(() => window.__policyViolations))[0], /^script-src/);
    await page.close();
  });

  it('a right click opens no context menu', async () => {
    const page = await open('/popup');
    await page.evaluate(() => {
      window.__menu = [];
      window.addEventListener('contextmenu', (e) => window.__menu.push(e.defaultPrevented), true);
      document.addEventListener('contextmenu', () => window.__menu.push('reached the document'));
    });
    await page.mouse.click(40, 40, { button: 'right' });
    assert.deepEqual(await page.evaluate(() => window.__menu), [true]);
    await page.close();
  });
});

describe('bridge', () => {
  it('invoke answers with the command result or its error text', async () => {
    const page = await openWithBridge('/');
    assert.deepEqual(await settle(page, "return h.invoke('get_clipboard_paused');"), { ok: true, value: false });
    assert.deepEqual(await settle(page, 'return h.appVersion();'), { ok: true, value: '2.2.0' });
    const missing = await settle(page, "return h.invoke('no_such_command');");
    assert.equal(missing.ok, false);
    assert.match(missing.error, /no_such_command/);
    const badArgs = await settle(page, "return h.invoke('delete_clip', { id: 'seven' });");
    assert.equal(badArgs.ok, false);
    assert.match(badArgs.error, /id/);
    await page.close();
  });

  it('an event sent by the native side reaches the listening page', async () => {
    const page = await openWithBridge('/');
    await settle(page, "window.__clipsChanged = 0; await h.listen('clips-changed', () => window.__clipsChanged++);");
    const copied = await host.control({ op: 'copy_text', text: 'copied during the browser test' });
    assert.equal(copied.ok, true);
    await page.waitForFunction(() => window.__clipsChanged > 0);
    const clips = await settle(page, "return h.invoke('get_clips');");
    assert.equal(clips.ok, true);
    assert.equal(clips.value[0][0], 'copied during the browser test');

    await settle(page, "window.__popupOpen = []; await h.listen('popup-open', (p) => window.__popupOpen.push(p));");
    assert.equal((await host.control({ op: 'emit', event: 'popup-open', payload: { seq: 41 } })).ok, true);
    await page.waitForFunction(() => window.__popupOpen.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__popupOpen), [{ seq: 41 }]);
    await page.close();
  });

  it('a page broadcast reaches every window, the sender included', async () => {
    const settings = await openWithBridge('/settings');
    const popup = await openWithBridge('/popup');
    for (const page of [settings, popup]) {
      await settle(page, 'window.__changes = []; await h.onSettingsChanged((c) => window.__changes.push(c));');
    }
    await settle(settings, "await h.broadcastSettingsChange({ kind: 'theme', theme: 'dark' });");
    for (const page of [settings, popup]) {
      await page.waitForFunction(() => window.__changes.length > 0);
      assert.deepEqual(await page.evaluate(() => window.__changes), [{ kind: 'theme', theme: 'dark' }]);
      await page.close();
    }
  });

  it('a shell operation is refused when the calling window is not granted it', async () => {
    const cases = [
      ['/notch', "await h.windowByLabel('popup').show();", false],
      ['/notch', 'await h.currentWindow().setFocus();', false],
      ['/settings', 'await h.currentWindow().setIgnoreCursorEvents(true);', false],
      ['/', 'await h.currentWindow().setIgnoreCursorEvents(true);', false],
      ['/popup', 'await h.currentWindow().setIgnoreCursorEvents(false);', true],
      ['/control', "return h.windowByLabel('settings').isVisible();", true],
    ];
    for (const error of await expectGrants(cases)) assert.match(error, /not allowed/);
    const windows = await host.control({ op: 'windows' });
    const popup = windows.windows.find((w) => w.label === 'popup');
    assert.equal(popup.visible, false, 'the refused show did nothing');
  });

  it('opening a URL outside the scope is refused', async () => {
    const cases = [
      ['/settings', 'https://example.com/', true],
      ['/popup', 'mailto:someone@example.com', true],
      ['/settings', 'file:///etc/passwd', false],
      ['/', 'javascript:alert(1)', false],
      ['/control', 'ftp://example.com/', false],
      ['/notch', 'https://example.com/', false],
    ];
    await expectGrants(cases.map(([path, url, allowed]) => [path, `await h.openUrl(${JSON.stringify(url)});`, allowed]));
  });
});
