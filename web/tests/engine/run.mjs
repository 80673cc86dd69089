// Engine tests: the pages in the real program (quorvel-automation under WebKitWebDriver) on
// the current DISPLAY, which needs a window manager (openbox). Checks the prerequisites, then
// runs web/tests/engine/*.test.mjs one file at a time. Arguments: parts of file names to run
// only those (node tests/engine/run.mjs gallery).
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { paths } from './paths.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const p = paths();
const problems = [];
const have = (cmd) => spawnSync('sh', ['-c', `command -v ${cmd}`], { stdio: 'ignore' }).status === 0;

if (!process.env.DISPLAY) problems.push('DISPLAY is not set: run under an X server (scripts/test.sh starts Xvfb and openbox).');
if (!have(p.driver)) problems.push(`${p.driver} not found: apt-get install webkit2gtk-driver (scripts/setup.sh installs it).`);
for (const [what, file] of [
  ['quorvel-automation', p.program],
  ['quorvel-seed', p.seed],
  ['quorvel-focus-client', p.focusClient],
]) {
  if (!existsSync(file)) problems.push(`${what} not found at ${file}: configure with -DQUORVEL_AUTOMATION=ON and build (or set QUORVEL_BUILD_DIR).`);
}
for (const tool of ['xclip', 'xdotool', 'xprop', 'xwininfo', 'import', 'Xvfb', 'openbox', 'xcompmgr', 'cc']) if (!have(tool)) problems.push(`${tool} not found (scripts/setup.sh installs it).`);
if (process.env.DISPLAY && have('xprop')) {
  try {
    execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { stdio: ['ignore', 'pipe', 'ignore'], timeout: 5000 })
      .toString()
      .match(/window id/) || problems.push(`no window manager on ${process.env.DISPLAY}: start openbox first.`);
  } catch {
    problems.push(`cannot reach the X server on ${process.env.DISPLAY}.`);
  }
}
if (problems.length) {
  for (const m of problems) console.error(`test:engine: ${m}`);
  process.exit(1);
}

const filters = process.argv.slice(2);
const files = readdirSync(here)
  .filter((f) => f.endsWith('.test.mjs'))
  .filter((f) => filters.length === 0 || filters.some((x) => f.includes(x)))
  .sort();
let failed = 0;
for (const f of files) {
  const started = Date.now();
  const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', join(here, f)], { stdio: 'inherit', env: process.env });
  const ok = run.status === 0;
  if (!ok) failed++;
  console.log(`[engine] ${f}: ${ok ? 'passed' : 'FAILED'} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}
console.log(`[engine] ${files.length - failed} of ${files.length} files passed`);
process.exit(failed ? 1 : 0);
