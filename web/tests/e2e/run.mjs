// Browser tests against quorvel-testhost: checks the prerequisites, bundles the test harness
// from the page's own modules, then runs the test files with node's test runner.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const host = resolve(process.env.QUORVEL_TESTHOST ?? join(web, '../build/src/testhost/quorvel-testhost'));
const chromium = process.env.QUORVEL_CHROMIUM ?? '/usr/bin/chromium';

if (!existsSync(host)) {
  console.error(`test:e2e: quorvel-testhost not found at ${host}`);
  console.error('Build it first (bash scripts/build.sh), or point QUORVEL_TESTHOST at the binary.');
  process.exit(1);
}
if (!existsSync(chromium)) {
  console.error(`test:e2e: no Chromium at ${chromium} (apt-get install chromium, or set QUORVEL_CHROMIUM).`);
  process.exit(1);
}

const harness = mkdtempSync(join(tmpdir(), 'quorvel-e2e-harness-'));
let status = 1;
try {
  await build({
    configFile: false,
    logLevel: 'warn',
    root: web,
    build: {
      outDir: harness,
      emptyOutDir: true,
      lib: { entry: join(here, 'harness.ts'), formats: ['es'], fileName: () => 'harness.js' },
    },
  });
  const files = readdirSync(here)
    .filter((f) => f.endsWith('.test.mjs'))
    .map((f) => join(here, f));
  const run = spawnSync(process.execPath, ['--test', ...files], {
    stdio: 'inherit',
    env: { ...process.env, QUORVEL_TESTHOST: host, QUORVEL_CHROMIUM: chromium, QUORVEL_E2E_HARNESS: join(harness, 'harness.js') },
  });
  status = run.status ?? 1;
} finally {
  rmSync(harness, { recursive: true, force: true });
}
process.exit(status);
