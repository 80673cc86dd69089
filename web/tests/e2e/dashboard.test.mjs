// The dashboard served by quorvel-testhost in Chromium, against the real core: the first-run
// tour, paging, pinned first and search over copies made by "another application", the
// update dialog with its fallback to the direct download (the test host has no signed
// updater), and the Linux window frame's buttons.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { checkedControls, startTestHost, waitFor } from './testhost.mjs';

const SITE = 'https://quorvel.app';
const CLIPS = 60;

let host;
let context;
let profile;
let page;
let manifest;

before(async () => {
  host = await startTestHost(process.env.QUORVEL_TESTHOST);
  profile = mkdtempSync(join(tmpdir(), 'quorvel-e2e-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUORVEL_CHROMIUM,
    headless: true,
    viewport: { width: 1200, height: 820 },
    reducedMotion: 'reduce',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
  });
  await context.addInitScript(() => localStorage.setItem('quorvel.migrated_defaults_v2', 'true'));
  // The product site's release description; nothing leaves the machine.
  manifest = { version: '0.0.1', notes: '', pub_date: '2026-01-01T00:00:00Z', platforms: {} };
  await context.route(`${SITE}/**`, (route) =>
    route.fulfill({ contentType: 'application/json', headers: { 'access-control-allow-origin': '*' }, body: JSON.stringify(manifest) }),
  );
});

after(async () => {
  await context?.close();
  await host?.stop();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

const { control, invoke } = checkedControls(() => host);
const windowState = async (label) => (await control({ op: 'windows' })).windows.find((w) => w.label === label);
const windowOps = async (label) => (await control({ op: 'window_log', window: label })).ops.map((o) => o.name);
const cardIds = () => page.$$eval('.board .clip-card', (cards) => cards.map((c) => c.dataset.clipId));

async function openBoard() {
  page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
  await page.goto(host.page('/'));
  await page.waitForSelector('.board');
}

describe('dashboard page', () => {
  before(async () => {
    await new Promise((r) => setTimeout(r, 300));
    for (let i = 1; i <= CLIPS; i++) {
      await control({ op: 'copy_text', text: `note ${i}` });
      await waitFor(async () => (await invoke('get_clips')).length >= i, `clip ${i}`);
    }
    await openBoard();
  });

  it('shows the tour on the first run; Escape dismisses it and it stays gone after a reload', async () => {
    await page.waitForSelector('.tour-card', { timeout: 8000 });
    assert.equal(await page.textContent('.tour-card .title'), 'Welcome to Quorvel');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.tour-card', { state: 'detached' });
    await page.reload();
    await page.waitForSelector('.board .clip-card');
    await page.waitForTimeout(800); // the tour would open 500 ms after the start
    assert.equal(await page.$('.tour-card'), null);
  });

  it('pages 48 cards at a time, puts a pinned clip first, and searches', async () => {
    await page.waitForSelector('.board .clip-card');
    // The first page's cards arrive over a few frames.
    await page.waitForSelector('.show-more');
    await waitFor(async () => (await cardIds()).length >= 48, 'the first page of cards');
    assert.equal((await cardIds()).length, 48);
    assert.equal((await page.textContent('.show-more')).trim(), `Show more (${CLIPS - 48} left)`);
    await page.click('.show-more');
    await waitFor(async () => (await cardIds()).length === CLIPS, 'every card');
    assert.equal(await page.$('.show-more'), null);

    const rows = await invoke('get_clips');
    const oldest = rows.find((r) => r[0] === 'note 1')[3];
    await invoke('toggle_pin', { id: oldest });
    await waitFor(async () => (await cardIds())[0] === String(oldest), 'the pinned card first');

    const cases = [
      ['note 4', ['note 4', 'note 40', 'note 41', 'note 42', 'note 43', 'note 44', 'note 45', 'note 46', 'note 47', 'note 48', 'note 49']],
      ['NOTE 59', ['note 59']],
      ['nothing like it', []],
    ];
    for (const [query, want] of cases) {
      await page.fill('.search input', query);
      await waitFor(async () => (await cardIds()).length === want.length, `${want.length} cards for ${query}`);
      const byId = new Map(rows.map((r) => [String(r[3]), r[0]]));
      assert.deepEqual((await cardIds()).map((id) => byId.get(id)).sort(), [...want].sort(), query);
      assert.equal(await page.isVisible('text=No matching clips'), want.length === 0, query);
    }
    await page.click('.search-clear');
    await waitFor(async () => (await cardIds()).length === 48, 'the first page again');
    assert.equal(page.errors.length, 0, page.errors.join('\n'));
  });

  it('offers a newer version from the site; Later closes; the install falls back to the download', async () => {
    // The test host has no signed updater: the install fails and the direct download opens.
    const cases = [
      ['an https download address', 'https://downloads.example.com/quorvel-9.tar.gz', 'https://downloads.example.com/quorvel-9.tar.gz'],
      ['a plain http one', 'http://downloads.example.com/quorvel-9.tar.gz', `${SITE}/download/linux-x86_64`],
      ['a script address', 'javascript:alert(1)', `${SITE}/download/linux-x86_64`],
    ];
    manifest = { version: '9.0.0', notes: 'Local notes', pub_date: '2026-01-01T00:00:00Z', platforms: {} };
    await page.reload();
    await page.waitForSelector('.update-dialog.is-shown');
    assert.equal((await page.textContent('.update-dialog h2')).trim(), 'Quorvel 9.0.0 is ready');
    await page.click('.update-dialog button:has-text("Later")');
    await page.waitForSelector('.update-dialog', { state: 'detached' });

    for (const [what, url, opened] of cases) {
      manifest = { ...manifest, platforms: { 'linux-x86_64': { url, signature: 'x' } } };
      await page.reload();
      await page.waitForSelector('.update-dialog.is-shown');
      const before = (await control({ op: 'opener_log' })).calls.length;
      await page.click('.update-dialog .btn.primary');
      await page.waitForSelector('.update-dialog', { state: 'detached' });
      const calls = (await control({ op: 'opener_log' })).calls.slice(before);
      assert.deepEqual(calls, [{ operation: 'open_url', target: opened }], what);
    }
    assert.equal(page.errors.length, 0, page.errors.join('\n'));
    manifest = { version: '0.0.1', notes: '', pub_date: '2026-01-01T00:00:00Z', platforms: {} };
  });

  it('Control+Comma shows settings; maximise, restore, a double click on the bar and minimise act on the window', async () => {
    await page.reload();
    await page.waitForSelector('.board .clip-card');
    await page.keyboard.press('Control+Comma');
    await waitFor(async () => (await windowState('settings'))?.visible, 'the settings window');

    await control({ op: 'window_log', window: 'main', clear: true });
    await page.click('.wb-max');
    await waitFor(async () => (await page.getAttribute('.wb-max', 'aria-label')) === 'Restore', 'the restore button');
    await page.click('.wb-max');
    await waitFor(async () => (await page.getAttribute('.wb-max', 'aria-label')) === 'Maximize', 'the maximise button');
    await page.dblclick('.top-bar .brand');
    await waitFor(async () => (await page.getAttribute('.wb-max', 'aria-label')) === 'Restore', 'maximised by a double click');
    await page.click('.wb-min');
    await waitFor(async () => (await windowOps('main')).includes('minimize'), 'the minimise');
    const ops = await windowOps('main');
    assert.deepEqual(ops.filter((op) => /imize/.test(op)), ['maximize', 'unmaximize', 'maximize', 'minimize'], ops.join(', '));
  });
});
