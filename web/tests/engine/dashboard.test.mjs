// The dashboard in the real program, driven as a user would: copies made with xclip, real
// clicks, key presses and pointer drags in the page, the clipboard read back with xclip, the
// store read from its file, and restarts of the program on the same HOME.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { after, before, describe, it } from 'node:test';
import { launch, xclipGet, xclipSet, xclipSetImage } from './harness.mjs';

const OFFLINE_UPDATE_CHECK = /Failed to check for updates: TypeError: Load failed/;
const NO_FILE_MANAGER = /Failed to reveal file: No application is registered/;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let app;
let scratch;

function sql(query) {
  const script = 'import sqlite3,sys,json; c=sqlite3.connect(sys.argv[1]); print(json.dumps(c.execute(sys.argv[2]).fetchall()))';
  return JSON.parse(execFileSync('python3', ['-c', script, app.dbPath, query], { encoding: 'utf8' }));
}
const clipCount = () => sql('select count(*) from clips')[0][0];
const idOf = (text) => sql(`select id from clips where content = '${text.replaceAll("'", "''")}'`)[0][0];
// Clipped card content fails the driver's shown test although it is on screen; clicks still hit-test.
const inCard = { visible: false };
const card = (id) => `.board .clip-card[data-clip-id="${id}"]`;
const cardIds = () => app.eval(() => [...document.querySelectorAll('.board .clip-card')].map((e) => Number(e.dataset.clipId)));

async function copy(text) {
  const before = clipCount();
  xclipSet(text);
  const until = Date.now() + 5000;
  while (clipCount() <= before) {
    if (Date.now() > until) throw new Error(`no capture of ${text}`);
    await sleep(50);
  }
  return idOf(text);
}

/** A pointer drag of the real pointer from one element's point to another's. */
async function drag(fromCss, toCss, { fx = 0.3, fy = 0.6, tx = 0.9, ty = 0.9 } = {}) {
  const box = (css) => app.eval((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  }, css);
  const a = await box(fromCss);
  const b = await box(toCss);
  const at = (r, px, py) => ({ type: 'pointerMove', origin: 'viewport', x: Math.round(r.x + r.w * px), y: Math.round(r.y + r.h * py), duration: 0 });
  const steps = [at(a, fx, fy), { type: 'pointerDown', button: 0 }];
  for (let i = 1; i <= 10; i++) {
    const k = i / 10;
    steps.push({ type: 'pointerMove', origin: 'viewport', duration: 30, x: Math.round(a.x + a.w * fx + (b.x + b.w * tx - a.x - a.w * fx) * k), y: Math.round(a.y + a.h * fy + (b.y + b.h * ty - a.y - a.h * fy) * k) });
  }
  steps.push({ type: 'pause', duration: 120 }, at(b, tx - 0.02, ty - 0.02), { type: 'pause', duration: 80 }, { type: 'pointerUp', button: 0 });
  await app.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }] });
  await app.cmd('DELETE', '/actions');
}

/** Sends a command through the page's own message handler (answers are not awaited). */
function post(cmd, args) {
  return app.eval(
    (c, a) => window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify({ kind: 'invoke', id: 900000 + Math.floor(Math.random() * 1e5), cmd: c, args: a })) && true,
    cmd,
    args,
  );
}

function png(width, height) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) raw.writeUInt8((x * 5 + y * 3) & 255, y * (width * 3 + 1) + 1 + x * 3);
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = table[(c ^ byte) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (kind, data) => {
    const body = Buffer.concat([Buffer.from(kind), data]);
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'quorvel-dash-engine-'));
  app = await launch({ keepHome: false });
});

