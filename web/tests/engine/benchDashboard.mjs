// Dashboard benchmark in the real program (run on demand by scripts/bench.sh, not a test):
// a store of 100,000 clips (500 of them ~2 MB images), then the time to the first cards (first
// start, a later start, and the dashboard hidden and shown again by a second start),
// a search keystroke over the listed rows (keys back to back, then at a typist's pace), a burst
// of 50 copies, and the memory (PSS) of the program and its web processes. Prints figures;
// asserts nothing.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { homeEnv, launch, seedStore, xclipSet } from './harness.mjs';
import { paths } from './paths.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
class MemoryOnly extends Error {}
const store = process.env.QUORVEL_BENCH_STORE ?? join(tmpdir(), 'quorvel-bench-store', 'quorvel.db');
if (!existsSync(store)) {
  mkdirSync(join(store, '..'), { recursive: true });
  execFileSync('python3', [join(paths().repo, 'scripts/bench_history.py'), join(store, '..'), '100000', '500'], { stdio: 'inherit' });
}

const home = mkdtempSync(join(tmpdir(), 'quorvel-bench-home-'));
const data = join(home, '.local/share/app.quorvel.desktop');
mkdirSync(data, { recursive: true, mode: 0o700 });
copyFileSync(store, join(data, 'quorvel.db'));
// The store's own open sequence (its indexes are built on the first open of a generated
// store) runs before the measured start, as it would have on the user's machine long ago.
seedStore(home);

/** MiB of a process's proportional set size: all of it, or one kind (`Pss_Anon`, `Pss_File`). */
function pss(pid, kind = 'Pss') {
  try {
    const m = new RegExp(`^${kind}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

function processTree(root) {
  const children = new Map();
  for (const e of readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = readFileSync(`/proc/${e}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push({ pid: Number(e), name });
    } catch {
      // gone
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const c of children.get(pid) ?? []) {
      out.push(c);
      walk(c.pid);
    }
  };
  walk(root);
  return out;
}

const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
const spread = (xs) => `median ${quantile(xs, 0.5).toFixed(1)}, p95 ${quantile(xs, 0.95).toFixed(1)}, max ${Math.max(...xs).toFixed(1)} ms`;
console.log(`load average at start: ${loadavg().map((l) => l.toFixed(1)).join(' ')} (${process.env.QUORVEL_BENCH_NOTE ?? 'shared machine'})`);
const app = await launch({ home, keepHome: true });

/** When the dashboard drew its first cards and its first list whole, from its page's navigation start. */
async function firstCards(what) {
  await app.window('main');
  const marks = ['quorvel-board-drawn', 'quorvel-board-complete'];
  await app.waitUntil((marks) => marks.every((m) => performance.getEntriesByName(m).length > 0), { timeout: 60000, what: 'the first cards', args: [marks] });
  const drawn = await app.eval(() => ({
    first: performance.getEntriesByName('quorvel-board-drawn')[0].startTime,
    whole: performance.getEntriesByName('quorvel-board-complete')[0].startTime,
    cards: document.querySelectorAll('.board .clip-card').length,
    listed: Number(document.querySelector('.space-chip[data-space="all"] .chip-count')?.textContent),
  }));
  console.log(`${what}: the frame with the first cards (those in view) ${drawn.first.toFixed(0)} ms after the page started, all ${drawn.cards} cards drawn ${drawn.whole.toFixed(0)} ms (${drawn.listed} rows listed; session and four pages: ${app.startupMs} ms)`);
}

/**
 * The daily road: the dashboard hidden (its close button) and shown again, either by a second
 * start of the program or by the program itself as the tray menu's "Open Dashboard" does (a
 * window show from a page), to the first frame drawn in the shown window.
 */
