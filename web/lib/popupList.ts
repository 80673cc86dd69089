// The popup's list: its records, the visible list, keyboard selection, row colours, the
// sheet's order and counts, and the small texts of its rows and queue panel.
import { clipTitle, inSpace, isExpired, manualOrder, matchesSearch, sortClips } from './clipList';
import { decodeClipRow, listChanged, type Clip, type ClipRow } from './clipRows';

export const PAGE_SIZE = 60;
export const PAGE_AHEAD = 24;

/** A row's clip (popup form of the listed clip). */
export type PopupClip = Clip;
export type { ClipRow };
export { listChanged };

export const toPopupClip = decodeClipRow;

export interface VisibleInput {
  list: readonly PopupClip[];
  filter: string;
  /** The search field's text as typed. */
  search: string;
  priority: readonly number[];
  title: (clip: PopupClip) => string;
  nowSecs: number;
}

export function visibleClips({ list, filter, search, priority, title, nowSecs }: VisibleInput): PopupClip[] {
  return listedClips(orderedClips(list, priority), { filter, search, title, nowSecs });
}

/**
 * The list in the popup's order. The order is total (ties go by id), so filtering the ordered
 * list answers what ordering the filtered list would: a keystroke need not sort again.
 */
export function orderedClips(list: readonly PopupClip[], priority: readonly number[]): PopupClip[] {
  return sortClips(
    list,
    manualOrder(
      list.map((c) => c.id),
      priority,
    ),
  );
}

/** The rows of an ordered list that the filter, the search and their timers leave. */
export function listedClips(
  ordered: readonly PopupClip[],
  { filter, search, title, nowSecs }: Omit<VisibleInput, 'list' | 'priority'>,
): PopupClip[] {
  const query = search.toLowerCase();
  return ordered.filter(
    (clip) => !isExpired(clip, nowSecs) && inSpace(clip, filter) && matchesSearch(clip, title(clip), query),
  );
}

/** A row's title from the custom titles and its space label. */
export function popupTitle(clip: PopupClip, titles: Record<string, string>, label: (category: string) => string): string {
  return clipTitle(titles[String(clip.id)], label(clip.category));
}

export interface Paging {
  selection: number;
  pageSize: number;
}

/** ArrowDown: one row on; at the last rendered row the page grows to selection + 24. */
export function stepDown({ selection, pageSize }: Paging, rows: number): Paging {
  if (rows === 0) return { selection: 0, pageSize };
  const next = Math.min(selection + 1, rows - 1);
  const rendered = Math.min(pageSize, rows);
  const grown = next >= rendered - 1 ? Math.max(pageSize, Math.min(rows, next + PAGE_AHEAD)) : pageSize;
  return { selection: next, pageSize: grown };
}

export function stepUp({ selection, pageSize }: Paging): Paging {
  return { selection: Math.max(selection - 1, 0), pageSize };
}

/** Rows not rendered, for "Show more (N left)". */
export function rowsLeft(rows: number, pageSize: number): number {
  return Math.max(0, rows - pageSize);
}

export interface RowColors {
  '--ch': string;
  '--cb': string;
  '--ct': string;
  '--cm': string;
  '--cborder': string;
  '--dot': string;
  dark: boolean;
}

function rgbOfHex(color: string): [number, number, number] | null {
  let hex = color.trim().replace(/^#/, '');
  if (/^[0-9a-f]{3}$/i.test(hex)) hex = [...hex].map((d) => d + d).join('');
  if (!/^[0-9a-f]{6}$/i.test(hex)) return null;
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

/** Dark when 0.299 R + 0.587 G + 0.114 B < 125; a colour that does not parse counts as light. */
export function isDarkColor(color: string): boolean {
  const rgb = rgbOfHex(color);
  return !!rgb && 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] < 125;
}

export function rowColors(color: string): RowColors {
  const dark = isDarkColor(color);
  return {
    '--ch': color,
    '--cb': color,
    '--ct': dark ? '#ffffff' : '#000000',
    '--cm': dark ? 'rgba(255, 255, 255, 0.7)' : 'rgba(0, 0, 0, 0.6)',
    '--cborder': dark ? 'rgba(255, 255, 255, 0.15)' : 'rgba(0, 0, 0, 0.1)',
    '--dot': color,
    dark,
  };
}

export function styleOf(colors: RowColors): string {
  return `--ch: ${colors['--ch']}; --cb: ${colors['--cb']}; --ct: ${colors['--ct']}; --cm: ${colors['--cm']}; --cborder: ${colors['--cborder']}; --dot: ${colors['--dot']}`;
}

/** Sheet order: the stored category order's ids first, then the other spaces in list order. */
export function sheetOrder(spaceIds: readonly string[], categoryOrder: readonly string[]): string[] {
  const known = new Set(spaceIds);
  const first = [...new Set(categoryOrder.filter((id) => known.has(id)))];
  const placed = new Set(first);
  return [...first, ...spaceIds.filter((id) => !placed.has(id))];
}

/** Counts over the whole loaded list: all, saved, pinned and each category. */
export function sheetCounts(list: readonly PopupClip[]): Map<string, number> {
  const counts = new Map<string, number>([
    ['all', list.length],
    ['saved', 0],
    ['pinned', 0],
  ]);
  for (const clip of list) {
    if (clip.saved) counts.set('saved', (counts.get('saved') ?? 0) + 1);
    if (clip.pinned) counts.set('pinned', (counts.get('pinned') ?? 0) + 1);
    counts.set(clip.category, (counts.get(clip.category) ?? 0) + 1);
  }
  return counts;
}

/** Seconds left of a timer: the paused remainder, else until expiresAt, else 0. */
export function timerRemaining(expiresAt: number | null, pausedRemaining: number | null, nowSecs: number): number {
  if (pausedRemaining !== null) return Math.max(0, Math.floor(pausedRemaining));
  if (expiresAt !== null) return Math.max(0, Math.floor(expiresAt - nowSecs));
  return 0;
}

/** "H:MM" from one hour on, else "M:SS". */
export function timerText(seconds: number): string {
  const two = (n: number) => String(n).padStart(2, '0');
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  if (h >= 1) return `${h}:${two(m)}`;
  return `${m}:${two(seconds % 60)}`;
}

/** A queued text as its pill shows it. */
export function queuePillText(text: string): string {
  const chars = [...text];
  return chars.length > 25 ? `${chars.slice(0, 25).join('')}...` : text;
}

/** Ignores a press of the same action on the same clip within `ms` of the last accepted one. */
export function createPressGuard(ms = 180, now: () => number = () => Date.now()) {
  let last: { action: string; id: number; at: number } | null = null;
  return (action: string, id: number): boolean => {
    const t = now();
    if (last && last.action === action && last.id === id && t - last.at < ms) return false;
    last = { action, id, at: t };
    return true;
  };
}
