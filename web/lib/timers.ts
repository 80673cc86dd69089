// Auto-disappear timers of the dashboard cards: remaining time, its texts and the
// arithmetic of pausing.

import { hasTimer } from './clipList';

export const PAUSE_EXTENSION_SECS = 30 * 24 * 3600;

/** The paused remainder when there is one, else the time left until the expiry, else 0. */
export function remainingSecs(expiresAt: number | null, paused: number | undefined, nowSecs: number): number {
  if (paused !== undefined) return paused;
  if (hasTimer(expiresAt)) return Math.max(0, expiresAt - nowSecs);
  return 0;
}

export function hasActiveTimer(expiresAt: number | null, paused: number | undefined, nowSecs: number): boolean {
  return paused !== undefined || remainingSecs(expiresAt, paused, nowSecs) > 0;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The card menu's value: "1h 02m 05s", or "0:59". */
export function formatRemaining(s: number): string {
  if (s <= 0) return '0s';
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = Math.floor(s % 60);
  if (h > 0) return `${h}h ${two(m)}m ${two(sec)}s`;
  return `${Math.floor(s / 60)}:${two(sec)}`;
}

/** The badge's time: H:MM:SS with hours, else MM:SS. */
export function islandTime(s: number): string {
  const t = Math.max(0, Math.floor(s));
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const sec = t % 60;
  return h > 0 ? `${h}:${two(m)}:${two(sec)}` : `${two(m)}:${two(sec)}`;
}

/** Minutes the dial opens at for a clip with `remaining` seconds left. */
export function dialStartMinutes(remaining: number): number {
  return remaining > 0 ? Math.max(1, Math.round(remaining / 60)) : 5;
}

/** The whole seconds of the native timer of a paused clip. */
export function pausedNativeSecs(remaining: number): number {
  return remaining + PAUSE_EXTENSION_SECS;
}
