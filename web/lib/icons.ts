// Stroke widths and sizes of the line icons (24 × 24 drawings with round caps and joins).

export type IconSize = number | string;

/** Stroke widths for a numeric size of at most 12, 14, 16, larger; and for a CSS length. */
export type StrokeSteps = readonly [at12: number, at14: number, at16: number, larger: number, text: number];

export const STROKES = {
  text: [2.1, 1.9, 1.75, 1.75, 1.75],
  image: [1.55, 1.4, 1.3, 1.3, 1.3],
  pin: [2.1, 2, 1.85, 1.85, 2],
  pasteQueue: [2, 1.85, 1.75, 1.75, 1.75],
  save: [2.2, 2, 1.8, 1.8, 1.8],
  tray: [1.9, 1.8, 1.7, 1.65, 1.7],
} as const satisfies Record<string, StrokeSteps>;

export function strokeFor(steps: StrokeSteps, size: IconSize, explicit?: number | null): number {
  if (typeof explicit === 'number' && Number.isFinite(explicit)) return explicit;
  if (typeof size !== 'number') return steps[4];
  if (size <= 12) return steps[0];
  if (size <= 14) return steps[1];
  if (size <= 16) return steps[2];
  return steps[3];
}

/** The width and height attribute: a number of px, or a CSS length as given. */
export function iconDimension(size: IconSize): string {
  return typeof size === 'number' ? `${size}px` : size;
}

/** Properties every icon takes. */
export interface IconProps {
  size?: IconSize;
  strokeWidth?: number | null;
  class?: string;
}