async function reopenTimes(rounds, how) {
  const times = [];
  const handOvers = [];
  for (let i = 0; i < rounds; i++) {
    await app.eval(() => {
      window.__shownAt = 0;
      document.addEventListener(
        'visibilitychange',
        () => requestAnimationFrame(() => setTimeout(() => (window.__shownAt = Date.now()), 0)),
        { once: true },
      );
      const close = { kind: 'invoke', id: 2 ** 31, cmd: 'plugin:window|close', args: {} };
      window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify(close));
    });
    await app.waitUntil(() => document.visibilityState === 'hidden', { what: 'the dashboard hidden' });
    await sleep(1000);
    let started;
    if (how === 'second start') {
      started = Date.now();
      const second = spawn(process.env.QUORVEL_AUTOMATION_BIN ?? paths().program, [], { env: { ...process.env, ...homeEnv(home) }, stdio: 'ignore' });
      await new Promise((resolve) => second.once('exit', resolve));
      handOvers.push(Date.now() - started);
    } else {
      started = await app.eval(() => {
        const show = { kind: 'invoke', id: 2 ** 31 + 1, cmd: 'plugin:window|show', args: { label: 'main' } };
        const at = Date.now();
        window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify(show));
        return at;
      });
    }
    await app.waitUntil(() => window.__shownAt > 0, { what: 'the dashboard shown again' });
    times.push((await app.eval(() => window.__shownAt)) - started);
  }
  return { times, handOvers };
}

