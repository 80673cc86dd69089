// The floating ghost of a dragged card or row: lifts, follows with a tilt, lands or vanishes.
import '../components/cardDragGhost.css';
import { prefersReducedMotion } from './motion';

export const VANISH_MS = 180;
export const LAND_MS = 280;

export interface GhostOptions {
  x: number;
  y: number;
  /** The grab point inside the element. */
  originX: number;
  originY: number;
  maxTilt?: number;
}

export interface GhostEnv {
  requestFrame(fn: () => void): number;
  cancelFrame(handle: number): void;
  setTimer(fn: () => void, ms: number): unknown;
  reducedMotion(): boolean;
}

export interface CardDragGhost {
  moveTo(x: number, y: number): void;
  land(target?: Element | null): Promise<void>;
  destroy(): void;
}

const browserEnv: GhostEnv = {
  requestFrame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (h) => cancelAnimationFrame(h),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  reducedMotion: prefersReducedMotion,
};

/** One frame of the tilt: eases towards 0.45 × the horizontal move, within ±maxTilt. */
export function tiltStep(tilt: number, dx: number, maxTilt: number, reduced: boolean): number {
  const target = reduced ? 0 : Math.max(-maxTilt, Math.min(maxTilt, 0.45 * dx));
  const next = tilt + 0.2 * (target - tilt);
  return Math.abs(next) < 0.01 ? 0 : next;
}

export function ghostTransform(x: number, y: number, tilt: number): string {
  return `translate3d(${x}px, ${y}px, 0) rotate(${tilt.toFixed(2)}deg)`;
}

export function cardDragGhost(el: HTMLElement, options: GhostOptions, env: GhostEnv = browserEnv): CardDragGhost {
  const maxTilt = options.maxTilt ?? 6;
  let x = options.x;
  let y = options.y;
  let lastX = x;
  let tilt = 0;
  let frame: number | null = null;
  let following = true;

  el.classList.add('card-drag-ghost');
  el.style.transformOrigin = `${options.originX}px ${options.originY}px`;
  el.style.transform = ghostTransform(x, y, 0);
  frame = env.requestFrame(() => {
    frame = null;
    if (following) el.classList.add('is-lifted');
  });

  const step = () => {
    frame = null;
    if (!following) return;
    tilt = tiltStep(tilt, x - lastX, maxTilt, env.reducedMotion());
    lastX = x;
    el.style.transform = ghostTransform(x, y, tilt);
    if (tilt !== 0) frame = env.requestFrame(step);
  };

  const stop = () => {
    following = false;
    if (frame !== null) env.cancelFrame(frame);
    frame = null;
  };

  return {
    moveTo(nx, ny) {
      if (!following) return;
      x = nx;
      y = ny;
      if (frame === null) frame = env.requestFrame(step);
    },
    land(target) {
      stop();
      if (env.reducedMotion()) {
        el.remove();
        return Promise.resolve();
      }
      el.classList.remove('is-lifted');
      if (!target) {
        el.classList.add('is-vanishing');
        return new Promise((resolve) => {
          env.setTimer(() => {
            el.remove();
            resolve();
          }, VANISH_MS);
        });
      }
      // Let the target settle where it is going before aiming at it.
      for (const a of target.parentElement?.getAnimations?.({ subtree: true }) ?? []) {
        try {
          a.finish();
        } catch {
          // an infinite animation cannot finish; it is left running
        }
      }
      const rect = target.getBoundingClientRect();
      const tx = rect.left + rect.width / 2 - el.offsetWidth / 2;
      const ty = rect.top + rect.height / 2 - el.offsetHeight / 2;
      el.classList.add('is-landing');
      el.style.transform = ghostTransform(tx, ty, 0);
      return new Promise((resolve) => {
        env.setTimer(resolve, LAND_MS);
      });
    },
    destroy() {
      stop();
      el.remove();
    },
  };
}
