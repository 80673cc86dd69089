// Drives the real program's pages: quorvel-automation under WebKitWebDriver on the current
// DISPLAY, with a private HOME, optionally on a prepared store. See docs/engine-tests.md.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { paths } from './paths.mjs';
import { keyActions, request, TimeLimit, WebDriverError } from './webdriver.mjs';

import { xkey } from './xtools.mjs';
export { focusClient, xclipGet, xclipSet, xclipSetImage, xclipTargets, xkey, xtype } from './xtools.mjs';

// Limits hold on a loaded machine (several times slower than a quiet one); every wait ends as
// soon as its condition holds.
const SESSION_LIMIT = 60000;
const COMMAND_LIMIT = 30000;
const WAIT_LIMIT = 30000;
const IDENTIFIER = 'app.quorvel.desktop';
const CONSOLE_ERROR = /CONSOLE (?:[A-Z]+ )*ERROR/;

/** Offline (no DNS, as in CI), the dashboard's own update check fails and logs this line. */
export const OFFLINE_UPDATE_CHECK = /Failed to check for updates: TypeError: Load failed/;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The environment of a program living in `home` (XDG folders inside it). */
export function homeEnv(home) {
  const runtime = join(home, '.runtime');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local/state'),
    XDG_RUNTIME_DIR: runtime,
    TMPDIR: join(home, 'tmp'),
  };
}

/** A clip's `created_at` for the moment `ms` (milliseconds since the epoch): "YYYY-MM-DD HH:MM:SS" UTC. */
export const storedAt = (ms) => new Date(ms).toISOString().slice(0, 19).replace('T', ' ');

/**
 * Writes clips and settings into the store in `home` with the store's own code
 * (tools/engine/seed_store.cpp); the program must not be running. Answers the new clip ids.
 * A clip: { content, category?, pinned?, saved?, created_at? ("YYYY-MM-DD HH:MM:SS" UTC),
 * expires_at? (Unix seconds) }; settings: { key: "value" }.
 */
export function seedStore(home, { clips = [], settings = {} } = {}) {
  mkdirSync(join(home, 'tmp'), { recursive: true });
  const out = execFileSync(paths().seed, [], {
    input: JSON.stringify({ clips, settings }),
    env: { ...process.env, ...homeEnv(home) },
    timeout: 30000,
  });
  return JSON.parse(out.toString()).ids;
}

// Programs still running when the test process ends are killed with their driver.
const live = new Set();
process.on('exit', () => {
  for (const app of live) app.kill();
});

class App {
  constructor(options) {
    this.options = options;
    this.ownsHome = options.home === undefined;
    this.home = options.home ?? mkdtempSync(join(tmpdir(), 'quorvel-engine-'));
    this.dbPath = join(this.home, '.local/share', IDENTIFIER, 'quorvel.db');
    this.output = [];
    this.handles = new Map(); // label -> WebDriver handle
    this.current = null;
  }

