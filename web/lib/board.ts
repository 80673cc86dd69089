// The dashboard board's pure rules: card sizes and colours, search marks, chip counts,
// the space strip order, new custom spaces and download file names.
import type { CustomSpace } from './storage';

export const BOARD_PAGE_SIZE = 48;

export type CardSize = 'card-tall' | 'card-medium' | 'card-small' | 'card-mini';

export function cardSizeClass(text: string, category: string): CardSize {
  const n = text.trim().length;
  if (category === 'image' || n >= 260) return 'card-tall';
  if (category === 'color' || n >= 110) return 'card-medium';
  if (n >= 36) return 'card-small';
  return 'card-mini';
}

type Rgb = [number, number, number];

function hexRgb(color: string): Rgb | null {
  const m = /^#([0-9a-f]{6})$/i.exec(color.trim());
  if (!m) return null;
  const v = parseInt(m[1], 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

function rgbHex([r, g, b]: Rgb): string {
  return `#${[r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

/** Each channel round(a × w + b × (1 − w)); an unparsable colour is left as it is. */
export function mixColor(a: string, b: string, w: number): string {
  const x = hexRgb(a);
  const y = hexRgb(b);
  if (!x || !y) return a;
  return rgbHex([0, 1, 2].map((i) => Math.round(x[i] * w + y[i] * (1 - w))) as Rgb);
}

function linear(c: number): number {
  const s = c / 255;
  return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(rgb: Rgb): number {
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

/** WCAG luminance of a # colour; unparsable colours count as 1 (white). */
export function luminance(color: string): number {
  const rgb = hexRgb(color);
  return rgb ? relativeLuminance(rgb) : 1;
}

/** Dark when white text contrasts at least as well as black text. */
export function isDarkColor(color: string): boolean {
  const l = luminance(color);
  return 1.05 / (l + 0.05) >= (l + 0.05) / 0.05;
}

const DARK_TEXT = { text: '#ffffff', muted: 'rgba(255, 255, 255, 0.78)', border: 'rgba(255, 255, 255, 0.22)' };
const LIGHT_TEXT = { text: '#111111', muted: 'rgba(17, 17, 17, 0.68)', border: 'rgba(0, 0, 0, 0.14)' };

/**
 * A card's resting tilt by its place on the board, five steps of 0.35° from -0.7°. Set as the
 * card's own `rotate` (not inherited), so a card that changes place restyles alone.
 */
export function cardTilt(index: number): string {
  return `${(((index % 5) - 2) * 0.35).toFixed(2)}deg`;
}

export interface CardColors {
  vars: string;
  darkCard: boolean;
  darkHeader: boolean;
}

/**
 * The colour a card's body is painted with: 24 % of the space colour over white (light theme)
 * or over "#161719" (dark). The text colour is chosen against this same colour.
 */
export function cardBody(base: string, dark: boolean): string {
  return mixColor(base, dark ? '#161719' : '#ffffff', 0.24);
}

export function cardColors(base: string, dark: boolean): CardColors {
  const body = cardBody(base, dark);
  const darkCard = isDarkColor(body);
  const darkHeader = isDarkColor(base);
  const b = darkCard ? DARK_TEXT : LIGHT_TEXT;
  const h = darkHeader ? DARK_TEXT : LIGHT_TEXT;
  const vars = [
    `--card-head: ${base}`,
    `--card-bg: ${base}`,
    `--card-body: ${body}`,
    `--card-text: ${b.text}`,
    `--card-muted: ${b.muted}`,
    `--card-border: ${b.border}`,
    `--card-header-text: ${h.text}`,
    `--card-header-muted: ${h.muted}`,
    `--dot: ${base}`,
  ].join('; ');
  return { vars, darkCard, darkHeader };
}

/** The colour chip is drawn light when the colour over the page background is bright. */
export function chipIsLight(rgba: readonly number[], dark: boolean): boolean {
  const bg = dark ? 35 : 245;
  const a = rgba[3] ?? 1;
  const over = [0, 1, 2].map((i) => Math.round(rgba[i] * a + bg * (1 - a))) as Rgb;
  return relativeLuminance(over) > 0.4;
}

export interface Segment {
  text: string;
  mark: boolean;
}

/** The text cut into plain and marked runs at every case-insensitive match of the query. */
export function highlightSegments(text: string, query: string): Segment[] {
  const q = query.trim();
  if (!q) return [{ text, mark: false }];
  const re = new RegExp(q.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'gi');
  const out: Segment[] = [];
  let last = 0;
  for (const m of text.matchAll(re)) {
    const at = m.index ?? 0;
    if (at > last) out.push({ text: text.slice(last, at), mark: false });
    out.push({ text: m[0], mark: true });
    last = at + m[0].length;
  }
  if (last < text.length) out.push({ text: text.slice(last), mark: false });
  return out.length ? out : [{ text, mark: false }];
}

/** The visible spaces in strip order: stored order first, then the rest as given. */
export function stripOrder<T extends { id: string }>(visible: readonly T[], stored: readonly string[]): T[] {
  const byId = new Map(visible.map((s) => [s.id, s]));
  const out: T[] = [];
  const seen = new Set<string>();
  for (const id of stored) {
    const s = byId.get(id);
    if (s && !seen.has(id)) {
      out.push(s);
      seen.add(id);
    }
  }
  for (const s of visible) if (!seen.has(s.id)) out.push(s);
  return out;
}

/** Moves `id` to the place of `over` in the order. */
export function moveInOrder(order: readonly string[], id: string, over: string): string[] {
  const from = order.indexOf(id);
  const to = order.indexOf(over);
  if (from < 0 || to < 0 || from === to) return [...order];
  const out = [...order];
  out.splice(from, 1);
  out.splice(to, 0, id);
  return out;
}

export const SPACE_PALETTE = ['#ff6b7c', '#2f96e8', '#a452c5', '#49bd73', '#73bde8', '#ff5b63', '#badd3c', '#ef476f', '#8a8f98'];

export function randomPaletteColor(random: () => number = Math.random): string {
  return SPACE_PALETTE[Math.floor(random() * SPACE_PALETTE.length) % SPACE_PALETTE.length];
}

/** "Space N": N from the number of custom spaces + 1, up while that label is taken. */
export function nextSpaceLabel(custom: readonly CustomSpace[]): string {
  const taken = new Set(custom.map((s) => s.label));
  let n = custom.length + 1;
  while (taken.has(`Space ${n}`)) n += 1;
  return `Space ${n}`;
}

/** "custom-" + the time in ms, moved on while that id exists (two spaces in one millisecond). */
export function newCustomSpaceId(now: number, custom: readonly CustomSpace[]): string {
  const taken = new Set(custom.map((s) => s.id));
  let t = now;
  while (taken.has(`custom-${t}`)) t += 1;
  return `custom-${t}`;
}

export function showMoreText(left: number): string {
  return `Show more (${left} left)`;
}

/** The footer's description of a card's content. */
export function footerText(
  text: string,
  category: string,
  image: boolean,
  alpha: number | null,
  bytes: string,
  length: number = text.length,
): string {
  if (image) return `Image · ${bytes}`;
  if (category === 'color' && alpha !== null) return alpha < 1 ? `${Math.round(alpha * 100)}% opacity` : 'Solid colour';
  return `${length} characters`;
}
