// Full clip contents by id, per window: list rows of images carry only a marker, and the
// content is fetched once per id however many callers ask at the same time.
import { copyClipById, copyClipContent, getClipContent as getClipContentById } from './commands';

export const IMAGE_MARKER_PREFIX = '__quorvel_image__:';

export function isImageMarker(text: string | null | undefined): boolean {
  return !!text && text.startsWith(IMAGE_MARKER_PREFIX);
}

/** Bytes of an image: the number in a marker, else the size a base64 text decodes to. */
export function imageByteSize(text: string | null | undefined): number {
  if (!text) return 0;
  if (isImageMarker(text)) {
    const n = Number(text.slice(IMAGE_MARKER_PREFIX.length));
    return Number.isFinite(n) ? n : 0;
  }
  return Math.round((text.length * 3) / 4);
}

export function formatBytes(text: string | null | undefined): string {
  const n = imageByteSize(text);
  const k = n / 1024;
  if (k < 1) return `${n} B`;
  if (k < 1024) return `${Math.round(k)} KB`;
  const m = k / 1024;
  return `${m < 10 ? m.toFixed(1) : Math.round(m)} MB`;
}

/**
 * The most content text held, in characters (a 2 MB picture is about 2.8 million as a data URL);
 * the least recently used entries go first. A listed clip's content is asked for again when needed.
 */
export const CONTENT_LIMIT = 32 * 1024 * 1024;

// In use order, the most recent last.
const content = new Map<number, string>();
const pending = new Map<number, Promise<string>>();
let held = 0;

function drop(id: number): void {
  const text = content.get(id);
  if (text === undefined) return;
  content.delete(id);
  held -= text.length;
}

function hold(id: number, text: string): void {
  drop(id);
  content.set(id, text);
  held += text.length;
  for (const [oldest] of content) {
    if (held <= CONTENT_LIMIT || oldest === id) break;
    drop(oldest);
  }
}

/** The held content of an id, marked as just used. */
function recall(id: number): string | undefined {
  const text = content.get(id);
  if (text !== undefined) {
    content.delete(id);
    content.set(id, text);
  }
  return text;
}

/** A full content text: non-empty and not an image marker. */
export function storable(text: string | null | undefined): text is string {
  return !!text && !isImageMarker(text);
}

/** The content already held for an id, without asking the native side. */
export function cachedContent(id: number): string | undefined {
  return recall(id);
}

/** The full content of a clip: the given text, the cache, the request in flight, or a new request. */
export function getClipContent(id: number, text?: string | null): Promise<string> {
  if (storable(text)) {
    hold(id, text);
    return Promise.resolve(text);
  }
  const cached = recall(id);
  if (cached !== undefined) return Promise.resolve(cached);
  const inFlight = pending.get(id);
  if (inFlight) return inFlight;
  const request = getClipContentById(id).then(
    (result) => {
      // A clip forgotten or pruned meanwhile is not cached again.
      if (pending.get(id) === request) {
        pending.delete(id);
        if (storable(result)) hold(id, result);
      }
      return result;
    },
    (error: unknown) => {
      if (pending.get(id) === request) pending.delete(id);
      throw error;
    },
  );
  pending.set(id, request);
  return request;
}

/** Copies a clip: by its text when it is known here, else by id on the native side. */
export function copyClip(id: number, text?: string | null): Promise<void> {
  const known = storable(text) ? text : recall(id);
  if (known !== undefined) return copyClipContent(known);
  return copyClipById(id);
}

export function forgetContent(id: number): void {
  drop(id);
  pending.delete(id);
}

/** Keeps only the entries of the listed ids. */
export function pruneContentCache(ids: Iterable<number>): void {
  const keep = new Set(ids);
  for (const id of [...content.keys()]) if (!keep.has(id)) drop(id);
  for (const id of [...pending.keys()]) if (!keep.has(id)) pending.delete(id);
}
