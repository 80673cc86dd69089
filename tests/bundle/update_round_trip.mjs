// The self-updater end to end on installed bundles: build version N with the update host set
// to a local HTTPS server, install it into a temporary prefix, rebuild as N+1, make the
// release with scripts/release.sh, serve it, start the installed program on the current
// display (openbox running), click the control popover's update item (check, then install),
// and check that the same process now runs N+1 from the same prefix.
//   DISPLAY=:N node tests/bundle/update_round_trip.mjs   (BUILD_DIR: default build-release)
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:https';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { trayHost, windowGeometry } from '../../web/tests/engine/desktopTools.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const build = resolve(root, process.env.BUILD_DIR ?? 'build-release');
const [OLD, NEW] = ['3.0.0', '3.0.1'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: 'utf8', cwd: root, ...opts });
const log = (text) => console.log(`[round-trip] ${text}`);

async function until(what, fn, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(200);
  }
}

const work = mkdtempSync(join(tmpdir(), 'quorvel-round-trip-'));
const prefix = join(work, 'prefix');
const releaseDir = join(work, 'release');
const children = [];
const output = [];
try {
  // Throw-away TLS certificate for 127.0.0.1 and a release key, both outside the repository.
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', join(work, 'key.pem'), '-out', join(work, 'cert.pem')],
  { stdio: 'pipe' });
  run('minisign', ['-G', '-W', '-f', '-p', join(work, 'release.pub'), '-s', join(work, 'release.key')], { stdio: 'pipe' });
  const pubkey = readFileSync(join(work, 'release.pub')).toString('base64');

  const requests = [];
  const server = createServer({ key: readFileSync(join(work, 'key.pem')), cert: readFileSync(join(work, 'cert.pem')) },
    (req, res) => {
      requests.push(req.url);
      const name = decodeURIComponent(new URL(req.url, 'https://x').pathname).replace(/^\/+/, '');
      let body;
      try {
        if (name.includes('/') || name.startsWith('.')) throw new Error('refused');
        body = readFileSync(join(releaseDir, name));
      } catch {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Length': body.length }).end(body);
    });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  const base = `https://127.0.0.1:${port}`;

  const configure = (version) =>
    run('cmake', ['-S', '.', '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DQUORVEL_AUTOMATION=OFF',
      `-DQUORVEL_VERSION=${version}`, `-DQUORVEL_UPDATE_HOST=127.0.0.1:${port}`,
      `-DQUORVEL_UPDATE_CA=${join(work, 'cert.pem')}`, `-DQUORVEL_UPDATE_PUBKEY=${pubkey}`], { stdio: 'pipe' });
  const jobs = String(Math.min(8, Math.max(2, Number(run('nproc', []).trim()))));
  log(`building ${OLD} in ${build}`);
  configure(OLD);
  run('cmake', ['--build', build, '--target', 'quorvel', '-j', jobs], { stdio: 'inherit' });
  run('cmake', ['--install', build, '--prefix', prefix], { stdio: 'pipe' });
  const program = join(prefix, 'opt/quorvel/quorvel');

  log(`building ${NEW}`);
  configure(NEW);
  const rebuilt = run('cmake', ['--build', build, '--target', 'quorvel', '-j', jobs, '--', '-v']);
  const compiled = [...rebuilt.matchAll(/-c (\S+\.cpp)/g)].map((m) => m[1].replace(`${root}/`, ''));
  log(`recompiled for ${NEW}: ${compiled.join(' ') || '(nothing)'}`);
  const others = compiled.filter((f) => !f.startsWith('config/') && !f.includes('/generated/config/'));
  if (others.length) throw new Error(`a version change recompiled more than the configuration: ${others.join(' ')}`);
  run('bash', ['scripts/release.sh', '--build', build, '--key', join(work, 'release.key'), '--url', base,
    '--out', releaseDir, '--notes', 'Round trip'], { stdio: 'inherit' });
  const offered = JSON.parse(readFileSync(join(releaseDir, 'updater.json'), 'utf8'));
  if (offered.version !== NEW) throw new Error(`release describes ${offered.version}`);

  // The installed program, on a fresh HOME, docked in a tray host.
  const tray = await trayHost(1700, 0);
  children.push({ kill: () => tray.stop() });
  const home = join(work, 'home');
  mkdirSync(home);
  const env = { ...process.env, HOME: home };
  for (const k of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) delete env[k];
  const app = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(app);
  for (const s of [app.stdout, app.stderr]) s.on('data', (d) => output.push(String(d)));
  const before = statSync(program).ino;
  await tray.icon(30000);
  await sleep(1500);  // the pages load

  // Check, then install: a real click on the update item, the row above "Quit Quorvel" at the
  // popover's foot.
  const pressUpdate = async () => {
    let box = windowGeometry('Quorvel Control');
    for (let tries = 0; !box && tries < 8; tries++) {
      await tray.click();
      box = await until('the control popover', () => windowGeometry('Quorvel Control'), 3000).catch(() => null);
    }
    if (!box) throw new Error('the tray click opens no control popover');
    await sleep(800);
    run('xdotool', ['mousemove', String(box.x + 90), String(box.y + box.height - 59), 'click', '1']);
  };
  await pressUpdate();
  await until('the release description fetched', () => requests.includes('/updater.json'), 20000);
  const archive = new URL(offered.platforms['linux-x86_64'].url).pathname;
  for (let attempt = 0; attempt < 3 && !requests.includes(archive); attempt++) {
    await sleep(2000);
    await pressUpdate();
  }
  await until('the archive downloaded', () => requests.includes(archive), 20000);

  // The same process runs the new program from the same place.
  const exe = `/proc/${app.pid}/exe`;
  await until('the program restarted from the new bundle', () => {
    try {
      return statSync(exe).ino !== before && statSync(exe).ino === statSync(program).ino;
    } catch {
      return false;
    }
  }, 20000);
  if (app.exitCode !== null) throw new Error(`the program ended (${app.exitCode})`);
  // Releases carry the program stripped, as the install makes it.
  const stripped = join(work, 'quorvel-stripped');
  run('strip', ['-o', stripped, join(build, 'src/quorvel/quorvel')]);
  if (!readFileSync(program).equals(readFileSync(stripped)))
    throw new Error(`${program} is not the ${NEW} build`);
  if (statSync(join(prefix, 'opt/quorvel/.quorvel-bundle')).size === 0) throw new Error('bundle marker lost');
  await tray.icon(30000);
  await sleep(2000);
  if (app.exitCode !== null) throw new Error(`the restarted program ended (${app.exitCode})`);
  log(`ok: ${OLD} installed ${NEW} from ${base} and restarted as ${NEW} in ${dirname(program)}`);
  server.close();
} catch (error) {
  console.error(`[round-trip] FAILED: ${error.message}`);
  process.exitCode = 1;
} finally {
  for (const c of children.reverse()) {
    try {
      c.kill('SIGTERM');
    } catch {}
  }
  await sleep(300);
  if (process.exitCode) console.error(`--- program output\n${output.join('').slice(-4000)}`);
  rmSync(work, { recursive: true, force: true });
  process.exit(process.exitCode ?? 0);
}