after(async () => {
  await app?.quit();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe('dashboard in the real program', () => {
  it('runs the tour on the first start; dismissing it stores that it ran', async () => {
    await app.waitFor('.tour-card', { timeout: 8000 });
    assert.equal(await app.text('.tour-card .title'), 'Welcome to Quorvel');
    await app.click('.tour-card .btn.primary');
    await app.waitUntil(() => document.querySelector('.tour-card .counter')?.textContent === '2 / 8', { what: 'step 2' });
    await app.keys('Escape');
    await app.waitUntil(() => !document.querySelector('.tour-card'), { what: 'the tour to close' });
    assert.equal(await app.eval(() => localStorage.getItem('quorvel.v2_dashboard_tour_completed')), 'true');
  });

  it('a text copied with xclip appears as a card without a reload; search, chips and counts follow', async () => {
    await app.eval(() => (window.__sameDocument = true));
    await sleep(300);
    const ids = {};
    for (const t of ['plain words here', 'https://example.org/page', 'someone@example.com', '#ff8800', '12345']) ids[t] = await copy(t);
    await app.waitUntil(() => document.querySelectorAll('.board .clip-card').length === 5, { what: 'five cards' });
    assert.equal(await app.eval(() => window.__sameDocument === true), true);
    assert.match(await app.eval((c) => document.querySelector(c).textContent, card(ids['plain words here'])), /16 characters/);
    assert.equal(await app.text('.space-chip[data-space="all"] .chip-count'), '5');
    assert.equal(await app.text('.space-chip[data-space="link"] .chip-count'), '1');
    await app.sendKeys('.search input', 'EXAMPLE');
    await app.waitUntil(() => document.querySelectorAll('.board .clip-card').length === 2, { what: 'two matches' });
    assert.equal(await app.text('.space-chip[data-space="all"] .chip-count'), '2');
    assert.deepEqual(await app.eval(() => [...document.querySelectorAll('mark.search-highlight')].map((m) => m.textContent)), ['example', 'example']);
    assert.equal(await app.eval(() => document.querySelector('mark.search-highlight').parentElement.innerHTML.includes('<script')), false);
    await app.click('.search-clear');
    await app.click('.space-chip[data-space="color"]');
    assert.deepEqual(await cardIds(), [ids['#ff8800']]);
    assert.equal(await app.text('.intro h1'), 'Colors');
    await app.click('.space-chip[data-space="all"]');
  });

  it('a click copies the card to the clipboard and it is not captured again', async () => {
    const id = idOf('plain words here');
    xclipSet('something else');
    await sleep(400);
    const before = clipCount();
    await app.click(`${card(id)} .card-body`, { visible: false });
    await app.waitUntil(() => document.querySelector('.clip-card.is-copied') !== null, { what: 'the copied mark' });
    const until = Date.now() + 3000;
    while (xclipGet() !== 'plain words here' && Date.now() < until) await sleep(50);
    assert.equal(xclipGet(), 'plain words here');
    await sleep(600);
    assert.equal(clipCount(), before);
    await app.click(`${card(idOf('#ff8800'))} .format-copy`, inCard);
    await sleep(300);
    assert.equal(xclipGet(), 'rgb(255, 136, 0)');
  });

  it('pin, save, a new space, a title and the card order survive a restart', async () => {
    const pinned = idOf('plain words here');
    const moved = idOf('12345');
    const email = idOf('someone@example.com');
    const link = idOf('https://example.org/page');
    // Pinning moves the card to the front: let the cards settle before the next click.
    await app.click(`${card(pinned)} .pin-btn`, inCard);
    await sleep(500);
    await app.click(`${card(moved)} .save-btn`, inCard);
    await sleep(300);
    await app.click(`${card(moved)} .card-title`, inCard);
    await app.sendKeys(`${card(moved)} .picker-new input`, 'Work', inCard);
    await app.keys('Enter');
    await app.waitUntil((s) => !document.querySelector(`${s} .move-picker`), { what: 'the picker to close', args: [card(moved)] });
    await sleep(500);
    await app.click(`${card(pinned)} .rename-btn`, inCard);
    await app.eval((s) => (document.querySelector(`${s} .rename-field`).value = ''), card(pinned));
    await app.sendKeys(`${card(pinned)} .rename-field`, 'Notes to self', inCard);
    await app.keys('Enter');
    await drag(card(email), card(link));
    await sleep(800);
    const order = await cardIds();
    assert.equal(order.indexOf(email), order.indexOf(link) + 1, `email after link in ${order}`);
    await sleep(1500);
    const row = (id) => sql(`select pinned, saved, category from clips where id = ${id}`)[0];
    assert.equal(row(pinned)[0], 1);
    assert.equal(row(moved)[1], 1);
    assert.match(row(moved)[2], /^custom-\d+$/);

    await app.restart();
    await app.waitFor(card(pinned));
    assert.equal(await app.eval((c) => document.querySelector(c).textContent, `${card(pinned)} .card-title`), 'Notes to self');
    assert.equal(await app.exists(`${card(pinned)} .pin-badge`), true);
    assert.equal((await cardIds())[0], pinned);
    const again = await cardIds();
    assert.equal(again.indexOf(email), again.indexOf(link) + 1);
    assert.equal(await app.eval(() => [...document.querySelectorAll('.space-chip .chip-label')].some((l) => l.textContent === 'Work')), true);
    assert.equal(await app.exists('.tour-card'), false, 'the tour ran only once');
  });

  it('an image clip shows its picture, downloads a file with identical bytes and reveals it', async () => {
    const file = join(scratch, 'picture.png');
    writeFileSync(file, png(96, 64));
    const before = clipCount();
    xclipSetImage(file);
    const until = Date.now() + 5000;
    while (clipCount() <= before && Date.now() < until) await sleep(50);
    const id = sql("select id from clips where category = 'image' order by id desc limit 1")[0][0];
    await app.waitUntil((s) => document.querySelector(s)?.naturalWidth === 96, { what: 'the picture', args: [`${card(id)} img.lazy-clip-image`] });
    // The image card's shortcut: Ctrl+S on the focused card.
    await app.eval((c) => document.querySelector(c).focus(), card(id));
    await app.keys('Control+s');
    await app.waitUntil(() => document.querySelector('.download-well-bar .title')?.textContent === 'Saved to Downloads', { what: 'the saved file' });
    const textOf = (css) => app.eval((c) => document.querySelector(c)?.textContent.trim(), css);
    const name = await textOf('.download-well-bar .name');
    assert.equal(name, `quorvel_images_${id}.png`);
    const saved = join(app.home, 'Downloads', name);
    assert.ok(existsSync(saved));
    const content = sql(`select content from clips where id = ${id}`)[0][0];
    assert.ok(readFileSync(saved).equals(Buffer.from(content.split(',')[1], 'base64')));
    assert.equal(await textOf('.download-well-bar .reveal'), 'Show in folder');
    const mark = app.consoleMark();
    await app.click('.download-well-bar .reveal', inCard);
    await sleep(500);
    // Under Xvfb no file manager is installed: the reveal reaches the desktop, which has no handler.
    assert.deepEqual(app.consoleErrors(mark).filter((l) => /Failed to reveal file/.test(l) && !NO_FILE_MANAGER.test(l)), []);
  });

  it('a 2 s timer removes its card', async () => {
    const id = await copy('short lived secret');
    await app.waitFor(card(id));
    await post('set_clip_timer', { id, durationSecs: 2 });
    await app.waitFor(`${card(id)} .timer-island`, { timeout: 3000 });
    await app.waitUntil((s) => !document.querySelector(s), { what: 'the card to go', timeout: 5000, args: [card(id)] });
    await sleep(300);
    assert.equal(sql(`select count(*) from clips where id = ${id}`)[0][0], 0);
  });

  it('delete from the card menu, and clear with its confirmation', async () => {
    const id = idOf('someone@example.com');
    // The cards left by the last case may still be gliding into place, a menu or dialog popping
    // in: a click waits for them to stand still.
    await app.settle();
    await app.click(`${card(id)} .more-btn`, inCard);
    await app.waitFor('.kb-menu .kb-row.danger');
    await app.settle();
    await app.click('.kb-menu .kb-row.danger');
    await app.waitUntil((s) => !document.querySelector(s), { what: 'the card to go', args: [card(id)] });
    await sleep(300);
    assert.equal(sql(`select count(*) from clips where id = ${id}`)[0][0], 0);
    await app.settle();
    await app.click('.clear-history');
    await app.waitFor('.confirm-box');
    await app.settle();
    assert.equal(await app.text('.confirm-box h2'), 'Delete clipboard history?');
    await app.click('.confirm-buttons button:first-child');
    assert.ok(clipCount() > 0);
    await app.settle();
    await app.click('.clear-history');
    await app.waitFor('.confirm-box');
    await app.settle();
    await app.click('.confirm-buttons .danger');
    await app.waitFor('.empty-state');
    assert.equal(clipCount(), 0);
  });

  it('the theme follows into the popup', async () => {
    await app.window('popup');
    const dark = () => document.querySelector('.theme-dark') !== null;
    const before = await app.eval(dark);
    await app.window('main');
    try {
      await app.click('.theme-toggle');
      assert.equal(await app.eval(dark), !before);
      await app.window('popup');
      await app.waitUntil((d) => (document.querySelector('.theme-dark') !== null) !== d, { what: 'the popup theme', args: [before] });
    } finally {
      await app.window('main');
    }
  });

  it('a recorded shortcut is saved; one held by another X client is refused with its text', async () => {
    await app.click('.panel-toggles .panel-toggle:nth-child(2)');
    await app.click('[data-action="record"]');
    await app.keys('Control+Shift+k');
    await app.click('[data-action="save"]');
    await app.waitFor('.shortcut-recorder .feedback.success');
    assert.deepEqual(sql("select value from settings where key = 'shortcut'"), [['Control+Shift+KeyK']]);
    await app.click('[data-action="record"]');
    await app.keys('Meta+F1');
    await app.click('[data-action="save"]');
    const error = await app.text('.shortcut-recorder .feedback.error');
    assert.match(error, /taken by another program/);
    assert.deepEqual(sql("select value from settings where key = 'shortcut'"), [['Control+Shift+KeyK']]);
  });

  it('no page logged an unexpected console error', () => {
    assert.deepEqual(app.consoleErrors().filter((l) => !OFFLINE_UPDATE_CHECK.test(l) && !NO_FILE_MANAGER.test(l)), []);
  });
});
