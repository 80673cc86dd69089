// In a Wayland session (WAYLAND_DISPLAY set, data-control offered): the real program's
// dashboard, a card clicked with a real click; its text reaches wl-paste and is not captured
// again. Run by sway_copy_back.sh, which starts the session.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { launch } from '../../web/tests/engine/harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let app;

function sql(query) {
  const script = 'import sqlite3,sys,json; c=sqlite3.connect(sys.argv[1]); print(json.dumps(c.execute(sys.argv[2]).fetchall()))';
  return JSON.parse(execFileSync('python3', ['-c', script, app.dbPath, query], { encoding: 'utf8' }));
}
const clipCount = () => sql('select count(*) from clips')[0][0];
const wlPaste = () => execFileSync('wl-paste', ['--no-newline'], { encoding: 'utf8', timeout: 5000 });

async function wlCopy(text) {
  const before = clipCount();
  execFileSync('wl-copy', [text], { timeout: 5000 });
  const until = Date.now() + 5000;
  while (clipCount() <= before) {
    if (Date.now() > until) throw new Error(`no capture of ${text}`);
    await sleep(50);
  }
  return sql(`select id from clips where content = '${text.replaceAll("'", "''")}'`)[0][0];
}

before(async () => {
  app = await launch({ keepHome: false });
});

after(async () => {
  await app?.quit();
});

describe('copy-back in a Wayland session', () => {
  it('runs on the Wayland platform', () => {
    assert.match(app.log(), /\[quorvel\] platform: wayland/);
  });

  it('a card click puts its text on the Wayland clipboard, and it is not captured again', async () => {
    await app.waitFor('.tour-card', { timeout: 8000 });
    await app.keys('Escape');
    await app.waitUntil(() => !document.querySelector('.tour-card'), { what: 'the tour to close' });
    const id = await wlCopy('picked back on wayland');
    await wlCopy('copied afterwards');
    await app.waitUntil(() => document.querySelectorAll('.board .clip-card').length === 2, { what: 'two cards' });
    const before = clipCount();
    await app.click(`.board .clip-card[data-clip-id="${id}"] .card-body`, { visible: false });
    const until = Date.now() + 3000;
    while (wlPaste() !== 'picked back on wayland' && Date.now() < until) await sleep(50);
    assert.equal(wlPaste(), 'picked back on wayland');
    await sleep(800);
    assert.equal(clipCount(), before);
  });
});
