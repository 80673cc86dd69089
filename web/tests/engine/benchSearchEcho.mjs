// Dashboard search echo in the real program (run on demand by scripts/bench.sh, not a test):
// 30 keys pressed 30 ms apart by an XTest client into the search field, from each press to
// the frame that draws the field holding that key's text; with 2,000 clips listed and with 20
// clips, in one run. Prints median and p95; asserts nothing.
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, seedStore } from './harness.mjs';
import { startKeyPresser } from './keyPresser.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const KEYS = 'the quick brown fox jumps over'.replaceAll(' ', 'x').slice(0, 30);
const WORDS = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india', 'juliet'];

function clips(n) {
  return Array.from({ length: n }, (_, i) => ({
    content: `${WORDS[i % WORDS.length]} ${i}: ${WORDS[(i * 7) % WORDS.length]} notes with a few more words, ${'text '.repeat(i % 40)}`.trim(),
    category: i % 5 === 0 ? 'code' : 'text',
  }));
}

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${v[v.length - 1].toFixed(1)} ms (${v.length} keys)`;
}

/** Presses the keys 30 ms apart; answers press-to-drawn-echo times in ms. */
async function typeAndMeasure(app, presser) {
  await app.eval(() => {
    const input = document.querySelector('.search input');
    input.value = '';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.focus();
    // For each length of the field's text, the start of the first frame after it was typed.
    window.__echo = {};
    input.addEventListener('input', () => {
      const n = input.value.length;
      requestAnimationFrame((t) => (window.__echo[n] ??= performance.timeOrigin + t));
    });
  });
  await sleep(500);
  const pressed = [];
  for (const ch of KEYS) {
    pressed.push(await presser.press(ch));
    await sleep(30);
  }
  await app.waitUntil((n) => window.__echo[n] !== undefined, { args: [KEYS.length], timeout: 20000, what: 'every key drawn' });
  const echo = await app.eval(() => window.__echo);
  return pressed.map((t, i) => echo[i + 1] - t);
}

const figures = {};
for (const count of [2000, 20]) {
  const home = mkdtempSync(join(tmpdir(), 'quorvel-echo-home-'));
  seedStore(home, { clips: clips(count) });
  const app = await launch({ home });
  const presser = startKeyPresser();
  try {
    await app.window('main');
    await app.eval(() => localStorage.setItem('quorvel.v2_dashboard_tour_completed', 'true'));
    await app.navigate('/');
    await app.waitUntil((n) => document.querySelector('.shown-count')?.textContent.startsWith(String(n)), { args: [count], timeout: 30000, what: `${count} clips listed` });
    await sleep(1000);
    await typeAndMeasure(app, presser); // warm-up
    figures[count] = await typeAndMeasure(app, presser);
  } finally {
    presser.close();
    await app.quit();
    rmSync(home, { recursive: true, force: true });
  }
}
console.log(`load average: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
for (const [count, values] of Object.entries(figures).sort((a, b) => b[0] - a[0])) console.log(`search echo, ${count} clips listed: ${stats(values)}`);
