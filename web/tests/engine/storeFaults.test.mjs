// The store under faults in the real program: copies made while the disk is full wait and
// are all stored once there is space (with the notice meanwhile), a start on a full disk or a
// read-only mount shows the history read-only, and a deleted clip leaves no bytes behind.
// Mounting needs root, which the CI runs as.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { png } from '../fixtures/png.mjs';
import { launch, seedStore, xclipSet, xclipSetImage } from './harness.mjs';

const root = process.getuid?.() === 0;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const IDENT = 'app.quorvel.desktop';
const CARDS = '.board .clip-card[data-clip-id]';
const NOTICE = '[data-testid="store-notice"]';
const mounts = [];

function mount(...args) {
  execFileSync('mount', args, { stdio: 'inherit' });
  mounts.push(args[args.length - 1]);
}

function sql(db, query) {
  const out = execFileSync('python3', ['-c', 'import sqlite3,sys,json; c=sqlite3.connect(sys.argv[1]); print(json.dumps(c.execute(sys.argv[2]).fetchall()))', db, query]);
  return JSON.parse(out.toString());
}

function fillDisk(dir) {
  try {
    execFileSync('dd', ['if=/dev/zero', `of=${join(dir, 'filler')}`, 'bs=64k'], { stdio: 'ignore' });
  } catch {
    // ends with "No space left on device"
  }
}

const noticeText = (app) => app.eval((s) => document.querySelector(s)?.textContent ?? '', NOTICE);

after(() => {
  for (const m of mounts.reverse()) {
    try {
      execFileSync('umount', ['-l', m]);
    } catch {
      // already gone
    }
  }
});

