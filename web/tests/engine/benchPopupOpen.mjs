// What one popup open costs, two builds side by side (run on demand, asserts nothing): each
// round starts every program given in turn on a fresh store seeded the same way (200 clips, 4
// of them images, unless POPUP_OPEN_CLIPS / POPUP_OPEN_IMAGES say otherwise) and measures 30
// opens with popupCost.mjs: CPU of the program and its web process from /proc, frames the X
// server reports drawn. Prints the load average around each run and a table of medians.
//   node benchPopupOpen.mjs [--rounds N] LABEL=PATH/quorvel-automation [LABEL=PATH ...]
// With no program given it measures the build folder's own.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { focusClient, launch, seedStore, xkey } from './harness.mjs';
import { startKeyPresser } from './keyPresser.mjs';
import { paths } from './paths.mjs';
import { reportOpenCost } from './popupCost.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const CLIPS = Number(process.env.POPUP_OPEN_CLIPS ?? 200);
const IMAGES = Number(process.env.POPUP_OPEN_IMAGES ?? 4);
const OPENS = Number(process.env.POPUP_OPEN_OPENS ?? 30);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor((s.length - 1) / 2)];
};

const args = process.argv.slice(2);
let rounds = 2;
const programs = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--rounds') rounds = Number(args[++i]);
  else {
    const at = args[i].indexOf('=');
    programs.push(at > 0 ? { label: args[i].slice(0, at), binary: args[i].slice(at + 1) } : { label: args[i], binary: args[i] });
  }
}
if (programs.length === 0) programs.push({ label: 'build', binary: paths().program });

async function measure(binary) {
  const home = mkdtempSync(join(tmpdir(), 'quorvel-popup-open-'));
  let app;
  let presser;
  let client;
  try {
    seedStore(home, { clips: [{ content: 'first' }] });
    const dbPath = join(home, '.local/share/app.quorvel.desktop/quorvel.db');
    execFileSync('python3', [join(here, 'seedPopupBench.py'), dbPath, String(CLIPS - 1), String(IMAGES)]);
    app = await launch({ home, binary, env: JSON.parse(process.env.POPUP_OPEN_ENV ?? '{}') });
    client = await focusClient();
    presser = startKeyPresser();
    await app.window('popup');
    await sleep(1500);
    const before = load();
    const rows = await reportOpenCost({ app, client, presser, xkey, opens: OPENS });
    return { rows, before, after: load() };
  } finally {
    client?.close();
    presser?.close();
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

const table = [];
for (let round = 1; round <= rounds; round++) {
  for (const { label, binary } of programs) {
    console.log(`== round ${round}, ${label} (${binary}), ${CLIPS} clips, ${IMAGES} images`);
    const { rows, before, after } = await measure(binary);
    table.push({
      round,
      label,
      cpu: median(rows.map((r) => r.programMs + r.webMs)),
      program: median(rows.map((r) => r.programMs)),
      web: median(rows.map((r) => r.webMs)),
      frames: median(rows.map((r) => r.frames)),
      last: median(rows.map((r) => r.lastFrameMs)),
      before,
      after,
    });
  }
}
console.log('\n| round | build | CPU per open (program + web) | program | web | frames | last frame after press | load before | load after |');
console.log('|---|---|---|---|---|---|---|---|---|');
for (const r of table) {
  console.log(`| ${r.round} | ${r.label} | ${r.cpu.toFixed(0)} ms | ${r.program.toFixed(0)} | ${r.web.toFixed(0)} | ${r.frames} | ${r.last.toFixed(0)} ms | ${r.before} | ${r.after} |`);
}