try {
  await firstCards('first start (fresh store of the benchmark)');
  await app.eval(() => localStorage.setItem('quorvel.v2_dashboard_tour_completed', 'true'));
  if (await app.exists('.tour-card')) await app.keys('Escape');
  // A returning user's start: storage markers migrated and the tour done.
  await app.restart();
  await firstCards('later start');
  await sleep(1500);
  const reopened = await reopenTimes(7, 'second start');
  console.log(`dashboard hidden, second start -> shown and drawn: ${spread(reopened.times)}; the second start itself ran ${spread(reopened.handOvers)}`);
  const shownAgain = await reopenTimes(7, 'shown by the program');
  console.log(`dashboard hidden, shown by the program (the tray menu's Open Dashboard) -> drawn: ${spread(shownAgain.times)}`);
  await sleep(1000);

  // Memory with the four pages loaded and the list shown.
  const tree = [{ pid: app.pid, name: 'quorvel-automation' }, ...processTree(app.pid)];
  let total = 0;
  let anon = 0;
  for (const p of tree) {
    const mb = pss(p.pid);
    total += mb;
    anon += pss(p.pid, 'Pss_Anon');
    console.log(`  PSS ${p.name} (${p.pid}): ${mb.toFixed(1)} MiB (anonymous ${pss(p.pid, 'Pss_Anon').toFixed(1)}, files ${pss(p.pid, 'Pss_File').toFixed(1)})`);
  }
  // The files' share falls when other programs map the same libraries; the anonymous part is
  // the program's own.
  console.log(`memory: ${total.toFixed(1)} MiB PSS in ${tree.length} processes, ${anon.toFixed(1)} MiB of it anonymous`);
  // QUORVEL_BENCH_SMAPS=folder: each process's /proc/PID/smaps copied there (name.pid.smaps)
  // for a per-mapping breakdown (scripts/smaps_rank.py); QUORVEL_BENCH_MEMORY_ONLY=1 stops here.
  if (process.env.QUORVEL_BENCH_SMAPS) {
    mkdirSync(process.env.QUORVEL_BENCH_SMAPS, { recursive: true });
    for (const p of tree) {
      try {
        writeFileSync(join(process.env.QUORVEL_BENCH_SMAPS, `${p.name}.${p.pid}.smaps`), readFileSync(`/proc/${p.pid}/smaps`));
      } catch {
        // gone
      }
    }
  }
  if (process.env.QUORVEL_BENCH_MEMORY_ONLY) throw new MemoryOnly();

  // A keystroke of search over the listed rows: from the key-down to the next frame's start
  // (the page's work done), and to the task after that frame (its layout and paint done too);
  // with the elements the key added to the page.
  await app.eval(() => {
    window.__keyTimes = [];
    window.__keyDrawn = [];
    window.__keyAdded = [];
    const input = document.querySelector('.search input');
    let t0 = 0;
    let added = 0;
    const elements = (n) => (n.nodeType === 1 ? 1 + n.querySelectorAll('*').length : 0);
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) added += elements(n);
    }).observe(document.body, { childList: true, subtree: true });
    input.addEventListener('keydown', () => ((t0 = performance.now()), (added = 0)), true);
    input.addEventListener('input', () =>
      requestAnimationFrame(() => {
        window.__keyTimes.push(performance.now() - t0);
        setTimeout(() => {
          window.__keyDrawn.push(performance.now() - t0);
          window.__keyAdded.push(added);
        }, 0);
      }),
    );
  });
  // Back to back: each word in one sendKeys, so a key's time includes the frames still drawing
  // cards for the key before it. Then at a typist's pace: one key every TYPIST_MS.
  const TYPIST_MS = 150;
  for (const pace of [0, TYPIST_MS]) {
    await app.eval(() => ((window.__keyTimes = []), (window.__keyDrawn = []), (window.__keyAdded = [])));
    for (const word of ['bravo', 'charlie', 'image']) {
      if (pace === 0) await app.sendKeys('.search input', word);
      else for (const ch of word) await Promise.all([app.sendKeys('.search input', ch), sleep(pace)]);
      await sleep(300);
      for (let i = 0; i < word.length; i++) await Promise.all([app.keys('Backspace'), sleep(pace)]);
      await sleep(300);
    }
    const { keys, drawnKeys, added } = await app.eval(() => ({ keys: window.__keyTimes, drawnKeys: window.__keyDrawn, added: window.__keyAdded }));
    const how = pace === 0 ? 'keys back to back' : `a key every ${pace} ms`;
    console.log(`search keystroke to next frame (${how}): ${spread(keys)} (${keys.length} keys)`);
    console.log(`search keystroke to that frame drawn (${how}): ${spread(drawnKeys)}`);
    console.log(`elements added from a key-down to the end of its frame (${how}; cards staged for an earlier key included): median ${quantile(added, 0.5)}, max ${Math.max(...added)}`);
  }

  // Image cards drawn again: a search that shows every image card, cleared and typed again.
  const web = tree.find((p) => p.name.startsWith('WebKitWebProces'));
  const anonBefore = web ? pss(web.pid, 'Pss_Anon') : 0;
  const ownBefore = pss(app.pid, 'Pss_Anon');
  const shown = await app.eval(async () => {
    const input = document.querySelector('.search input');
    const set = (v) => {
      input.value = v;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const times = [];
    for (let round = 0; round < 6; round++) {
      set('');
      await frame();
      const t0 = performance.now();
      set('image');
      await frame();
      await Promise.all([...document.querySelectorAll('img.lazy-clip-image')].map((img) => img.decode().catch(() => {})));
      if (round > 0) times.push(performance.now() - t0); // the first round fetches the pictures
    }
    set('');
    await frame();
    return { times };
  });
  await sleep(1500);
  const anonAfter = web ? pss(web.pid, 'Pss_Anon') : 0;
  const ownAfter = pss(app.pid, 'Pss_Anon');
  console.log(`image cards drawn again (search "image"): ${spread(shown.times)} to shown and decoded; web process anonymous memory ${anonBefore.toFixed(1)} -> ${anonAfter.toFixed(1)} MiB, the program's ${ownBefore.toFixed(1)} -> ${ownAfter.toFixed(1)} MiB`);

  // A burst of 50 copies: list loads and long frames from its start to 1.5 s after it.
  await app.eval(() => {
    window.__loads = 0;
    window.__maxGap = 0;
    window.__longGaps = 0;
    const handler = window.webkit.messageHandlers.quorvel;
    const send = handler.postMessage.bind(handler);
    handler.postMessage = (m) => {
      if (typeof m === 'string' && m.includes('"cmd":"get_clips"')) window.__loads++;
      return send(m);
    };
    let last = performance.now();
    const loop = (t) => {
      window.__maxGap = Math.max(window.__maxGap, t - last);
      if (t - last > 50) window.__longGaps++;
      last = t;
      window.__frames = requestAnimationFrame(loop);
    };
    window.__frames = requestAnimationFrame(loop);
  });
  // A burst: one copy per watcher poll (100 ms), closer together than the reload debounce.
  const started = Date.now();
  for (let i = 0; i < 50; i++) {
    xclipSet(`burst copy ${i} ${Date.now()}`);
    await sleep(Math.max(0, started + (i + 1) * 100 - Date.now()));
  }
  const copiedIn = Date.now() - started;
  await sleep(1500);
  const burst = await app.eval(() => {
    cancelAnimationFrame(window.__frames);
    return { loads: window.__loads, maxGap: window.__maxGap, longGaps: window.__longGaps };
  });
  console.log(
    `burst of 50 copies in ${copiedIn} ms (${(copiedIn / 49).toFixed(0)} ms apart): ${burst.loads} list load(s), longest frame gap ${burst.maxGap.toFixed(1)} ms, ${burst.longGaps} gap(s) over 50 ms`,
  );
} catch (e) {
  if (!(e instanceof MemoryOnly)) throw e;
} finally {
  await app.quit();
  rmSync(home, { recursive: true, force: true });
}
