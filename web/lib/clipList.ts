// List rules shared by the dashboard board and the popup list: timers, titles, search,
// space filters, the manual order and the reorder after a drop.
import { isImageMarker } from './clipContentCache';

/** The fields of a listed clip that these rules read. */
export interface ListedClip {
  id: number;
  text: string;
  category: string;
  pinned: boolean;
  saved: boolean;
  expiresAt: number | null;
}

/** An expiry of 0 or less means no timer. */
export function hasTimer(expiresAt: number | null | undefined): expiresAt is number {
  return typeof expiresAt === 'number' && expiresAt > 0;
}

/** Set and not later than now (Unix seconds). */
export function isExpired(clip: Pick<ListedClip, 'expiresAt'>, nowSecs: number): boolean {
  return hasTimer(clip.expiresAt) && clip.expiresAt <= nowSecs;
}

export function isImageClip(clip: Pick<ListedClip, 'category' | 'text'>): boolean {
  return clip.category === 'image' || isImageMarker(clip.text);
}

function stripPictureSigns(text: string): string {
  return text.replaceAll('🖼️', '').replaceAll('🖼', '').trim();
}

/** The custom title, else the space label, without picture signs (the label when that leaves nothing). */
export function clipTitle(customTitle: string | undefined, spaceLabel: string): string {
  return stripPictureSigns(customTitle ?? spaceLabel) || spaceLabel;
}

// Lower-cased texts, computed once per text: a reload that keeps a row keeps its text.
const lowered = new Map<string, string>();
const LOWERED_LIMIT = 4096;
// And per clip object: a string-keyed lookup compares the whole text when a reload brings a
// new copy of it, which for long texts is as slow as lower-casing them on every keystroke.
const loweredByClip = new WeakMap<object, { text: string; lower: string }>();

function lowerOf(text: string): string {
  let lower = lowered.get(text);
  if (lower === undefined) {
    if (lowered.size >= LOWERED_LIMIT) lowered.clear();
    lower = text.toLowerCase();
    lowered.set(text, lower);
  }
  return lower;
}

function lowerTextOf(clip: Pick<ListedClip, 'text'>): string {
  const hit = loweredByClip.get(clip);
  if (hit !== undefined && hit.text === clip.text) return hit.lower;
  const lower = lowerOf(clip.text);
  loweredByClip.set(clip, { text: clip.text, lower });
  return lower;
}

/** `query` is the lower-cased search text; the empty text matches every clip. */
export function matchesSearch(clip: Pick<ListedClip, 'category' | 'text'>, title: string, query: string): boolean {
  if (query === '') return true;
  if (title.toLowerCase().includes(query)) return true;
  if (isImageClip(clip)) return 'image'.includes(query);
  return lowerTextOf(clip).includes(query);
}

/** "all", "saved", "pinned", or a category / custom space id. */
export function inSpace(clip: Pick<ListedClip, 'category' | 'pinned' | 'saved'>, space: string): boolean {
  if (space === 'all') return true;
  if (space === 'saved') return clip.saved;
  if (space === 'pinned') return clip.pinned;
  return clip.category === space;
}

/** Ids of the list not in the stored order (list order), then the stored ids still listed. */
export function manualOrder(listIds: readonly number[], priority: readonly number[]): number[] {
  const listed = new Set(listIds);
  const ordered = new Set(priority);
  const out = listIds.filter((id) => !ordered.has(id));
  const seen = new Set<number>();
  for (const id of priority) {
    if (listed.has(id) && !seen.has(id)) {
      seen.add(id);
      out.push(id);
    }
  }
  return out;
}

/** Pinned first, then the manual order, then the larger id first. Answers a new array. */
export function sortClips<T extends Pick<ListedClip, 'id' | 'pinned'>>(clips: readonly T[], order: readonly number[]): T[] {
  const position = new Map<number, number>();
  order.forEach((id, i) => position.set(id, i));
  const far = order.length;
  return [...clips].sort((a, b) => {
    if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
    const pa = position.get(a.id) ?? far;
    const pb = position.get(b.id) ?? far;
    if (pa !== pb) return pa - pb;
    return b.id - a.id;
  });
}

/**
 * The order after dropping `dragged` before `target` (after it with `after`); null when
 * nothing changes (the row itself, a target outside the order, or the same order).
 */
export function reorderAfterDrop(order: readonly number[], dragged: number, target: number, after: boolean): number[] | null {
  if (dragged === target || !order.includes(target)) return null;
  const rest = order.filter((id) => id !== dragged);
  const at = rest.indexOf(target) + (after ? 1 : 0);
  rest.splice(at, 0, dragged);
  if (rest.length === order.length && rest.every((id, i) => id === order[i])) return null;
  return [...new Set(rest)];
}

/** "quorvel_" + the title made safe and lower-cased (or "image") + "_" + id + ".png". */
export function downloadFileName(title: string, id: number): string {
  // Per character, not per UTF-16 unit: a sign outside the Basic Multilingual Plane is one "_".
  const safe = title.replace(/[^A-Za-z0-9_-]/gu, '_').toLowerCase();
  return `quorvel_${safe || 'image'}_${id}.png`;
}
