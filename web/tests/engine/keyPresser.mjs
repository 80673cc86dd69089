// A long-running XTest client for benchmarks (keypresser.c): press(chord) resolves to the
// wall-clock time in ms (the clock of a page's performance.timeOrigin) just before the press
// reached the X server, so a figure does not include the start of a helper program.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export function startKeyPresser() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvel-keypresser-'));
  const binary = join(dir, 'keypresser');
  execFileSync('cc', ['-O1', '-o', binary, join(here, 'keypresser.c'), '-lXtst', '-lX11'], { stdio: 'inherit' });
  // No inherited stdout/stderr: a child holding the runner's streams keeps it from ending.
  const child = spawn(binary, [], { stdio: ['pipe', 'pipe', 'ignore'] });
  const waiting = [];
  let buffer = '';
  let ended = null;
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    for (let at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n')) {
      const line = buffer.slice(0, at);
      buffer = buffer.slice(at + 1);
      waiting.shift()?.(line);
    }
  });
  child.on('exit', (code, signal) => {
    ended = new Error(`keypresser ended (${signal ?? code})`);
    for (const answer of waiting.splice(0)) answer(null);
  });
  return {
    press(chord) {
      if (ended) return Promise.reject(ended);
      return new Promise((resolve, reject) => {
        waiting.push((line) => {
          if (line === null) reject(ended);
          else if (!/^\d+(\.\d+)?$/.test(line)) reject(new Error(`keypresser: ${line}`));
          else resolve(Number(line));
        });
        child.stdin.write(`${chord}\n`);
      });
    },
    close() {
      child.stdin.end();
      child.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
