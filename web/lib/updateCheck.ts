// The dashboard's own update check against the product web site (independent of the native
// update schedule), and the install with its fallback to a direct download.
import { CMD } from './commands';
import { invoke } from './ipc';
import { appVersion, openUrl } from './shell';

export interface SiteUpdateInfo {
  version: string;
  notes: string | null;
  /** Platform key -> https download address (a map without prototype), or null. */
  downloads: Record<string, string> | null;
}

export interface SiteAddresses {
  manifest: string;
  whatsNew: string;
  /** Fixed download page per platform key, and "default". */
  download(platform: string): string;
}

export function siteAddresses(site: string): SiteAddresses {
  return {
    manifest: `${site}/updater.json`,
    whatsNew: `${site}/#whats-new`,
    download: (platform) => `${site}/download/${encodeURIComponent(platform)}`,
  };
}

export const SITE = siteAddresses(__QUORVEL_SITE_URL__);

// Bounds on what a manifest may bring (the answer is read from the network).
export const MANIFEST_MAX_BYTES = 256 * 1024;
export const MANIFEST_TIMEOUT_MS = 15_000;
export const VERSION_MAX_CHARS = 64;
export const NOTES_MAX_CHARS = 4000;

export function readAppVersion(): Promise<string> {
  return appVersion();
}

function versionParts(v: string): number[] {
  return v.split('.').map((part) => {
    const n = Number(part);
    return Number.isFinite(n) && part.trim() !== '' ? n : 0;
  });
}

/** True when the remote version is newer than the running one. */
export function isNewerVersion(current: string, remote: string): boolean {
  const a = versionParts(current);
  const b = versionParts(remote);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (y !== x) return y > x;
  }
  return false;
}

export function isHttpsUrl(text: unknown): text is string {
  if (typeof text !== 'string' || text.length > 2048) return false;
  try {
    return new URL(text).protocol === 'https:';
  } catch {
    return false;
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Only https addresses are kept; an empty result is null. */
function downloadMap(entries: [string, unknown][]): Record<string, string> | null {
  const out: Record<string, string> = Object.create(null);
  let any = false;
  for (const [key, url] of entries) {
    if (!isHttpsUrl(url)) continue;
    out[key] = url;
    any = true;
  }
  return any ? out : null;
}

/** The offer of a parsed manifest, or null when it offers nothing newer. */
export function offerFromManifest(manifest: unknown, current: string): SiteUpdateInfo | null {
  if (!isObject(manifest)) return null;
  const version = manifest.version;
  if (typeof version !== 'string' || version.trim() === '' || version.length > VERSION_MAX_CHARS) return null;
  if (!isNewerVersion(current, version)) return null;
  let notes: string | null = typeof manifest.notes === 'string' ? manifest.notes : null;
  if (notes !== null && notes.length > NOTES_MAX_CHARS) notes = `${notes.slice(0, NOTES_MAX_CHARS - 1)}…`;
  let downloads: Record<string, string> | null = null;
  if (isObject(manifest.downloads)) {
    downloads = downloadMap(Object.entries(manifest.downloads));
  } else if (isObject(manifest.platforms)) {
    downloads = downloadMap(
      Object.entries(manifest.platforms).map(([key, entry]) => [key, isObject(entry) ? entry.url : undefined]),
    );
  }
  return { version, notes, downloads };
}

async function readCapped(response: Response, max: number): Promise<string> {
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > max) throw new Error('update manifest too large');
  if (!response.body) {
    const text = await response.text();
    if (text.length > max) throw new Error('update manifest too large');
    return text;
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > max) {
      void reader.cancel();
      throw new Error('update manifest too large');
    }
    chunks.push(value);
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.byteLength;
  }
  return new TextDecoder().decode(all);
}

export interface FetchUpdateDeps {
  fetch?: typeof fetch;
  readVersion?: () => Promise<string>;
  manifestUrl?: string;
  timeoutMs?: number;
}

/** The site's offer of a newer version, or null. Network and parse failures reach the caller. */
export async function fetchUpdateInfo(deps: FetchUpdateDeps = {}): Promise<SiteUpdateInfo | null> {
  const current = await (deps.readVersion ?? readAppVersion)();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new Error('update check timed out')), deps.timeoutMs ?? MANIFEST_TIMEOUT_MS);
  try {
    const response = await (deps.fetch ?? fetch)(deps.manifestUrl ?? SITE.manifest, {
      cache: 'no-store',
      signal: controller.signal,
    });
    if (!response.ok) return null;
    const manifest: unknown = JSON.parse(await readCapped(response, MANIFEST_MAX_BYTES));
    return offerFromManifest(manifest, current);
  } finally {
    clearTimeout(timer);
  }
}

export function platformKey(userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes('windows')) return 'windows-x86_64';
  if (ua.includes('mac')) return 'darwin-aarch64';
  return 'linux-x86_64';
}

export function directDownloadUrl(info: SiteUpdateInfo, platform: string = platformKey(), site: SiteAddresses = SITE): string {
  const d = info.downloads;
  const pick = (key: string) => (d && Object.prototype.hasOwnProperty.call(d, key) && isHttpsUrl(d[key]) ? d[key] : null);
  return pick(platform) ?? pick('default') ?? site.download(platform);
}

/** Native install errors meaning the archive or its signature did not verify. */
export function isVerificationFailure(error: unknown): boolean {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
  return /signature|invalid updater binary format/i.test(text);
}

export interface InstallDeps {
  invoke?: <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  openUrl?: (url: string) => Promise<void>;
  warn?: (...args: unknown[]) => void;
  platform?: string;
}

/** Native install errors meaning the system's package manager owns the installed program. */
export function isPackageManaged(error: unknown): boolean {
  return typeof error === 'string' && /package manager/i.test(error);
}

/**
 * Installs through the signed native updater (the program restarts on success). Any other
 * failure opens the direct download; a download that did not verify is reported instead.
 * Answers null after an install, else what to tell the user about the opened download (empty
 * when there is nothing to add).
 */
export async function installUpdate(info: SiteUpdateInfo, deps: InstallDeps = {}): Promise<string | null> {
  let notice = '';
  try {
    await (deps.invoke ?? invoke)(CMD.install_app_update, {});
    return null;
  } catch (error) {
    if (isVerificationFailure(error)) throw error;
    (deps.warn ?? console.warn)('Signed updater unavailable, opening direct download:', error);
    if (isPackageManaged(error)) notice = `${error as string} The download page has opened in your browser.`;
  }
  const url = directDownloadUrl(info, deps.platform ?? platformKey());
  if (!isHttpsUrl(url)) throw new Error('The download address is not a secure (https) address.');
  await (deps.openUrl ?? openUrl)(url);
  return notice;
}

export function openWhatsNew(open: (url: string) => Promise<void> = openUrl): Promise<void> {
  return open(SITE.whatsNew);
}
