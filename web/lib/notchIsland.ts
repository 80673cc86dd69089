// The notch island's pure parts: its records, the shape of each mode and its clip path,
// kinds and colours, countdown texts, the panel's cards and the queue train's cars.

import { parseColor } from './colorParser';
import type { CustomSpace } from './storage';

export interface NotchMetrics {
  notchW: number;
  notchH: number;
  winW: number;
  winH: number;
  panelW: number;
  panelH: number;
}

export interface NotchTimer {
  id: number;
  category: string;
  preview: string;
  /** Seconds since the epoch. */
  expiresAt: number;
  position: number;
}

export interface NotchRecent {
  id: number;
  category: string;
  preview: string;
  pinned: boolean;
  position: number;
}

export interface NotchSnapshot {
  recents: NotchRecent[];
  total: number;
  today: number;
  universalPaste: boolean;
  paused: boolean;
}

export interface NotchQueue {
  items: string[];
  len: number;
}

export interface CopyEvent {
  id: number;
  category: string;
  preview: string;
  thumb: string | null;
}

export type Announcement = 'idle' | 'copy' | 'peek' | 'train' | 'ears' | 'dot' | 'tuck' | 'retract';
export type Mode = Announcement | 'panel' | 'live';

export const COPY_WIDTH = 364;
export const TRAIN_WIDTH = 456;
export const PEEK_WIDTH = 392;
export const LIVE_EAR = 52;
export const QUEUE_EAR = 40;
export const DOT_SIZE = 36;
export const URGENT_SECS = 10;
export const TRAIN_CARS = 3;
export const FALLBACK_TONE = '#6e8466';

// Record readers: a payload of the wrong form is none.

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function asMetrics(v: unknown): NotchMetrics | null {
  if (!isObj(v)) return null;
  const keys = ['notchW', 'notchH', 'winW', 'winH', 'panelW', 'panelH'] as const;
  if (!keys.every((k) => isNum(v[k]))) return null;
  return Object.fromEntries(keys.map((k) => [k, v[k]])) as unknown as NotchMetrics;
}

export function asTimers(v: unknown): NotchTimer[] | null {
  if (!Array.isArray(v)) return null;
  return v
    .filter((t): t is Record<string, unknown> => isObj(t) && isNum(t.id) && isNum(t.expiresAt))
    .map((t) => ({ id: t.id as number, category: text(t.category), preview: text(t.preview), expiresAt: t.expiresAt as number, position: isNum(t.position) ? t.position : 0 }));
}

export function asQueue(v: unknown): NotchQueue | null {
  if (!isObj(v) || !Array.isArray(v.items) || !isNum(v.len)) return null;
  return { items: v.items.map(text), len: v.len };
}

export function asSnapshot(v: unknown): NotchSnapshot | null {
  if (!isObj(v) || !Array.isArray(v.recents)) return null;
  const recents = v.recents
    .filter((r): r is Record<string, unknown> => isObj(r) && isNum(r.id))
    .map((r) => ({ id: r.id as number, category: text(r.category), preview: text(r.preview), pinned: r.pinned === true, position: isNum(r.position) ? r.position : 0 }));
  return { recents, total: isNum(v.total) ? v.total : 0, today: isNum(v.today) ? v.today : 0, universalPaste: v.universalPaste === true, paused: v.paused === true };
}

export function asCopyEvent(v: unknown): CopyEvent | null {
  if (!isObj(v) || !isNum(v.id)) return null;
  return { id: v.id, category: text(v.category), preview: text(v.preview), thumb: typeof v.thumb === 'string' && v.thumb !== '' ? v.thumb : null };
}

// Shape.

export interface Shape {
  w: number;
  h: number;
  top: number;
  rt: number;
  rb: number;
}

