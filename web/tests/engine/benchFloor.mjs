// What this engine costs on this machine for the smallest page work, as a floor for the page
// figures: a key press to the next frame with almost nothing changed, with one text changed,
// and with 48 card-sized blocks created; and a near-empty page of the front end loaded.
// Prints figures; asserts nothing.
import { loadavg } from 'node:os';
import { launch } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function stats(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
  return `median ${at(0.5).toFixed(1)}, p95 ${at(0.95).toFixed(1)}, min ${s[0].toFixed(1)}, max ${s[s.length - 1].toFixed(1)} ms (n=${s.length})`;
}

console.log(`load average at start: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const app = await launch({ clips: [{ content: 'one clip' }] });
try {
  await app.window('main');
  await app.eval(() => localStorage.setItem('quorvel.v2_dashboard_tour_completed', 'true'));
  await sleep(1500);
  if (await app.exists('.tour-card')) await app.keys('Escape');
  for (const kind of ['nothing', 'one text', '48 blocks']) {
    await app.eval((kind) => {
      document.getElementById('floor')?.remove();
      const box = document.createElement('div');
      box.id = 'floor';
      box.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#fff;overflow:hidden';
      const input = document.createElement('input');
      const out = document.createElement('div');
      box.append(input, out);
      document.body.append(box);
      window.__floor = [];
      let t0 = 0;
      input.addEventListener('keydown', (e) => {
        e.stopPropagation();
        t0 = performance.now();
      });
      input.addEventListener('input', (e) => {
        e.stopPropagation();
        if (kind === 'one text') out.textContent = input.value;
        if (kind === '48 blocks') {
          const cards = [];
          for (let i = 0; i < 48; i++) {
            const card = document.createElement('div');
            card.style.cssText = 'display:inline-block;width:180px;height:120px;margin:6px;border:1px solid #ccc;border-radius:8px;vertical-align:top';
            for (let j = 0; j < 8; j++) {
              const line = document.createElement('div');
              const a = document.createElement('span');
              a.textContent = `${input.value} line ${i}.${j}`;
              const b = document.createElement('b');
              b.textContent = 'x';
              line.append(a, b, document.createTextNode(' tail'));
              card.append(line);
            }
            cards.push(card);
          }
          out.replaceChildren(...cards);
        }
        requestAnimationFrame(() => {
          const frame = performance.now() - t0;
          setTimeout(() => window.__floor.push([frame, performance.now() - t0]), 0);
        });
      });
      input.focus();
    }, kind);
    for (let i = 0; i < 40; i++) {
      await app.keys(String.fromCharCode(97 + (i % 26)));
      await sleep(120);
    }
    const got = await app.eval(() => window.__floor);
    console.log(`key press -> next frame, ${kind}: ${stats(got.map((g) => g[0]))}; -> that frame drawn: ${stats(got.map((g) => g[1]))}`);
  }
  // A near-empty page of the front end (the page for an unknown route), loaded in the shown window.
  const loads = [];
  for (let i = 0; i < 8; i++) {
    await app.navigate(`/no-such-page?${i}`);
    await sleep(300);
    const t = await app.eval(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const paint = performance.getEntriesByType('paint').map((p) => `${p.name} ${p.startTime.toFixed(0)}`);
      return { dom: nav?.domContentLoadedEventEnd ?? -1, load: nav?.loadEventEnd ?? -1, paint };
    });
    loads.push(t);
  }
  console.log(`near-empty page: DOMContentLoaded ${stats(loads.map((l) => l.dom))}; load ${stats(loads.map((l) => l.load))}; paint entries ${JSON.stringify(loads[0].paint)}`);
  console.log(`load average at end: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
} finally {
  await app.quit();
}
