// Starts quorvel-testhost with a fresh data folder on a free port, and speaks its control
// channel (JSON lines on standard input and output).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

/** `options.data`: an existing data folder to start on (a restart); it is kept by stop(). */
export async function startTestHost(binary, options = {}) {
  const data = options.data ?? mkdtempSync(join(tmpdir(), 'quorvel-e2e-data-'));
  const ownsData = options.data === undefined;
  // The host binds a free port itself and names it when ready: a port picked here could be
  // taken by another process before the host binds it.
  const child = spawn(binary, ['--data', data, '--serve', '0'], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: 'disabled:', NO_AT_BRIDGE: '1' },
  });
  const stderr = [];
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
  child.stderr.on('data', (chunk) => stderr.push(chunk.toString()));

  const waiting = new Map();
  let nextId = 1;
  let markReady;
  let port = 0;
  let token = '';
  const ready = new Promise((resolve, reject) => {
    markReady = resolve;
    child.once('exit', (code) => reject(new Error(`quorvel-testhost ended (${code}): ${stderr.join('')}`)));
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message.ready) {
      port = message.port;
      token = message.token;
      markReady();
    }
    const waiter = waiting.get(message.id);
    if (waiter) {
      waiting.delete(message.id);
      waiter(message);
    }
  });
  const limit = setTimeout(() => child.kill(), 20000);
  await ready;
  clearTimeout(limit);

  return {
    base: `http://127.0.0.1:${port}`,
    port,
    /** The address of the page at `path`, with the run's token that its bridge needs. */
    page: (path) => `http://127.0.0.1:${port}${path}?token=${token}`,
    /** Settles with the exit status (or signal) once the host has ended. */
    ended,
    /** The host's data folder (the store; `Downloads` for saved images). */
    data,
    /** Sends one control request and answers the host's reply line. */
    control(request) {
      const id = nextId++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ ...request, id })}\n`);
      });
    },
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.stdin.end();
        const force = setTimeout(() => child.kill('SIGKILL'), 5000);
        await ended;
        clearTimeout(force);
      }
      if (ownsData) rmSync(data, { recursive: true, force: true });
    },
  };
}

/** Polls `check` every 40 ms until it answers a truthy value (returned); throws after `timeout` ms. */
export async function waitFor(check, what, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 40));
  }
}

/**
 * Control requests that must succeed, on the host `currentHost()` answers: `control(request)`
 * and `invoke(cmd, args)` from the main window (its value).
 */
export function checkedControls(currentHost) {
  const control = async (request) => {
    const answer = await currentHost().control(request);
    assert.equal(answer.ok, true, `${JSON.stringify(request).slice(0, 200)} -> ${JSON.stringify(answer)}`);
    return answer;
  };
  const invoke = async (cmd, args = {}) => (await control({ op: 'invoke', window: 'main', cmd, args })).value;
  return { control, invoke };
}
