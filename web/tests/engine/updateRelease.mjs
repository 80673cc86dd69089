// A local release server for the update tests: a throw-away certificate, a minisign key
// pair made here, signed archives, and an HTTPS server that serves the release description
// and the archive in slow chunks (so the progress shows).
import { spawnSync } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { createReadStream, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:https';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function run(cmd, args, cwd) {
  const r = spawnSync(cmd, args, { cwd, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr}`);
}

/** A minisign key pair: `publicKey` is the base64 of the public-key file (the build's form). */
export function minisignKeys() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const file = `untrusted comment: minisign public key ${keyId.toString('hex').toUpperCase()}\n${Buffer.concat([
    Buffer.from('Ed'),
    keyId,
    raw,
  ]).toString('base64')}\n`;
  return { keyId, privateKey, publicKey: Buffer.from(file).toString('base64') };
}

/** The trusted comment of a release, as scripts/release.sh signs it. */
export const releaseComment = (version) => `quorvel ${version} linux-x86_64`;

/**
 * The base64 of a minisign signature file of `data` (a Buffer, or {digest}: the BLAKE2b-512
 * of a file too large to hold), prehashed unless `legacy`.
 */
export function minisignSign(data, keys, trusted, { legacy = false } = {}) {
  if (trusted === undefined) throw new Error('minisignSign: give the trusted comment (releaseComment(version))');
  const message = legacy ? data : data.digest ?? createHash('blake2b512').update(data).digest();
  const signature = sign(null, message, keys.privateKey);
  const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), keys.privateKey);
  const text =
    'untrusted comment: signature from minisign secret key\n' +
    `${Buffer.concat([Buffer.from(legacy ? 'Ed' : 'ED'), keys.keyId, signature]).toString('base64')}\n` +
    `trusted comment: ${trusted}\n${global.toString('base64')}\n`;
  return Buffer.from(text).toString('base64');
}

/**
 * A gzip tar holding one folder `name` with the given files ({path: Buffer|string, mode?},
 * or {link: target} for a symbolic link), in name order.
 */
export function tarGz(name, files) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvel-release-'));
  try {
    run('mkdir', ['-p', join(dir, name)]);
    for (const [path, content] of Object.entries(files)) {
      if (typeof content === 'object' && !Buffer.isBuffer(content) && content.link !== undefined) {
        symlinkSync(content.link, join(dir, name, path));
        continue;
      }
      const body = typeof content === 'object' && content.body !== undefined ? content.body : content;
      writeFileSync(join(dir, name, path), body, { mode: content.mode ?? 0o644 });
    }
    run('tar', ['--sort=name', '-czf', 'release.tar.gz', name], dir);
    return readFileSync(join(dir, 'release.tar.gz'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The release archive of a bundle: the program file at `programPath`, the bundle marker and a VERSION. */
export function bundleArchive(programPath, version) {
  return tarGz('Quorvel', {
    'quorvel-automation': { body: readFileSync(programPath), mode: 0o755 },
    '.quorvel-bundle': '',
    VERSION: version,
  });
}

/** A certificate for 127.0.0.1 and the given host names: {cert, key, certFile, dir}. */
export function localCertificate(hosts = []) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvel-tls-'));
  const keyFile = join(dir, 'key.pem');
  const certFile = join(dir, 'cert.pem');
  const names = ['IP:127.0.0.1', ...hosts.map((h) => `DNS:${h}`)].join(',');
  run('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', keyFile, '-out', certFile, '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', `subjectAltName=${names}`,
  ]);
  return { dir, certFile, cert: readFileSync(certFile), key: readFileSync(keyFile) };
}

/**
 * Serves `routes` (path -> {body, type, headers?, chunks?, delayMs?} or {file}) over HTTPS on 127.0.0.1.
 * Answers {url(path), set(path, route), requests, close()}.
 */
export async function releaseServer(tls, routes = {}) {
  const table = new Map(Object.entries(routes));
  const requests = [];
  const server = createServer({ cert: tls.cert, key: tls.key }, (req, res) => {
    requests.push(req.url);
    const route = table.get(req.url.split('?')[0]);
    if (!route) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    if (route.file) {
      // Streamed from disk: a large archive is never held here.
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': statSync(route.file).size, connection: 'close' });
      createReadStream(route.file).pipe(res);
      return;
    }
    const body = Buffer.isBuffer(route.body) ? route.body : Buffer.from(route.body);
    res.writeHead(200, {
      ...route.headers,
      'content-type': route.type ?? 'application/octet-stream',
      'content-length': body.length,
      connection: 'close',
    });
    const chunks = route.chunks ?? 1;
    const size = Math.ceil(body.length / chunks);
    let i = 0;
    const next = () => {
      if (i >= body.length) return res.end();
      res.write(body.subarray(i, i + size));
      i += size;
      setTimeout(next, route.delayMs ?? 0);
    };
    next();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    requests,
    url: (path) => `https://127.0.0.1:${port}${path}`,
    set: (path, route) => table.set(path, route),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** The release description naming one Linux archive. */
export function releaseJson(version, url, signature, notes = 'Local test release') {
  return JSON.stringify({
    version,
    notes,
    pub_date: new Date().toISOString(),
    platforms: { 'linux-x86_64': { url, signature } },
  });
}

/**
 * An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests for `host`:443 to the local
 * `server` (so it answers for that host) and refuses every other request.
 * Answers {url, tunnels (the CONNECT targets asked for), close()}.
 */
export async function siteProxy(server, host) {
  const tunnels = [];
  const open = new Set();
  const proxy = createHttpServer((req, res) => res.writeHead(403).end());
  proxy.on('connect', (req, client, head) => {
    tunnels.push(req.url);
    open.add(client);
    client.on('close', () => open.delete(client));
    if (req.url !== `${host}:443`) {
      client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const upstream = connect(server.port, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${proxy.address().port}`,
    tunnels,
    close: () => new Promise((resolve) => {
      for (const socket of open) socket.destroy();
      proxy.close(resolve);
    }),
  };
}