export function shapeFor(mode: Mode, m: NotchMetrics): Shape {
  const { notchW: nw, notchH: nh } = m;
  switch (mode) {
    case 'live':
      return { w: nw + 2 * LIVE_EAR, h: nh, top: 0, rt: 0, rb: 11 };
    case 'ears':
      return { w: nw + 2 * QUEUE_EAR, h: nh, top: 0, rt: 0, rb: 11 };
    case 'copy':
      return { w: COPY_WIDTH, h: nh + 66, top: 0, rt: 0, rb: 26 };
    case 'train':
      return { w: TRAIN_WIDTH, h: nh + 78, top: 0, rt: 0, rb: 26 };
    case 'peek':
      return { w: PEEK_WIDTH, h: nh + 70, top: 0, rt: 0, rb: 26 };
    case 'panel':
      return { w: m.panelW, h: m.panelH, top: 0, rt: 0, rb: 30 };
    case 'dot':
      return { w: DOT_SIZE, h: DOT_SIZE, top: nh + 7, rt: 18, rb: 18 };
    case 'tuck':
      return { w: 18, h: 46.8, top: nh - 54.8, rt: 9, rb: 9 };
    default:
      return { w: nw - 4, h: nh - 2, top: 0, rt: 0, rb: 9 };
  }
}

const px = (n: number) => `${Math.round(n * 100) / 100}px`;

export function clipPath(s: Shape, m: NotchMetrics): string {
  const side = px((m.winW - s.w) / 2);
  const bottom = px(m.winH - s.top - s.h);
  return `inset(${px(s.top)} ${side} ${bottom} ${side} round ${px(s.rt)} ${px(s.rt)} ${px(s.rb)} ${px(s.rb)})`;
}

const CLOSING: ReadonlySet<Mode> = new Set(['retract', 'tuck', 'dot']);

/** The clip path's transition; none in idle, which is hidden. */
export function shapeTransition(mode: Mode): string {
  if (mode === 'idle') return 'none';
  return CLOSING.has(mode) ? 'clip-path 0.34s cubic-bezier(.4,0,.2,1)' : 'clip-path 0.5s cubic-bezier(.22,1.16,.36,1)';
}

/** The concave corner pieces join the shape to the top edge. */
export function showsCorners(mode: Mode, m: NotchMetrics): boolean {
  return mode !== 'idle' && shapeFor(mode, m).top === 0;
}

// Kinds.

export const KIND_LABELS: Readonly<Record<string, string>> = {
  text: 'Text', code: 'Code', link: 'Link', email: 'Email', number: 'Number', image: 'Image', color: 'Color',
};
export const KIND_COLORS: Readonly<Record<string, string>> = {
  text: '#ff6b7c', code: '#a452c5', link: '#2f96e8', email: '#49bd73', number: '#73bde8', image: '#badd3c', color: '#e84393',
};

export interface KindPrefs {
  colors: Record<string, string>;
  custom: readonly CustomSpace[];
}

export function kindLabel(kind: string, prefs: KindPrefs): string {
  return prefs.custom.find((c) => c.id === kind)?.label ?? KIND_LABELS[kind] ?? 'Text';
}

export function kindColor(kind: string, prefs: KindPrefs): string {
  return prefs.colors[kind] ?? prefs.custom.find((c) => c.id === kind)?.dot ?? KIND_COLORS[kind] ?? FALLBACK_TONE;
}

export function itemColor(kind: string, preview: string, prefs: KindPrefs): string {
  if (kind === 'color') {
    const parsed = parseColor(preview.trim());
    if (parsed) return parsed.hex.slice(0, 7);
  }
  return kindColor(kind, prefs);
}

const CODE_WORD = /(^|\W)(fn |let |const |def |import |function )/;

