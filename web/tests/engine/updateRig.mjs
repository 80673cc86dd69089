// What the update tests of the real program share: a tray host (so the popover opens), a
// local HTTPS release server with its certificate, a minisign key pair, and a copy of the
// program in a folder the updater may replace, started through its wrapper.
import { rmSync } from 'node:fs';
import { dirname } from 'node:path';
import { launch } from './harness.mjs';
import { paths } from './paths.mjs';
import { programsIn, trayHost, wrappedProgram } from './desktopTools.mjs';
import { localCertificate, minisignKeys, releaseServer } from './updateRelease.mjs';

export async function updateRig() {
  const tray = await trayHost(1700, 0);
  const tls = localCertificate();
  const keys = minisignKeys();
  const wrapped = wrappedProgram(paths().program);
  const server = await releaseServer(tls);
  return {
    tray,
    tls,
    keys,
    wrapped,
    server,
    /** The program from the replaceable folder, its updater pointed at the server. */
    start(options = {}) {
      process.env.QUORVEL_AUTOMATION_BIN = wrapped.wrapper;
      return launch({
        ...options,
        env: {
          QUORVEL_TEST_UPDATE_ENDPOINT: server.url('/updater.json'),
          QUORVEL_TEST_UPDATE_CA: tls.certFile,
          QUORVEL_TEST_UPDATE_PUBKEY: keys.publicKey,
          ...options.env,
        },
      });
    },
    async stop() {
      delete process.env.QUORVEL_AUTOMATION_BIN;
      tray.stop();
      await server.close();
      for (const pid of programsIn(wrapped.folder)) process.kill(pid, 'SIGKILL');
      rmSync(tls.dir, { recursive: true, force: true });
      rmSync(dirname(wrapped.folder), { recursive: true, force: true });
    },
  };
}
