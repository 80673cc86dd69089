// First paint of the dashboard (run on demand by scripts/bench.sh, not by the tests): the real
// program started on an empty store, from the start to its main window mapped and to the
// first frame that shows the page's layout (less than 97 % of the window in its background
// colour: a blank page is all background), read from the X server by firstpaint.c. Five
// starts, each on a fresh HOME; FIRSTPAINT_BEFORE_BIN alternates them with another build's
// program (an earlier one, for a figure from before a change). Prints the figures and the
// load average and where the frame of the last start was written; asserts nothing.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { homeEnv } from './harness.mjs';
import { paths } from './paths.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const STARTS = 5;
const SPAN_MS = 15000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const work = mkdtempSync(join(tmpdir(), 'quorvel-firstpaint-'));
const grabber = join(work, 'firstpaint');
execFileSync('cc', ['-O2', '-o', grabber, join(here, 'firstpaint.c'), '-lX11'], { stdio: 'inherit' });

async function start(program, picture) {
  const home = mkdtempSync(join(tmpdir(), 'quorvel-firstpaint-home-'));
  const env = { ...process.env, ...homeEnv(home), DBUS_SESSION_BUS_ADDRESS: 'disabled:', NO_AT_BRIDGE: '1', FIRSTPAINT_PPM: picture };
  const child = spawn(grabber, ['Quorvel', String(SPAN_MS), program], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const out = { mapped: NaN, layout: NaN, pid: 0 };
  createInterface({ input: child.stdout }).on('line', (l) => {
    const [what, a, b] = l.split(' ');
    if (what === 'pid') out.pid = Number(a);
    else if (what === 'mapped') out.mapped = Number(a);
    else if (what === 'frame' && Number.isNaN(out.layout) && Number(b) < 0.97) out.layout = Number(a);
  });
  await new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(out.pid, 'SIGTERM');
  } catch {
    // already gone
  }
  await sleep(1500);
  rmSync(home, { recursive: true, force: true });
  return out;
}

const median = (values) => {
  const s = values.filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)].toFixed(0) : 'none';
};

const builds = [['this build', join(paths().build, 'src/quorvel/quorvel')]];
if (process.env.FIRSTPAINT_BEFORE_BIN) builds.push(['the other build', process.env.FIRSTPAINT_BEFORE_BIN]);
const results = new Map(builds.map(([name]) => [name, []]));
console.log(`load average before: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
for (let i = 0; i < STARTS; i++)
  for (const [name, program] of i % 2 ? [...builds].reverse() : builds) results.get(name).push(await start(program, join(work, `${name.replace(/ /g, '-')}.ppm`)));
for (const [name, rows] of results) {
  console.log(`${name}: start -> main window mapped: median ${median(rows.map((r) => r.mapped))} ms; -> layout drawn: median ${median(rows.map((r) => r.layout))} ms (${rows.map((r) => `${r.mapped.toFixed(0)}/${r.layout.toFixed(0)}`).join(', ')})`);
}
console.log(`the first layout frames of the last starts: ${work}/*.ppm`);
console.log(`load average after: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