export function guessTextKind(raw: string): string {
  const t = raw.trim();
  if (parseColor(t)) return 'color';
  if (/^https?:\/\//i.test(t)) return 'link';
  if (/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(t)) return 'email';
  if (CODE_WORD.test(t) || t.includes('=>')) return 'code';
  if (/^[\d.-]+$/.test(t)) return 'number';
  return 'text';
}

export const collapse = (s: string) => s.replace(/\s+/g, ' ').trim();

// Countdowns. `nowMs` is milliseconds, expiresAt seconds.

export const two = (n: number) => String(n).padStart(2, '0');

export function remainingSecs(expiresAt: number, nowMs: number): number {
  return Math.max(0, Math.ceil(expiresAt - nowMs / 1000));
}

export function fractionLeft(expiresAt: number, nowMs: number, total: number | undefined): number {
  if (total === undefined) return 1;
  return Math.min(1, Math.max(0, (expiresAt - nowMs / 1000) / total));
}

export function longTime(secs: number): string {
  const h = Math.floor(secs / 3600);
  const m = Math.floor((secs % 3600) / 60);
  const s = secs % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export function shortTime(secs: number): string {
  const h = Math.floor(secs / 3600);
  return h > 0 ? `${h}h${two(Math.floor((secs % 3600) / 60))}` : longTime(secs);
}

export const isUrgent = (secs: number) => secs <= URGENT_SECS;

// Panel cards.

export interface Card {
  id: number;
  category: string;
  preview: string;
  pinned: boolean;
  position: number;
}

/** The recents, their last places taken by up to two timers that are not among them. */
export function panelCards(recents: readonly NotchRecent[], timers: readonly NotchTimer[]): Card[] {
  const cards: Card[] = recents.map((r) => ({ ...r }));
  const ids = new Set(recents.map((r) => r.id));
  const extra = timers.filter((t) => !ids.has(t.id)).slice(0, 2);
  const n = recents.length;
  extra.forEach((t, j) => {
    const at = n - extra.length + j;
    if (at >= 0) cards[at] = { id: t.id, category: t.category, preview: t.preview, pinned: false, position: t.position };
  });
  return cards;
}

export interface LinkParts {
  host: string;
  path: string;
}

export function linkParts(preview: string): LinkParts | null {
  try {
    const url = new URL(preview.trim());
    const path = `${url.pathname}${url.search}`.replace(/\/$/, '');
    return { host: url.host.replace(/^www\./, ''), path };
  } catch {
    return null;
  }
}

// Queue train.

export interface Car {
  key: number;
  text: string;
  kind: string;
}

/** How many cars left the front: the smallest k with cars[k..] equal to the first items. */
export function carsLeft(cars: readonly Pick<Car, 'text'>[], items: readonly string[]): number {
  for (let k = 0; k < cars.length; k++) {
    const rest = cars.length - k;
    if (rest <= items.length && cars.slice(k).every((c, i) => c.text === items[i])) return k;
  }
  return cars.length;
}

/** The new cars: the kept ones reused at their places, new ones with fresh keys. */
export function nextCars(cars: readonly Car[], items: readonly string[], newKey: () => number): Car[] {
  const k = carsLeft(cars, items);
  const kept = cars.slice(k);
  return items.map((t, i) => (i < kept.length ? kept[i] : { key: newKey(), text: t, kind: guessTextKind(t) }));
}

// Tone.

export interface ToneInput {
  mode: Mode;
  firstCar: Car | undefined;
  nextTimer: NotchTimer | undefined;
  peekTimer: NotchTimer | undefined;
  copy: CopyEvent | null;
}

export function toneOf({ mode, firstCar, nextTimer, peekTimer, copy }: ToneInput, prefs: KindPrefs): string {
  if (mode === 'train') return firstCar ? itemColor(firstCar.kind, firstCar.text, prefs) : FALLBACK_TONE;
  if (mode === 'live' && nextTimer) return itemColor(nextTimer.category, nextTimer.preview, prefs);
  if ((mode === 'peek' || mode === 'dot' || mode === 'tuck') && peekTimer) return itemColor(peekTimer.category, peekTimer.preview, prefs);
  if (copy) return itemColor(copy.category, copy.preview, prefs);
  return FALLBACK_TONE;
}
