import { describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), emit: vi.fn() }));

const {
  directDownloadUrl,
  fetchUpdateInfo,
  installUpdate,
  isNewerVersion,
  MANIFEST_MAX_BYTES,
  NOTES_MAX_CHARS,
  openWhatsNew,
  platformKey,
  SITE,
  siteAddresses,
} = await import('../../lib/updateCheck');

describe('isNewerVersion', () => {
  it.each([
    ['2.2.0', '2.10', true],
    ['2.2.0', '2.2', false],
    ['2.2.0', '2.2.0.1', true],
    ['2.2.0', '2.2.0', false],
    ['2.2.0', '2.1.9', false],
    ['2.2.0', '3', true],
    ['2.2.0', '2.3.0-beta', true],
    ['2.2.0', '2.2.1-beta', false],
    ['2.2.0', 'garbage', false],
    ['2.2.0', '..', false],
    ['garbage', '0.0.1', true],
    ['2.2.0', '10.0.0', true],
  ])('%s -> %s: %s', (current, remote, newer) => {
    expect(isNewerVersion(current, remote)).toBe(newer);
  });
});

const answer = (body: unknown, init: ResponseInit = {}) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status: 200, ...init });

async function check(body: unknown, init?: ResponseInit) {
  const fetch = vi.fn(async () => answer(body, init));
  const info = await fetchUpdateInfo({ fetch: fetch as never, readVersion: async () => '2.2.0' });
  return { info, fetch };
}

describe('fetchUpdateInfo', () => {
  it('asks the site manifest without caching', async () => {
    const { fetch } = await check({ version: '2.3.0' });
    expect(fetch).toHaveBeenCalledWith(SITE.manifest, expect.objectContaining({ cache: 'no-store' }));
    expect(SITE.manifest).toBe(`${__QUORVEL_SITE_URL__}/updater.json`);
  });

  it.each([
    ['not OK', { version: '9.0.0' }, { status: 404 }],
    ['an older version', { version: '2.1.0' }, undefined],
    ['the same version', { version: '2.2.0' }, undefined],
    ['an empty version', { version: '' }, undefined],
    ['a numeric version', { version: 3 }, undefined],
    ['a version object', { version: { major: 3 } }, undefined],
    ['a huge version', { version: `9${'.1'.repeat(100)}` }, undefined],
    ['an array', [{ version: '3.0.0' }], undefined],
    ['null', null, undefined],
  ])('gives nothing for %s', async (_name, body, init) => {
    expect((await check(body, init)).info).toBeNull();
  });

  it('takes text notes and the downloads object, keeping only https addresses', async () => {
    const { info } = await check({
      version: '2.3.0',
      notes: 'Faster search',
      downloads: {
        'linux-x86_64': 'https://quorvel.app/d/linux.tar.gz',
        'windows-x86_64': 'http://quorvel.app/d/win.exe',
        'darwin-aarch64': 'javascript:alert(1)',
        default: 42,
        __proto__: 'https://evil.example/',
      },
    });
    expect(info!.version).toBe('2.3.0');
    expect(info!.notes).toBe('Faster search');
    expect({ ...info!.downloads }).toEqual({ 'linux-x86_64': 'https://quorvel.app/d/linux.tar.gz' });
  });

  it('builds downloads from platform urls when there is no downloads object', async () => {
    const { info } = await check({
      version: '2.3.0',
      notes: ['not', 'text'],
      platforms: {
        'linux-x86_64': { url: 'https://cdn.example/q.tar.gz', signature: 'x' },
        'darwin-aarch64': { signature: 'x' },
        'windows-x86_64': 'https://cdn.example/w.zip',
      },
    });
    expect(info!.notes).toBeNull();
    expect({ ...info!.downloads }).toEqual({ 'linux-x86_64': 'https://cdn.example/q.tar.gz' });
  });

  it.each([
    ['platforms without urls', { platforms: { 'linux-x86_64': { signature: 'x' } } }],
    ['platforms with only file: and data: urls', { platforms: { a: { url: 'file:///etc/passwd' }, b: { url: 'data:,x' } } }],
    ['a downloads array', { downloads: ['https://x.example/'] }],
    ['neither', {}],
  ])('gives no downloads for %s', async (_name, extra) => {
    expect((await check({ version: '2.3.0', ...extra })).info!.downloads).toBeNull();
  });

  it('cuts huge notes', async () => {
    const { info } = await check({ version: '2.3.0', notes: 'x'.repeat(100_000) });
    expect(info!.notes!.length).toBe(NOTES_MAX_CHARS);
    expect(info!.notes!.endsWith('…')).toBe(true);
  });

  it('lets parse, size and network failures reach the caller', async () => {
    await expect(check('{not json')).rejects.toThrow();
    await expect(check(`{"version":"3.0.0","notes":"${'x'.repeat(MANIFEST_MAX_BYTES)}"}`)).rejects.toThrow(
      'update manifest too large',
    );
    const offline = vi.fn(async () => {
      throw new TypeError('Load failed');
    });
    await expect(fetchUpdateInfo({ fetch: offline as never, readVersion: async () => '2.2.0' })).rejects.toThrow(
      'Load failed',
    );
  });

  it('gives up on a manifest that never answers', async () => {
    const hang = vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<Response>((_r, reject) => init.signal!.addEventListener('abort', () => reject(init.signal!.reason))),
    );
    await expect(fetchUpdateInfo({ fetch: hang as never, readVersion: async () => '2.2.0', timeoutMs: 5 })).rejects.toThrow(
      'update check timed out',
    );
  });
});

