// Parses colour texts (#hex, rgb()/rgba(), hsl()/hsla()) into the forms the colour cards show.

export interface ParsedColor {
  original: string;
  hex: string;
  rgb: string;
  hsl: string;
  rgbaArray: [number, number, number, number];
}

interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

interface Hsl {
  h: number;
  s: number;
  l: number;
}

const HEX_DIGITS = /^[0-9a-f]+$/i;
const COMPONENT = String.raw`(\d+%?)`;
const WHOLE = String.raw`(\d+)`;
const ALPHA = String.raw`([\d.]+%?)`;

function functional(name: string, c1: string, c2: string, c3: string): { comma: RegExp; space: RegExp } {
  const open = String.raw`^${name}a?\(\s*`;
  return {
    comma: new RegExp(`${open}${c1}\\s*,\\s*${c2}\\s*,\\s*${c3}\\s*(?:,\\s*${ALPHA}\\s*)?\\)$`, 'i'),
    space: new RegExp(`${open}${c1}\\s+${c2}\\s+${c3}\\s*(?:\\/\\s*${ALPHA}\\s*)?\\)$`, 'i'),
  };
}

const RGB = functional('rgb', COMPONENT, COMPONENT, COMPONENT);
const HSL = functional('hsl', WHOLE, `${WHOLE}%`, `${WHOLE}%`);

function match(text: string, forms: { comma: RegExp; space: RegExp }): RegExpMatchArray | null {
  return text.match(forms.comma) ?? text.match(forms.space);
}

/** Alpha from "0.5" or "50%"; undefined when absent, NaN when not a number in 0..1. */
function parseAlpha(text: string | undefined): number | undefined {
  if (text === undefined) return undefined;
  const percent = text.endsWith('%');
  const n = Number(percent ? text.slice(0, -1) : text);
  const a = percent ? n / 100 : n;
  return Number.isFinite(a) && a >= 0 && a <= 1 ? a : NaN;
}

export function parseHex(text: string): Rgba | null {
  const digits = text.startsWith('#') ? text.slice(1) : text;
  if (!HEX_DIGITS.test(digits)) return null;
  let pairs: string[];
  if (digits.length === 3 || digits.length === 4) pairs = [...digits].map((d) => d + d);
  else if (digits.length === 6 || digits.length === 8) pairs = digits.match(/../g) ?? [];
  else return null;
  const [r, g, b, a] = pairs.map((p) => parseInt(p, 16));
  return { r, g, b, a: a === undefined ? 1 : a / 255 };
}

export function parseRgb(text: string): Rgba | null {
  const m = match(text, RGB);
  if (!m) return null;
  const channels = [m[1], m[2], m[3]].map((c) =>
    c.endsWith('%') ? Math.round((Number(c.slice(0, -1)) / 100) * 255) : Number(c),
  );
  if (channels.some((c) => c < 0 || c > 255)) return null;
  const a = parseAlpha(m[4]);
  if (Number.isNaN(a)) return null;
  const [r, g, b] = channels;
  return { r, g, b, a: a ?? 1 };
}

export function parseHsl(text: string): (Hsl & { a: number }) | null {
  const m = match(text, HSL);
  if (!m) return null;
  const h = Number(m[1]) % 360;
  const s = Number(m[2]);
  const l = Number(m[3]);
  if (s > 100 || l > 100) return null;
  const a = parseAlpha(m[4]);
  if (Number.isNaN(a)) return null;
  return { h, s, l, a: a ?? 1 };
}

export function rgbToHsl(r: number, g: number, b: number): Hsl {
  const rn = r / 255;
  const gn = g / 255;
  const bn = b / 255;
  const max = Math.max(rn, gn, bn);
  const min = Math.min(rn, gn, bn);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === rn) h = (gn - bn) / d + (gn < bn ? 6 : 0);
    else if (max === gn) h = (bn - rn) / d + 2;
    else h = (rn - gn) / d + 4;
    h /= 6;
  }
  return { h: Math.round(h * 360), s: Math.round(s * 100), l: Math.round(l * 100) };
}

function hueToChannel(p: number, q: number, t: number): number {
  let x = t;
  if (x < 0) x += 1;
  if (x > 1) x -= 1;
  if (x < 1 / 6) return p + (q - p) * 6 * x;
  if (x < 1 / 2) return q;
  if (x < 2 / 3) return p + (q - p) * (2 / 3 - x) * 6;
  return p;
}

export function hslToRgb(h: number, s: number, l: number): { r: number; g: number; b: number } {
  const hn = h / 360;
  const sn = s / 100;
  const ln = l / 100;
  if (sn === 0) {
    const grey = Math.round(ln * 255);
    return { r: grey, g: grey, b: grey };
  }
  const q = ln < 0.5 ? ln * (1 + sn) : ln + sn - ln * sn;
  const p = 2 * ln - q;
  return {
    r: Math.round(hueToChannel(p, q, hn + 1 / 3) * 255),
    g: Math.round(hueToChannel(p, q, hn) * 255),
    b: Math.round(hueToChannel(p, q, hn - 1 / 3) * 255),
  };
}

function byteHex(n: number): string {
  return Math.round(n).toString(16).padStart(2, '0');
}

export function toHex(r: number, g: number, b: number, a = 1): string {
  return `#${byteHex(r)}${byteHex(g)}${byteHex(b)}${a < 1 ? byteHex(a * 255) : ''}`;
}

function result(original: string, { r, g, b, a }: Rgba, { h, s, l }: Hsl): ParsedColor {
  const alpha = String(Math.round(a * 100) / 100);
  const [rr, gg, bb] = [r, g, b].map(Math.round);
  const translucent = a < 1;
  return {
    original,
    hex: toHex(r, g, b, a),
    rgb: translucent ? `rgba(${rr}, ${gg}, ${bb}, ${alpha})` : `rgb(${rr}, ${gg}, ${bb})`,
    hsl: translucent ? `hsla(${h}, ${s}%, ${l}%, ${alpha})` : `hsl(${h}, ${s}%, ${l}%)`,
    rgbaArray: [r, g, b, a],
  };
}

/** The colour a text names, or null when the text is no colour this parser accepts. */
export function parseColor(text: string): ParsedColor | null {
  const original = text.trim();
  const lower = original.toLowerCase();
  if (original.startsWith('#')) {
    const c = parseHex(original);
    return c && result(original, c, rgbToHsl(c.r, c.g, c.b));
  }
  if (lower.startsWith('rgb')) {
    const c = parseRgb(original);
    return c && result(original, c, rgbToHsl(c.r, c.g, c.b));
  }
  if (lower.startsWith('hsl')) {
    const c = parseHsl(original);
    return c && result(original, { ...hslToRgb(c.h, c.s, c.l), a: c.a }, c);
  }
  return null;
}