  async start() {
    const env = { ...process.env, ...homeEnv(this.home), DBUS_SESSION_BUS_ADDRESS: 'disabled:', NO_AT_BRIDGE: '1', ...this.options.env };
    mkdirSync(env.TMPDIR, { recursive: true });
    this.port = await freePort();
    const started = Date.now();
    this.driver = spawn(paths().driver, [`--port=${this.port}`, '--host=127.0.0.1'], {
      env,
      detached: true, // its own process group: the program and its web processes with it
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    live.add(this);
    this.driverExited = new Promise((resolve) => this.driver.once('exit', resolve));
    let partial = '';
    const collect = (chunk) => {
      const lines = (partial + chunk.toString()).split('\n');
      partial = lines.pop();
      this.output.push(...lines);
      if (process.env.QUORVEL_ENGINE_VERBOSE) for (const l of lines) process.stderr.write(`[app] ${l}\n`);
    };
    this.driver.stdout.on('data', collect);
    this.driver.stderr.on('data', collect);
    try {
      await this.waitForDriver();
      const caps = {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: this.options.binary ?? paths().program, args: ['--automation', ...(this.options.args ?? [])] },
          },
        },
      };
      const session = await request(this.port, 'POST', '/session', caps, { timeout: SESSION_LIMIT });
      this.session = session.sessionId;
      this.pid = this.findProgram();
      await this.mapWindows();
      for (const label of this.handles.keys()) {
        await this.window(label);
        await this.waitUntil('document.readyState === "complete"', { what: `the ${label} page to load` });
      }
      this.startupMs = Date.now() - started;
      await this.window('main');
    } catch (e) {
      this.kill();
      throw new Error(`${e.message}\nprogram output:\n${this.output.slice(-40).join('\n')}`);
    }
    return this;
  }

  async waitForDriver() {
    const until = Date.now() + WAIT_LIMIT;
    for (;;) {
      try {
        const status = await request(this.port, 'GET', '/status', undefined, { timeout: 2000 });
        if (status?.ready) return;
      } catch (e) {
        if (Date.now() > until) throw new Error(`WebKitWebDriver did not start: ${e.message}`);
      }
      if (this.driver.exitCode !== null) throw new Error('WebKitWebDriver ended at start');
      await sleep(50);
    }
  }

  findProgram() {
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (ppid === this.driver.pid) return Number(entry);
      } catch {
        // gone meanwhile
      }
    }
    return undefined;
  }

  cmd(method, path, body, timeout = COMMAND_LIMIT) {
    return request(this.port, method, `/session/${this.session}${path}`, body, { timeout });
  }

  /** Learns which WebDriver handle shows which window (each page knows its label). */
  async mapWindows() {
    const handles = await this.cmd('GET', '/window/handles');
    this.handles.clear();
    for (const h of handles) {
      await this.cmd('POST', '/window', { handle: h });
      const label = await this.waitUntil('{ label: window.__quorvelWindow ?? null }', { what: 'the page of a window' });
      if (label.label) this.handles.set(label.label, h);
    }
    this.current = null;
  }

  /** The labels of the windows that exist now. */
  async windows() {
    await this.mapWindows();
    return [...this.handles.keys()];
  }

  /** Makes window `label` (main, popup, control, settings, notch) the target of commands. */
  async window(label) {
    if (this.current === label) return this;
    if (!this.handles.has(label)) await this.mapWindows();
    const handle = this.handles.get(label);
    if (!handle) throw new Error(`no window labelled "${label}" (windows: ${[...this.handles.keys()].join(', ')})`);
    await this.cmd('POST', '/window', { handle });
    this.current = label;
    return this;
  }

  /** Runs `js` in the current page: a function (called with `args`) or an expression. */
  eval(js, ...args) {
    const script = typeof js === 'function' ? `return (${js}).apply(null, arguments);` : `return (${js});`;
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  /** Polls `js` (as eval) until it answers a truthy value, which it returns. */
  async waitUntil(js, { timeout = WAIT_LIMIT, what, args = [] } = {}) {
    const until = Date.now() + timeout;
    for (;;) {
      let value;
      try {
        value = await this.eval(js, ...args);
      } catch (e) {
        // A page that reloads meanwhile (the first start's storage migration) drops the call.
        if (!/no such frame|unload/.test(e.message) || Date.now() > until) throw e;
      }
      if (value) return value;
      if (Date.now() > until) throw new Error(`timed out after ${timeout} ms waiting for ${what ?? js} in ${this.current}`);
      await sleep(50);
    }
  }

  /** Waits until no finite CSS animation or transition of the current page is running. */
  async settle({ timeout = WAIT_LIMIT } = {}) {
    await this.waitUntil(
      () =>
        document
          .getAnimations()
          .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity),
      { timeout, what: 'animations to end' },
    );
  }

  /** Waits until an element matches `css` (and is shown, unless `visible: false`); answers its id. */
  async waitFor(css, { timeout = WAIT_LIMIT, visible = true } = {}) {
    const until = Date.now() + timeout;
    for (;;) {
      try {
        const found = await this.cmd('POST', '/element', { using: 'css selector', value: css });
        const id = Object.values(found)[0];
        if (!visible || (await this.cmd('GET', `/element/${id}/displayed`))) return id;
      } catch (e) {
        if (!(e instanceof WebDriverError) || !/no such element|stale element/.test(e.message)) throw e;
      }
      if (Date.now() > until) throw new Error(`timed out after ${timeout} ms waiting for "${css}" in ${this.current}`);
      await sleep(50);
    }
  }

  /** Whether an element matches `css` now. */
  async exists(css) {
    return this.eval((s) => document.querySelector(s) !== null, css);
  }

  /** A real pointer click in the middle of the element. */
  async click(css, options) {
    const id = await this.waitFor(css, options);
    await this.cmd('POST', `/element/${id}/click`, {});
  }

  /** Focuses the element and types `text` into it with real key presses. */
  async sendKeys(css, text, options) {
    const id = await this.waitFor(css, options);
    await this.cmd('POST', `/element/${id}/value`, { text });
  }

  /** Real key presses at the focused element: chords like "Control+Shift+b", "Escape", "Tab". */
  async keys(chords) {
    const actions = keyActions(Array.isArray(chords) ? chords : [chords]);
    await this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.cmd('DELETE', '/actions');
  }

  /** The rendered text of the element. */
  async text(css, options) {
    const id = await this.waitFor(css, options);
    return this.cmd('GET', `/element/${id}/text`);
  }

  /** The number of program output lines so far: pass it to consoleErrors to see only later ones. */
  consoleMark() {
    return this.output.length;
  }

  /** Console errors and content-security-policy refusals logged by any page (after `since`). */
  consoleErrors(since = 0) {
    return this.output.slice(since).filter((l) => CONSOLE_ERROR.test(l));
  }

  /** Everything the program wrote so far (its own lines and the pages' console). */
  log() {
    return this.output.join('\n');
  }

  /** PNG of the window's page, written to `file` when given; shown windows only. */
  async screenshot(label, file) {
    await this.window(label);
    const shown = await this.eval('document.visibilityState === "visible"');
    if (!shown) throw new Error(`window ${label} is not shown: its screenshot would never answer`);
    const png = Buffer.from(await this.cmd('GET', '/screenshot', undefined, 15000), 'base64');
    if (file) writeFileSync(file, png);
    return png;
  }

  /** Loads `path` of the front end ("/gallery/index.html?theme=dark") in the current window. */
  async navigate(path) {
    await this.cmd('POST', '/url', { url: new URL(path, 'quorvel://localhost/').href });
  }

  /** Ends the program and starts it again on the same HOME (and store). */
  async restart(options = {}) {
    await this.stop();
    if (options.clips || options.settings) seedStore(this.home, options);
    this.output = [];
    this.handles.clear();
    this.current = null;
    return this.start();
  }

  /** Ends the session (the program exits), the driver, and removes a HOME made by launch. */
  async quit() {
    await this.stop();
    if (this.ownsHome && !this.options.keepHome) rmSync(this.home, { recursive: true, force: true });
  }

  async stop() {
    if (this.session) {
      try {
        await this.cmd('DELETE', '', undefined, 10000);
      } catch {
        // killed below
      }
      this.session = undefined;
    }
    if (this.driver && this.driver.exitCode === null) {
      this.driver.kill('SIGTERM');
      await Promise.race([this.driverExited, sleep(5000)]);
    }
    this.kill();
    await this.waitProgramGone();
  }

  async waitProgramGone() {
    if (!this.pid) return;
    for (let i = 0; i < 100; i++) {
      try {
        process.kill(this.pid, 0);
      } catch {
        return;
      }
      await sleep(50);
    }
  }

  /** Kills the driver's process group (the program and its web processes) at once. */
  kill() {
    live.delete(this);
    if (!this.driver) return;
    try {
      process.kill(-this.driver.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    if (this.pid) {
      try {
        process.kill(this.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }
}

/**
 * Starts quorvel-automation on a fresh HOME (or `home`), after writing `clips` and
 * `settings` into its store when given, and waits until every window's page has loaded.
 * `env`: more environment for the program; `args`: more program arguments; `binary`: another
 * copy of quorvel-automation to start; `keepHome`: quit() leaves the HOME it made.
 */
export async function launch(options = {}) {
  const app = new App(options);
  if (options.clips || options.settings) seedStore(app.home, options);
  try {
    return await app.start();
  } catch (e) {
    if (app.ownsHome && !options.keepHome) rmSync(app.home, { recursive: true, force: true });
    throw e;
  }
}

export { TimeLimit, WebDriverError };

/** Opens the popup with its shortcut (Control+Shift+B), closing it first when it is shown, and
 *  waits for its rows to be revealed. */
export async function openPopupByShortcut(app) {
  await app.window('popup');
  if (await app.exists('.popup-shell.shown')) {
    xkey('Escape');
    await app.waitUntil(() => !document.querySelector('.popup-shell.shown'));
    await sleep(300);
  }
  xkey('ctrl+shift+b');
  await app.waitFor('.popup-shell.revealed .clip-row');
  await app.settle();
}
