// Popup row actions and the open before mount in the real program (quorvel-automation):
// pointer clicks on Pin, Save and Delete, the sheet and Escape, an image row's picture and
// download, light and dark screenshots.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { OFFLINE_UPDATE_CHECK, focusClient, launch, openPopupByShortcut, xkey, storedAt } from './harness.mjs';

const LOGO = fileURLToPath(new URL('../../static/quorvel-logo.png', import.meta.url));
const IMAGE = `data:image/png;base64,${readFileSync(LOGO).toString('base64')}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sql = (db, query) =>
  execFileSync('python3', ['-c', 'import sqlite3,sys; print("\\n".join("|".join(map(str,r)) for r in sqlite3.connect(sys.argv[1]).execute(sys.argv[2])))', db, query], {
    encoding: 'utf8',
  }).trim();

let app;
let client;

const open = () => openPopupByShortcut(app);

/** Selects the row as the pointer entering it does: its actions show. */
async function select(id) {
  await app.eval((i) => document.querySelector(`.clip-row[data-id="${i}"]`).dispatchEvent(new PointerEvent('pointerenter')), id);
}

async function rowOf(text) {
  return app.waitUntil((t) => [...document.querySelectorAll('.clip-row')].find((r) => r.textContent.includes(t))?.dataset.id, {
    args: [text],
    what: text,
  });
}

before(async () => {
  const now = Date.now();
  const at = (s) => storedAt(now - s * 1000);
  app = await launch({
    clips: [
      { content: IMAGE, category: 'image', created_at: at(50) },
      { content: 'pin me', created_at: at(40) },
      { content: 'save me', created_at: at(30) },
      { content: 'delete me', created_at: at(20) },
      { content: '#2f96e8', category: 'color', created_at: at(10) },
    ],
  });
  client = await focusClient();
});

after(async () => {
  client?.close();
  await app?.stop();
});

describe('popup row actions in the real program', () => {
  it('Pin, Save and Delete keep the popup open and reach the store', async () => {
    await open();
    for (const [text, action, column, value] of [
      ['pin me', 'pin', 'pinned', '1'],
      ['save me', 'save', 'saved', '1'],
    ]) {
      const id = await rowOf(text);
      await select(id);
      await app.click(`.clip-row[data-id="${id}"] [data-action="${action}"]`);
      const deadline = Date.now() + 5000;
      while (sql(app.dbPath, `select ${column} from clips where id=${id}`) !== value && Date.now() < deadline) await sleep(50);
      assert.equal(sql(app.dbPath, `select ${column} from clips where id=${id}`), value, `${action} reached the store`);
    }
    const gone = await rowOf('delete me');
    await select(gone);
    await app.click(`.clip-row[data-id="${gone}"] [data-action="delete"]`);
    await app.waitUntil((id) => !document.querySelector(`.clip-row[data-id="${id}"]`), { args: [gone] });
    const deadline = Date.now() + 5000;
    while (sql(app.dbPath, `select count(*) from clips where id=${gone}`) !== '0' && Date.now() < deadline) await sleep(50);
    assert.equal(sql(app.dbPath, `select count(*) from clips where id=${gone}`), '0');
    assert.ok(await app.exists('.popup-shell.shown'), 'the popup stays open');
  });

  it('Escape closes the filter sheet first, then the popup', async () => {
    await open();
    await app.click('.sheet-toggle');
    await app.waitFor('[role="dialog"][aria-label="Categories"]');
    xkey('Escape');
    await app.waitUntil(() => !document.querySelector('[aria-label="Categories"]'));
    assert.ok(await app.exists('.popup-shell.shown'));
    xkey('Escape');
    await app.waitUntil(() => !document.querySelector('.popup-shell.shown'));
  });

  it('an image row shows its picture and downloads a file with the stored bytes', async () => {
    await open();
    const id = await app.waitUntil(() => document.querySelector('.clip-row.is-image')?.dataset.id);
    await app.waitUntil((i) => document.querySelector(`.clip-row[data-id="${i}"] img.lazy-clip-image`)?.naturalWidth > 0, { args: [id] });
    await select(id);
    await app.click(`.clip-row[data-id="${id}"] [data-action="download"]`);
    await app.waitUntil(() => document.querySelector('.download-well-bar')?.textContent.includes('Saved to Downloads'), { timeout: 15000 });
    const file = join(app.home, 'Downloads', `quorvel_images_${id}.png`);
    assert.ok(existsSync(file), file);
    const stored = sql(app.dbPath, `select content from clips where id=${id}`);
    const bytes = Buffer.from(stored.slice(stored.indexOf(',') + 1), 'base64');
    assert.equal(createHash('sha256').update(readFileSync(file)).digest('hex'), createHash('sha256').update(bytes).digest('hex'));
  });

  it('light and dark screenshots of the open popup', async () => {
    const dir = process.env.QUORVEL_SCREENSHOTS;
    for (const theme of ['light', 'dark']) {
      await app.window('main');
      await app.eval((t) => localStorage.setItem('quorvel.theme', t), theme);
      await open();
      await app.waitUntil((t) => document.querySelector('.popup-shell')?.classList.contains(`theme-${t}`), { args: [theme] });
      const png = await app.screenshot('popup', dir ? join((mkdirSync(dir, { recursive: true }), dir), `popup-${theme}.png`) : undefined);
      assert.ok(png.length > 1000);
    }
    assert.deepEqual((await app.consoleErrors()).filter((e) => !OFFLINE_UPDATE_CHECK.test(e)), []);
  });
});
