// Key press to popup benchmark in the real program (run by scripts/bench.sh, not by the tests):
// from a real key press to the frame that shows the popup with its list and the search
// focused (the page's `quorvel-popup-painted` mark), 30 opens after 2 unmeasured ones.
//   node benchKeyToPopup.mjs x11   DISPLAY with a window manager: xdotool presses the program's
//                                  own global shortcut, Control+Shift+B.
//   node benchKeyToPopup.mjs sway  WAYLAND_DISPLAY and SWAYSOCK of a sway whose Control+Shift+B
//                                  binding writes a line to BENCH_PRESS_FIFO; each line runs
//                                  `quorvel --toggle-popup` here (sway runs as another user).
//                                  BENCH_FOCUS_TITLE: a window focused before each press.
// The press time is taken just before the key tool starts, so its start is included on both.
// Prints a human line and a `road=... median_ms=... p95_ms=...` line; asserts nothing.
import { execFileSync, spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { homeEnv, launch, seedStore, xkey } from './harness.mjs';
import { paths } from './paths.mjs';

const road = process.argv[2];
const OPENS = 30;
const WARM = 2;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}

function press(combo) {
  if (road === 'x11') {
    xkey(combo === 'popup' ? 'ctrl+shift+b' : 'Escape');
  } else {
    const keys = combo === 'popup' ? ['-M', 'ctrl', '-M', 'shift', 'b', '-m', 'shift', '-m', 'ctrl'] : ['-k', 'Escape'];
    execFileSync('wtype', keys, { stdio: 'inherit', timeout: 10000 });
  }
}

function focusOther() {
  const title = process.env.BENCH_FOCUS_TITLE;
  if (road !== 'sway' || !title) return;
  execFileSync('swaymsg', ['-s', process.env.SWAYSOCK, `[title="${title}"] focus`], { stdio: 'ignore', timeout: 10000 });
}

if (road !== 'x11' && road !== 'sway') {
  console.error('usage: benchKeyToPopup.mjs x11|sway');
  process.exit(2);
}
if (road === 'x11') delete process.env.WAYLAND_DISPLAY;
const clips = Array.from({ length: 40 }, (_, i) => ({ content: `bench clip ${i + 1}` }));
let app;
let relay;
try {
  app = await launch({ clips });
  if (road === 'sway') {
    // The binding's line runs the command line of the program, in the program's environment.
    relay = spawn(
      'bash',
      ['-c', 'while :; do if read -r _ <"$BENCH_PRESS_FIFO"; then "$QV_BIN" --toggle-popup >/dev/null 2>&1; fi; done'],
      { env: { ...process.env, ...homeEnv(app.home), DBUS_SESSION_BUS_ADDRESS: 'disabled:', NO_AT_BRIDGE: '1', QV_BIN: paths().program }, stdio: 'ignore' },
    );
  }
  await app.window('popup');
  await sleep(1500);
  const opened = [];
  const painted = [];
  let rows = 0;
  console.log(`load average before the opens: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  for (let i = 0; i < OPENS + WARM; i++) {
    focusOther();
    await sleep(300);
    await app.eval(() => performance.clearMarks('quorvel-popup-painted'));
    const pressed = Date.now();
    press('popup');
    await app.waitUntil(() => performance.getEntriesByName('quorvel-popup-painted').length > 0, { what: 'the popup drawn', timeout: 20000 });
    const mark = await app.eval(() => {
      const at = (n) => performance.timeOrigin + performance.getEntriesByName(n)[0].startTime;
      return { open: at('quorvel-popup-open'), painted: at('quorvel-popup-painted'), rows: document.querySelectorAll('.clip-row').length };
    });
    if (i >= WARM) {
      opened.push(mark.open - pressed);
      painted.push(mark.painted - pressed);
    }
    rows = mark.rows;
    await sleep(500);
    press('close');
    await app.waitUntil(() => !document.querySelector('.popup-shell.shown'), { what: 'the popup closed', timeout: 10000 });
    await sleep(300);
  }
  const figures = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const f = { median: quantile(sorted, 0.5), p95: quantile(sorted, 0.95), n: sorted.length };
    f.text = `median ${f.median.toFixed(1)} ms, p95 ${f.p95.toFixed(1)} ms, min ${sorted[0].toFixed(1)}, max ${sorted[sorted.length - 1].toFixed(1)} (n=${f.n})`;
    return f;
  };
  const drawn = figures(painted);
  console.log(`${road}: key press -> open hook in the page:                ${figures(opened).text}`);
  console.log(`${road}: key press -> popup drawn with its list (${rows} rows): ${drawn.text}`);
  console.log(`load average after: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`road=${road} n=${drawn.n} median_ms=${drawn.median.toFixed(1)} p95_ms=${drawn.p95.toFixed(1)}`);
} finally {
  relay?.kill('SIGKILL');
  await app?.stop();
}
