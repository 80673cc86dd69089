// Resident memory of the real program while it downloads and verifies a 500 MiB update
// archive (under the 512 MiB cap) from a local HTTPS server: idle before the install, peak
// during it (the kernel's high-water mark, reset once idle), and the time it took. The archive
// is random bytes with a valid prehashed signature, so it verifies and is then refused as
// not unpackable. Prints figures only. Needs DISPLAY with a window manager, like the engine
// tests.
import { createHash, randomBytes } from 'node:crypto';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { programsIn, until, windowGeometry } from './desktopTools.mjs';
import { minisignSign, releaseComment, releaseJson } from './updateRelease.mjs';
import { updateRig } from './updateRig.mjs';

const MIB = 1 << 20;
const SIZE_MIB = Number(process.env.QUORVEL_BENCH_ARCHIVE_MIB ?? 500);
const OFFERED = '9.0.0';

const kib = (pid, field) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${field}:\\s+(\\d+)`))[1]);
const mib = (k) => (k / 1024).toFixed(1);

const work = mkdtempSync(join(tmpdir(), 'quorvel-bench-update-'));
const archive = join(work, 'big.bin');
const hash = createHash('blake2b512');
const fd = openSync(archive, 'w');
for (let i = 0; i < SIZE_MIB; ++i) {
  const block = randomBytes(MIB);
  hash.update(block);
  writeSync(fd, block);
}
closeSync(fd);

const rig = await updateRig();
const { server, keys, wrapped, tray } = rig;
server.set('/big.bin', { file: archive });
server.set('/updater.json', {
  body: releaseJson(OFFERED, server.url('/big.bin'), minisignSign({ digest: hash.digest() }, keys, releaseComment(OFFERED))),
  type: 'application/json',
});
const app = await rig.start();
try {
  const label = () => app.eval(() => document.querySelector('[data-testid="update"]')?.textContent.trim() ?? '');
  await tray.click(1);
  await until(() => windowGeometry('Quorvel Control'), 'the popover');
  await app.window('control');
  await app.waitFor('[data-testid="update"]');
  await app.click('[data-testid="update"]');
  await until(async () => (await label()) === `Update to v${OFFERED}`, 'the offer', 15000);
  await new Promise((r) => setTimeout(r, 2000));
  const [pid] = programsIn(wrapped.folder); // the program, not the wrapper that started it
  const idle = kib(pid, 'VmRSS');
  writeFileSync(`/proc/${pid}/clear_refs`, '5'); // the high-water mark starts again here
  const started = Date.now();
  let sampled = idle;
  const sampler = setInterval(() => {
    sampled = Math.max(sampled, kib(pid, 'VmRSS'));
  }, 50);
  await app.click('[data-testid="update"]');
  const outcome = await until(async () => {
    const text = await label();
    return !/^Downloading update…|^Restarting…|^Update to v/.test(text) && text;
  }, 'the end of the download and check', 600000);
  clearInterval(sampler);
  const peak = kib(pid, 'VmHWM');
  console.log(`archive ${SIZE_MIB} MiB, downloaded and verified in ${((Date.now() - started) / 1000).toFixed(1)} s; outcome: ${outcome}`);
  console.log(`program resident: idle ${mib(idle)} MiB, peak ${mib(peak)} MiB (sampled every 50 ms: ${mib(sampled)} MiB), peak above idle ${mib(peak - idle)} MiB`);
} finally {
  await app.quit();
  await rig.stop();
  rmSync(work, { recursive: true, force: true });
}
