// The image-download status bar: the thumbnail's flight into the well, texts and dismissal.

export type DownloadPhase = 'saving' | 'done' | 'error';

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** What a page hands to `DownloadWell`; a new run number starts a new download. */
export interface DownloadStatus {
  run: number;
  filename: string;
  thumb: string;
  from: Rect | null;
  phase: DownloadPhase;
  path: string;
}

export const FLIGHT_MS = 760;
export const FLIGHT_GRACE_MS = 250;
export const FLIGHT_EASING = 'cubic-bezier(0.5, 0, 0.35, 1)';
export const FLYER_MAX_PX = 220;
const FRAMES = 25;

export const PHASE_TEXT: Record<DownloadPhase, string> = {
  saving: 'Saving image…',
  done: 'Saved to Downloads',
  error: "Couldn't save image",
};

export function shownPhase(landed: boolean, phase: DownloadPhase): DownloadPhase {
  return landed ? phase : 'saving';
}

/** Milliseconds until the bar dismisses itself, or null while it stays. */
export function dismissDelay(shown: DownloadPhase, hovering: boolean): number | null {
  if (shown === 'saving' || hovering) return null;
  return shown === 'done' ? 4800 : 3800;
}

/** Whether the thumbnail flies, or the well lands at once. */
export function canFly(from: Rect | null, hasWell: boolean, reducedMotion: boolean): from is Rect {
  return !!from && hasWell && !reducedMotion && from.width >= 4;
}

export interface Flight {
  width: number;
  height: number;
  keyframes: Keyframe[];
}

/** The flyer's size and its 25 key frames from `from` to the centre of the well's resting rect. */
export function flightPlan(from: Rect, well: Rect): Flight {
  const k = Math.min(1, FLYER_MAX_PX / Math.max(from.width, from.height));
  const width = from.width * k;
  const height = from.height * k;
  const sx = from.left + from.width / 2;
  const sy = from.top + from.height / 2;
  const ex = well.left + well.width / 2;
  const ey = well.top + well.height / 2;
  const cx = sx + 0.3 * (ex - sx);
  const cy = Math.max(24, Math.min(sy, ey) - 150);
  const end = (0.8 * well.width) / Math.max(width, height);
  const keyframes: Keyframe[] = [];
  for (let i = 0; i < FRAMES; i++) {
    const t = i / (FRAMES - 1);
    const u = 1 - t;
    const x = u * u * sx + 2 * u * t * cx + t * t * ex;
    const y = u * u * sy + 2 * u * t * cy + t * t * ey;
    const pop = t < 0.14 ? 1 + 0.07 * Math.sin((Math.PI * t) / 0.14) : 1;
    const scale = (1 + (end - 1) * t * t) * pop;
    const rotate = -7 * Math.sin(Math.PI * t);
    const opacity = t < 0.88 ? 1 : Math.max(0, 1 - 6 * (t - 0.88));
    keyframes.push({
      offset: t,
      transform: `translate(${x - width / 2}px, ${y - height / 2}px) scale(${scale}) rotate(${rotate}deg)`,
      opacity,
      borderRadius: `${10 + 6 * t}px`,
    });
  }
  return { width, height, keyframes };
}

/** The vertical translation of a computed CSS transform ("matrix(...)" or "matrix3d(...)"). */
export function translationY(transform: string): number {
  const m = /^matrix(3d)?\((.+)\)$/.exec(transform.trim());
  if (!m) return 0;
  const values = m[2].split(',').map(Number);
  const ty = m[1] ? values[13] : values[5];
  return Number.isFinite(ty) ? ty : 0;
}
