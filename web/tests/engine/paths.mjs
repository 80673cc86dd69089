// Where the engine tests find the programs they drive: the build folder (QUORVEL_BUILD_DIR,
// default build/ of the repository) or one path per program.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

export function paths() {
  const build = resolve(repo, process.env.QUORVEL_BUILD_DIR ?? 'build');
  return {
    repo,
    build,
    program: process.env.QUORVEL_AUTOMATION_BIN ?? join(build, 'src/quorvel/quorvel-automation'),
    seed: process.env.QUORVEL_SEED_BIN ?? join(build, 'tools/engine/quorvel-seed'),
    focusClient: process.env.QUORVEL_FOCUS_CLIENT_BIN ?? join(build, 'tools/engine/quorvel-focus-client'),
    driver: process.env.QUORVEL_WEBDRIVER ?? 'WebKitWebDriver',
  };
}
