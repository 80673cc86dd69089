// Popup benchmark in the real program (run on demand by scripts/bench.sh, not by the tests):
// 100,000 clips in the store, 500 of them 2 MB images. From the X key press to the popup's
// first rows rendered with the search focused and to that frame drawn, over 30 opens pressed
// through a long-running XTest client (the press time is taken just before it reaches the X
// server), with every third open pressed by xdotool instead (its own start included, as
// earlier figures were), and search keystrokes over the 2,000 listed rows to the next frame.
// Then what one open costs (popupCost.mjs): CPU of the program and its web process and the
// frames drawn, over 30 opens. POPUP_BENCH_BINARY runs it all on another build's
// quorvel-automation (an earlier one, for a figure from before a change).
// Prints the figures and the load average; asserts nothing.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { focusClient, launch, seedStore, xkey } from './harness.mjs';
import { startKeyPresser } from './keyPresser.mjs';
import { reportOpenCost } from './popupCost.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const CLIPS = Number(process.env.POPUP_BENCH_CLIPS ?? 100000);
const IMAGES = Number(process.env.POPUP_BENCH_IMAGES ?? 500);
const OPENS = 45;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function stats(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, min ${s[0].toFixed(1)}, max ${s[s.length - 1].toFixed(1)} (n=${s.length})`;
}

const home = mkdtempSync(join(tmpdir(), 'quorvel-popup-bench-'));
let app;
let presser;
try {
  seedStore(home, { clips: [{ content: 'first' }] });
  const dbPath = join(home, '.local/share/app.quorvel.desktop/quorvel.db');
  const t = Date.now();
  console.log(execFileSync('python3', [join(here, 'seedPopupBench.py'), dbPath, String(CLIPS - 1), String(IMAGES)]).toString().trim(), `(${Date.now() - t} ms to write)`);
  app = await launch({ home, binary: process.env.POPUP_BENCH_BINARY || undefined });
  const client = await focusClient();
  presser = startKeyPresser();
  await app.window('popup');
  await sleep(1500);

  const figures = () => ({ script: [], ready: [], painted: [], clips: [] });
  const byPress = { xtest: figures(), xdotool: figures() };
  console.log(`load average before the opens: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  for (let i = 0; i < OPENS + 2; i++) {
    await client.focus?.();
    await app.eval(() => performance.clearMarks());
    const via = i % 3 === 2 ? 'xdotool' : 'xtest';
    let pressed;
    if (via === 'xtest') pressed = await presser.press('ctrl+shift+b');
    else {
      pressed = Date.now();
      xkey('ctrl+shift+b');
    }
    await app.waitUntil(() => performance.getEntriesByName('quorvel-popup-painted').length > 0, { what: 'the popup drawn', timeout: 20000 });
    await app.waitUntil(() => performance.getEntriesByName('quorvel-popup-clips').length > 0, { what: 'the list answered', timeout: 20000 });
    const marks = await app.eval(() => {
      const at = (n) => performance.timeOrigin + performance.getEntriesByName(n)[0].startTime;
      return { open: at('quorvel-popup-open'), ready: at('quorvel-popup-ready'), painted: at('quorvel-popup-painted'), clips: at('quorvel-popup-clips'), rows: document.querySelectorAll('.clip-row').length, focused: document.activeElement?.matches('.search input') ?? false };
    });
    if (i >= 2) {
      const rows = byPress[via];
      rows.script.push(marks.open - pressed);
      rows.ready.push(marks.ready - pressed);
      rows.painted.push(marks.painted - pressed);
      rows.clips.push(marks.clips - pressed);
    }
    if (i === 2) console.log(`rows drawn when measured ${marks.rows} (the page fills in over the next frames), search focused ${marks.focused}`);
    await sleep(600);
    xkey('Escape');
    await app.waitUntil(() => !document.querySelector('.popup-shell.shown'), { what: 'the popup closed' });
    await sleep(400);
  }
  for (const [via, rows] of Object.entries(byPress)) {
    console.log(`pressed by ${via === 'xtest' ? 'the XTest client (from the press sent)' : 'xdotool (its start included)'}:`);
    console.log(`  X key press -> open hook in the page (native show + script delivery): ${stats(rows.script)}`);
    console.log(`  X key press -> first rows rendered, search focused:                ${stats(rows.ready)}`);
    console.log(`  X key press -> that frame drawn:                                   ${stats(rows.painted)}`);
    console.log(`  X key press -> fresh get_clips answer applied:                     ${stats(rows.clips)}`);
  }

  // One keystroke of search over the listed rows, to the next frame.
  xkey('ctrl+shift+b');
  await app.waitUntil(() => performance.getEntriesByName('quorvel-popup-ready').length > 0, { timeout: 20000 });
  await sleep(800);
  const keystrokes = await app.eval(async () => {
    const input = document.querySelector('.search input');
    const out = { frame: [], drawn: [] };
    for (const text of ['l', 'lo', 'lor', 'lore', 'lorem', 'lorem ', 'lorem i', '', 'x', 'xq', '', '9', '99', '']) {
      // The next frame's callbacks, then the task after that frame's layout and paint. Asked
      // for before the keystroke, so they run ahead of the page's own next-frame steps (the
      // rows it draws in the frames after the first).
      let frame = 0;
      const drawn = new Promise((r) =>
        requestAnimationFrame(() => {
          frame = performance.now();
          setTimeout(() => r(performance.now()), 0);
        }),
      );
      const t0 = performance.now();
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      const end = await drawn;
      out.frame.push(frame - t0);
      out.drawn.push(end - t0);
      await new Promise((r) => setTimeout(r, 300));
    }
    return out;
  });
  console.log(`search keystroke over the listed rows -> next frame:        ${stats(keystrokes.frame)}`);
  console.log(`search keystroke over the listed rows -> that frame drawn:  ${stats(keystrokes.drawn)}`);
  xkey('Escape');
  await app.waitUntil(() => !document.querySelector('.popup-shell.shown'), { what: 'the popup closed' });
  await sleep(400);
  console.log(`load average before the measured opens: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  await reportOpenCost({ app, client, presser, xkey, opens: 30 });
  console.log(`load average after: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  client.close();
} finally {
  presser?.close();
  await app?.stop();
  rmSync(home, { recursive: true, force: true });
}
