// A clip list as the native side sends it (`get_clips`) and as every page holds it: the wire
// row, its decoding, the list-changed test, and what a listed text says about the whole one.
import type { ListedClip } from './clipList';
import { relativeTime } from './relativeTime';

/** The most rows one list answer holds; a full answer may leave clips out. */
export const LIST_CAP = 2000;

/**
 * A `get_clips` row: content, category, created_at, id, pinned, saved, expires_at; a text too
 * long for a list carries its first part and, eighth, the whole text's length.
 */
export type ClipRow =
  | [string, string, string, number, number, number, number | null]
  | [string, string, string, number, number, number, number | null, number];

/** A listed clip. */
export interface Clip extends ListedClip {
  /** The relative age of its creation time when the list was read. */
  time: string;
  /** Set when `text` is only the first part: the whole text's length. */
  fullLength?: number;
}

export function decodeClipRow(row: ClipRow, now: number = Date.now()): Clip {
  const [text, category, createdAt, id, pinned, saved, expiresAt, fullLength] = row;
  const clip: Clip = {
    text: typeof text === 'string' ? text : String(text ?? ''),
    category,
    time: relativeTime(createdAt, now),
    id,
    pinned: pinned === 1,
    saved: saved === 1,
    expiresAt: typeof expiresAt === 'number' ? expiresAt : null,
  };
  if (typeof fullLength === 'number') clip.fullLength = fullLength;
  return clip;
}

/** The rows of one answer (anything but an array reads as none). */
export function decodeClipRows(rows: unknown, now: number = Date.now()): Clip[] {
  return (Array.isArray(rows) ? (rows as ClipRow[]) : []).map((row) => decodeClipRow(row, now));
}

function sameClip(a: Clip, b: Clip): boolean {
  return (
    a.id === b.id &&
    a.text === b.text &&
    a.fullLength === b.fullLength &&
    a.category === b.category &&
    a.time === b.time &&
    a.pinned === b.pinned &&
    a.saved === b.saved &&
    a.expiresAt === b.expiresAt
  );
}

/** True when the new list differs in length or in any field at the same position. */
export function listChanged(old: readonly Clip[], next: readonly Clip[]): boolean {
  if (old.length !== next.length) return true;
  for (let i = 0; i < old.length; i++) if (!sameClip(old[i], next[i])) return true;
  return false;
}

/** A list answer below the cap holds every clip, so what it leaves out is gone. */
export function isWholeList(length: number): boolean {
  return length < LIST_CAP;
}

/** The clip's whole text when the list carries all of it; otherwise it is read by id. */
export function wholeText(clip: Pick<Clip, 'text' | 'fullLength'>): string | undefined {
  return clip.fullLength === undefined ? clip.text : undefined;
}

/** The length of the clip's whole text. */
export function textLength(clip: Pick<Clip, 'text' | 'fullLength'>): number {
  return clip.fullLength ?? clip.text.length;
}
