// The real program on the current X display for the popup's tests and benchmark: a fresh
// HOME, clips seeded through the X clipboard, X key presses, the popup window's state.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { paths } from './paths.mjs';

const DEFAULT_BIN = join(paths().build, 'src/quorvel/quorvel');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function popupProgram({ bin = process.env.QUORVEL_BIN ?? DEFAULT_BIN, home, env = {} } = {}) {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY');
  const root = mkdtempSync(join(tmpdir(), 'quorvel-popup-'));
  const HOME = home ?? join(root, 'home');
  execFileSync('mkdir', ['-p', HOME]);
  const dataDir = join(HOME, '.local/share/app.quorvel.desktop');
  const helpers = [];
  let log = '';
  const base = { ...process.env };
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) delete base[key];
  const child = spawn(bin, [], {
    env: {
      ...base,
      HOME,
      DBUS_SESSION_BUS_ADDRESS: 'disabled:',
      NO_AT_BRIDGE: '1',
      QUORVEL_STARTUP_TIMING: '1',
      QUORVEL_WEB_CONSOLE: '1',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (d) => (log += d));
  child.stderr.on('data', (d) => (log += d));
  const exited = new Promise((r) => child.once('exit', r));

  const xdo = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  const tryXdo = (...args) => {
    try {
      return xdo(...args);
    } catch {
      return '';
    }
  };
  const visible = (title) => tryXdo('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0] || '';

  // The limit holds on a loaded machine; the wait ends as soon as the check passes.
  async function until(check, what, timeout = 30000) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}\n--- program log\n${log.slice(-3000)}`);
      await sleep(20);
    }
  }

  const sql = (query) =>
    execFileSync(
      'python3',
      ['-c', 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); print("\\n".join("|".join(map(str,r)) for r in c.execute(sys.argv[2])))', join(dataDir, 'quorvel.db'), query],
      { encoding: 'utf8' },
    ).trim();

  let owner = null;
  function xclipSet(text) {
    const next = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    next.stdin.end(text);
    if (owner) owner.kill();
    owner = next;
  }
  const xclipGet = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });

  await until(() => log.includes('setup done') || child.exitCode !== null, 'setup');
  if (child.exitCode !== null) throw new Error(`quorvel ended at start:\n${log}`);

  const app = {
    log: () => log,
    dataDir,
    xdo,
    visible,
    sql,
    sleep,
    until,
    xclipSet,
    xclipGet,
    clientId: '',
    clipCount: () => Number(sql('select count(*) from clips')),
    /** Copies each text in another client and waits until the store holds it. */
    async seed(texts) {
      await sleep(300);
      for (const text of texts) {
        const before = app.clipCount();
        xclipSet(text);
        await until(() => app.clipCount() > before, `capture of ${text.slice(0, 30)}`);
      }
    },
    /** A small X client that holds the keyboard focus between opens. */
    async focusClient() {
      if (!app.clientId) {
        const xev = spawn('xev', ['-name', 'quorvel-focus-client', '-geometry', '300x200+40+40'], { stdio: 'ignore' });
        helpers.push(xev);
        app.clientId = await until(() => visible('quorvel-focus-client'), 'focus client');
      }
      tryXdo('windowactivate', '--sync', app.clientId);
    },
    async press(keys) {
      xdo('key', '--clearmodifiers', keys);
      await sleep(30);
    },
    /** The popup window once it is mapped: id and geometry. */
    async popupShown() {
      const id = await until(() => visible('Quorvel Popup'), 'the popup shown');
      const g = Object.fromEntries(
        xdo('getwindowgeometry', '--shell', id)
          .split('\n')
          .map((l) => l.split('='))
          .map(([k, v]) => [k.toLowerCase(), Number(v)]),
      );
      return { id, ...g };
    },
    popupHidden: () => until(() => !visible('Quorvel Popup'), 'the popup hidden'),
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await Promise.race([exited, sleep(5000)]);
        if (child.exitCode === null) child.kill('SIGKILL');
      }
      owner?.kill();
      for (const h of helpers) h.kill();
      rmSync(root, { recursive: true, force: true });
    },
  };
  return app;
}
