// What a page keeps in its local storage outlives the program's end: a theme, a space and a
// sticker changed in the dashboard just before SIGTERM are all there after the restart.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch } from './harness.mjs';

const ROUNDS = Number(process.env.QUORVEL_EXIT_ROUNDS ?? 50);
let app;

before(async () => {
  app = await launch({ clips: [{ content: 'a card with a sticker' }] });
});
after(async () => {
  await app?.quit();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// SIGTERM; once the program has ended, whatever is left of its engine processes is killed
// with it (as a session's end does): what the pages stored must be written by then.
async function terminate(pid) {
  process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 200; i++) {
    try {
      process.kill(pid, 0);
    } catch {
      return;
    }
    await sleep(25);
  }
  throw new Error(`the program ${pid} did not end within 5 s of SIGTERM`);
}

test(`changes made just before SIGTERM are kept (${ROUNDS} rounds)`, async () => {
  const lost = [];
  for (let round = 0; round < ROUNDS; round++) {
    const want = {
      'quorvel.theme': round % 2 ? 'light' : 'dark',
      'quorvel.customCategories': JSON.stringify([{ id: `custom-${1000 + round}`, label: `Space ${round}`, dot: '#3b82f6' }]),
      'quorvel.customClipStickers': JSON.stringify({ 1: round % 2 ? '⭐' : '🔥' }),
    };
    await app.window('main');
    await app.eval((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      return true;
    }, want);
    await terminate(app.pid);
    await app.restart();
    await app.window('main');
    const got = await app.eval((keys) => Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])), Object.keys(want));
    for (const [k, v] of Object.entries(want)) if (got[k] !== v) lost.push(`round ${round}: ${k} is ${got[k]}`);
  }
  assert.deepEqual(lost, []);
});
