// Arithmetic of the auto-disappear dial: its 53 minute steps on a 312-degree ring, the
// rubber band, wheel and flick physics, and the texts of its face and end-time line.

function buildSteps(): number[] {
  const s = [0];
  for (let m = 1; m <= 15; m++) s.push(m);
  for (let m = 20; m <= 55; m += 5) s.push(m);
  for (let m = 60; m <= 360; m += 30) s.push(m);
  for (let m = 420; m <= 1440; m += 60) s.push(m);
  return s;
}

export const DIAL_STEPS: readonly number[] = buildSteps();
export const STEP_DEG = 6;
export const LAST_STEP = DIAL_STEPS.length - 1;
export const MAX_ANGLE = LAST_STEP * STEP_DEG;
export const PRESETS: readonly { label: string; minutes: number }[] = [
  { label: 'Off', minutes: 0 },
  { label: '5m', minutes: 5 },
  { label: '30m', minutes: 30 },
  { label: '1h', minutes: 60 },
  { label: '6h', minutes: 360 },
  { label: '24h', minutes: 1440 },
];
export const LABELLED: readonly number[] = [0, 5, 10, 15, 30, 45, 60, 180, 360, 720, 1080, 1440];

export function isMajor(minutes: number): boolean {
  return [0, 5, 15, 30, 45, 60].includes(minutes) || (minutes > 60 && minutes % 60 === 0);
}

export const clampStep = (i: number) => Math.max(0, Math.min(LAST_STEP, i));

export function stepAt(angle: number): number {
  return clampStep(Math.round(angle / STEP_DEG));
}

export function minutesAt(angle: number): number {
  return DIAL_STEPS[stepAt(angle)];
}

/** The step of a minute value: the nearest, ties to the lower one. */
export function stepOf(minutes: number): number {
  let best = 0;
  for (let i = 1; i < DIAL_STEPS.length; i++) {
    if (Math.abs(DIAL_STEPS[i] - minutes) < Math.abs(DIAL_STEPS[best] - minutes)) best = i;
  }
  return best;
}

export function angleOf(minutes: number): number {
  return stepOf(minutes) * STEP_DEG;
}

/** The drawn angle: beyond either end the ring gives by at most 14 degrees. */
export function rubberBand(raw: number): number {
  if (raw < 0) return -Math.min(14, 2.2 * Math.sqrt(-raw));
  if (raw > MAX_ANGLE) return MAX_ANGLE + Math.min(14, 2.2 * Math.sqrt(raw - MAX_ANGLE));
  return raw;
}

export const easeOutCubic = (t: number) => 1 - (1 - t) ** 3;
export const easeInOutCubic = (t: number) => (t < 0.5 ? 4 * t ** 3 : 1 - (-2 * t + 2) ** 3 / 2);

/** Duration and curve of a step move over `degrees`, unless a duration is given. */
export function stepMove(degrees: number, duration?: number): { duration: number; ease: (t: number) => number } {
  const d = Math.abs(degrees);
  return {
    duration: duration ?? Math.min(620, 200 + 1.6 * d),
    ease: d > 40 ? easeInOutCubic : easeOutCubic,
  };
}

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
}

/** A wheel event: a whole step (+1 longer, −1 shorter) for a notch, else a raw angle change. */
export function wheelEffect(e: WheelInput): { step: number } | { rawDelta: number } {
  const delta = Math.abs(e.deltaY) >= Math.abs(e.deltaX) ? e.deltaY : e.deltaX;
  const notch = e.deltaMode !== 0 || (Number.isInteger(delta) && Math.abs(delta) >= 50);
  if (notch) return { step: delta < 0 ? 1 : delta > 0 ? -1 : 0 };
  return { rawDelta: -0.22 * delta };
}

/** Signed angle change wrapped into −180 … 180. */
export function wrapDegrees(d: number): number {
  let x = d % 360;
  if (x > 180) x -= 360;
  if (x < -180) x += 360;
  return x;
}

export interface FlickState {
  angle: number;
  v: number;
}

/** One frame of a flick: moves by v × dt, decays v; done when slow or out of range. */
export function flickFrame(s: FlickState, dt: number): { state: FlickState; done: boolean; left: boolean } {
  const angle = s.angle + s.v * dt;
  const v = s.v * 0.99 ** dt;
  const left = angle < 0 || angle > MAX_ANGLE;
  return { state: { angle, v }, done: Math.abs(v) <= 0.03 || left, left };
}

/** Release: snap (220 ms) for a slow drag, reduced motion or beyond an end, else flick. */
export function releaseAction(v: number, raw: number, reduced: boolean): { snap: number } | { flick: number } {
  if (reduced || Math.abs(v) < 0.08 || raw < 0 || raw > MAX_ANGLE) return { snap: 220 };
  return { flick: Math.max(-1.2, Math.min(1.2, v)) };
}

export function faceText(minutes: number): { big: string; unit: string } {
  if (minutes === 0) return { big: 'Off', unit: 'NO TIMER' };
  if (minutes < 60) return { big: String(minutes), unit: minutes === 1 ? 'MINUTE' : 'MINUTES' };
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (m === 0) return { big: String(h), unit: h === 1 ? 'HOUR' : 'HOURS' };
  return { big: `${h}:${String(m).padStart(2, '0')}`, unit: 'HR  MIN' };
}

export function endTimeLine(minutes: number, now: Date): string {
  if (minutes === 0) return 'Clip stays until you delete it';
  const end = new Date(now.getTime() + minutes * 60_000);
  const today = end.toDateString() === now.toDateString();
  const time = end.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
  return `Disappears ${today ? 'at' : 'tomorrow at'} ${time}`;
}

export function labelText(minutes: number): string {
  if (minutes === 0) return 'off';
  return minutes >= 60 ? `${minutes / 60}h` : `${minutes}m`;
}