describe('platforms and download addresses', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows-x86_64'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'darwin-aarch64'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15', 'linux-x86_64'],
  ])('%s is %s', (ua, key) => expect(platformKey(ua)).toBe(key));

  const site = siteAddresses('https://site.example');
  const info = (downloads: Record<string, string> | null) => ({ version: '3.0.0', notes: null, downloads });

  it.each([
    [{ 'linux-x86_64': 'https://a.example/l', default: 'https://a.example/d' }, 'https://a.example/l'],
    [{ 'windows-x86_64': 'https://a.example/w', default: 'https://a.example/d' }, 'https://a.example/d'],
    [{ 'windows-x86_64': 'https://a.example/w' }, 'https://site.example/download/linux-x86_64'],
    [null, 'https://site.example/download/linux-x86_64'],
  ])('from %j opens %s', (downloads, url) => {
    expect(directDownloadUrl(info(downloads), 'linux-x86_64', site)).toBe(url);
  });
});

describe('installUpdate', () => {
  const offer = { version: '3.0.0', notes: null, downloads: { 'linux-x86_64': 'https://a.example/l' } };

  it('installs through the native updater and opens nothing on success', async () => {
    const invoke = vi.fn().mockResolvedValue(null);
    const openUrl = vi.fn();
    expect(await installUpdate(offer, { invoke, openUrl, platform: 'linux-x86_64' })).toBeNull();
    expect(invoke).toHaveBeenCalledWith('install_app_update', {});
    expect(openUrl).not.toHaveBeenCalled();
  });

  it('falls back to the direct download with a warning', async () => {
    const warn = vi.fn();
    const openUrl = vi.fn().mockResolvedValue(undefined);
    await installUpdate(offer, { invoke: () => Promise.reject('No update available'), openUrl, warn, platform: 'linux-x86_64' });
    expect(warn).toHaveBeenCalledWith('Signed updater unavailable, opening direct download:', 'No update available');
    expect(openUrl).toHaveBeenCalledWith('https://a.example/l');
  });

  it.each([
    ['a package manager owns the program', "Quorvel was installed with the system's package manager, which updates its files: the new version is offered as a download instead.",
      "Quorvel was installed with the system's package manager, which updates its files: the new version is offered as a download instead. The download page has opened in your browser."],
    ['any other failure', 'Failed to determine updater package extract path.', ''],
  ])('after a refused install (%s) opens the download and answers what to say', async (_, error, notice) => {
    const openUrl = vi.fn().mockResolvedValue(undefined);
    const answer = await installUpdate(offer, { invoke: () => Promise.reject(error), openUrl, warn: () => {}, platform: 'linux-x86_64' });
    expect(openUrl).toHaveBeenCalledWith('https://a.example/l');
    expect(answer).toBe(notice);
  });

  it.each([
    'signature verification failed',
    'invalid minisign signature',
    'the signature was made with a different key than the configured one',
    "the trusted comment's signature does not verify",
    'the signature is for version 2.1.0, not the offered 9.9.9',
    'the signature is for version 2.2.0, which is not newer than the running 2.2.0',
    "the signature's trusted comment names no release version",
    'invalid updater binary format',
  ])('reports %j and opens no download', async (error) => {
    const openUrl = vi.fn();
    await expect(installUpdate(offer, { invoke: () => Promise.reject(error), openUrl, warn: () => {} })).rejects.toBe(error);
    expect(openUrl).not.toHaveBeenCalled();
  });

  it('lets a refused open reach the caller', async () => {
    const openUrl = vi.fn().mockRejectedValue('not allowed');
    await expect(
      installUpdate(offer, { invoke: () => Promise.reject('offline'), openUrl, warn: () => {}, platform: 'linux-x86_64' }),
    ).rejects.toBe('not allowed');
  });

  it('opens the what-is-new page of the site', async () => {
    const open = vi.fn().mockResolvedValue(undefined);
    await openWhatsNew(open);
    expect(open).toHaveBeenCalledWith(`${__QUORVEL_SITE_URL__}/#whats-new`);
  });
});