describe('the store under faults', { skip: !root && 'needs root to mount a small tmpfs and a read-only bind mount' }, () => {
  const home = mkdtempSync(join(tmpdir(), 'quorvel-faults-'));
  const data = join(home, '.local/share', IDENT);
  const db = join(data, 'quorvel.db');
  const texts = ['waiting one', 'waiting two', 'waiting three'];
  let app;

  after(async () => {
    await app?.quit();
  });

  it('copies made while the disk is full wait, with the notice, and are all stored once there is space', async () => {
    mkdirSync(data, { recursive: true, mode: 0o700 });
    mount('-t', 'tmpfs', '-o', 'size=12m,mode=0700', 'tmpfs', data);
    app = await launch({ home, keepHome: true });
    await app.window('main');
    xclipSet('stored before');
    await app.waitFor(CARDS);
    fillDisk(data);
    const picture = join(home, 'picture.png');
    writeFileSync(picture, png(64, 48));
    for (const t of texts) {
      xclipSet(t);
      await sleep(600);
    }
    xclipSetImage(picture);
    await app.waitUntil((s) => document.querySelector(s)?.textContent.includes('4 copies waiting to be saved: the disk is full.'), {
      what: 'the notice of four waiting copies',
      args: [NOTICE],
    });
    assert.deepEqual(sql(db, "select content from clips where content like 'waiting%'"), []);
    rmSync(join(data, 'filler'));
    const until = Date.now() + 10000;
    let rows = [];
    while (Date.now() < until) {
      rows = sql(db, "select content, category from clips where content like 'waiting%' or category = 'image' order by id");
      if (rows.length === 4) break;
      await sleep(200);
    }
    assert.deepEqual(rows.slice(0, 3), texts.map((t) => [t, 'text']), 'in the order they were copied');
    assert.equal(rows[3]?.[1], 'image');
    await app.waitUntil((s) => !document.querySelector(s), { what: 'the notice to go', args: [NOTICE] });
  });

  it('a start on a full disk shows the history read-only, and capture comes back with the space', async () => {
    await app.stop();
    fillDisk(data);
    await app.start();
    await app.window('main');
    // The engine's storage loses what it is given on a full disk: the dashboard loads at most
    // twice (the storage markers' one reload), never again and again.
    const loads = new Set();
    for (const end = Date.now() + 4000; Date.now() < end; await sleep(100)) {
      loads.add(await app.eval(() => performance.timeOrigin).catch(() => 'unloading'));
    }
    loads.delete('unloading');
    assert.ok(loads.size <= 2, `the dashboard was loaded ${loads.size} times in 4 s`);
    await app.waitFor(CARDS, { timeout: 30000 });
    const loaded = await app.eval(() => performance.timeOrigin);
    const cards = await app.eval((s) => document.querySelectorAll(s).length, CARDS);
    assert.ok(cards >= 5, `the history is shown (${cards} cards)`);
    assert.match(await noticeText(app), /The history is read-only: the disk is full\. New copies are not saved\./);
    xclipSet('copied while read-only');
    await sleep(600);
    rmSync(join(data, 'filler'));
    await app.waitUntil((s) => !document.querySelector(s), { what: 'the notice to go', args: [NOTICE], timeout: 15000 });
    assert.deepEqual(sql(db, "select count(*) from clips where content = 'copied while read-only'"), [[0]]);
    xclipSet('copied with space again');
    await app.waitUntil(
      (s) => [...document.querySelectorAll(s)].some((c) => c.textContent.includes('copied with space again')),
      { what: 'the new card', args: [CARDS], timeout: 20000 },
    );
    assert.equal(await app.eval(() => performance.timeOrigin), loaded, 'the dashboard was loaded again');
  });

  it('a deleted clip leaves no bytes in the store or its log', async () => {
    const secret = 'correct-horse-battery-staple-4711';
    xclipSet(secret);
    await app.waitUntil((s) => [...document.querySelectorAll(s)].some((c) => c.textContent.includes('correct-horse')), {
      what: 'the secret card',
      args: [CARDS],
      timeout: 20000,
    });
    const rows = sql(db, "select id from clips where content like '%correct-horse%'");
    assert.equal(rows.length, 1, JSON.stringify(sql(db, 'select id, content from clips order by id desc limit 3')));
    const [[id]] = rows;
    await app.eval(
      (i) => window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify({ kind: 'invoke', id: 990001, cmd: 'delete_clip', args: { id: i } })) && true,
      id,
    );
    const until = Date.now() + 5000;
    while (sql(db, `select count(*) from clips where id = ${id}`)[0][0] !== 0 && Date.now() < until) await sleep(100);
    for (const file of [db, `${db}-wal`]) {
      if (existsSync(file)) assert.equal(readFileSync(file).includes(Buffer.from('correct-horse')), false, file);
    }
  });

  it('a start on a read-only mount shows the history read-only', async () => {
    await app?.stop();
    const other = mkdtempSync(join(tmpdir(), 'quorvel-readonly-'));
    seedStore(other, { clips: [{ content: 'kept on a read-only disk' }] });
    const folder = join(other, '.local/share', IDENT);
    mount('--bind', folder, folder);
    execFileSync('mount', ['-o', 'remount,bind,ro', folder]);
    const ro = await launch({ home: other });
    try {
      await ro.window('main');
      await ro.waitUntil((s) => [...document.querySelectorAll(s)].some((c) => c.textContent.includes('kept on a read-only disk')), {
        what: 'the stored card',
        args: [CARDS],
        timeout: 30000,
      });
      assert.match(await noticeText(ro), /The history is read-only: the history file cannot be written\./);
    } catch (e) {
      await ro.screenshot('main', process.env.QUORVEL_FAULT_SHOT ?? join(other, 'shot.png')).catch(() => {});
      throw new Error(`${e.message}; cards: ${JSON.stringify(await ro.eval((s) => [...document.querySelectorAll(s)].map((c) => c.textContent), CARDS))}`);
    } finally {
      await ro.stop();
      execFileSync('umount', ['-l', folder]);
      mounts.pop();
      rmSync(other, { recursive: true, force: true });
    }
  });
});
