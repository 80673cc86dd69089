// The space colour picker's model: hue, saturation and lightness in 0..1, the pad and rail
// pointer mapping, the pad's dot grid and the accessibility values.
import { hslToRgb, parseHex, rgbToHsl, toHex } from './colorParser';

export interface PickerHsl {
  h: number;
  s: number;
  l: number;
}

export const PICKER_START: PickerHsl = { h: 0.58, s: 0.55, l: 0.55 };
export const PICKER_DEFAULT_COLOR = '#4a90d9';
export const GRID = 14;

export const clamp01 = (v: number): number => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

function hexOf(hueDegrees: number, s: number, l: number): string {
  const { r, g, b } = hslToRgb(hueDegrees, s * 100, l * 100);
  return toHex(r, g, b);
}

export function hueDegrees(h: number): number {
  return Math.round(h * 360) % 360;
}

export function pickerHex({ h, s, l }: PickerHsl): string {
  return hexOf(hueDegrees(h), s, l);
}

/** A hex colour as picker values; anything else keeps `current`. */
export function pickerFromHex(text: string, current: PickerHsl): PickerHsl {
  const rgb = parseHex(text.trim());
  if (!rgb) return current;
  const { h, s, l } = rgbToHsl(rgb.r, rgb.g, rgb.b);
  return { h: h / 360, s: s / 100, l: l / 100 };
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Pad: saturation across, lightness up. */
export function padValues(x: number, y: number, box: Box): { s: number; l: number } {
  return { s: clamp01((x - box.left) / box.width), l: 1 - clamp01((y - box.top) / box.height) };
}

/** Rail: hue 1 at the top, 0 at the bottom. */
export function railHue(y: number, box: Box): number {
  return 1 - clamp01((y - box.top) / box.height);
}

export interface PadDot {
  x: number;
  y: number;
  scale: number;
  opacity: number;
}

export function padDots(s: number, l: number): PadDot[] {
  const dots: PadDot[] = [];
  for (let i = 0; i < GRID * GRID; i++) {
    const x = (i % GRID) / (GRID - 1);
    const y = Math.floor(i / GRID) / (GRID - 1);
    const d = Math.hypot(x - s, y - (1 - l));
    const k = Math.max(0, 1 - d / 0.42);
    dots.push({ x, y, scale: 0.35 + 1.85 * k, opacity: 0.18 + 0.82 * k });
  }
  return dots;
}

export function railFill({ h }: PickerHsl): { height: number; color: string } {
  return { height: Math.max(h * 100, 8), color: hexOf(hueDegrees(h), 0.22, 0.9) };
}

export function padTint({ h }: PickerHsl): string {
  return hexOf(hueDegrees(h), 0.35, 0.22);
}

export function padValueText({ s, l }: PickerHsl): string {
  return `Saturation ${Math.round(s * 100)}%, lightness ${Math.round(l * 100)}%`;
}
