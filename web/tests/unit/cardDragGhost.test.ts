import { describe, expect, it, vi } from 'vitest';
import { cardDragGhost, ghostTransform, tiltStep, type GhostEnv } from '../../lib/cardDragGhost';

describe('tilt', () => {
  it.each([
    ['eases a fifth of the way to 0.45 × the move', 0, 10, 6, false, 0.9],
    ['is limited to the maximum tilt', 0, 100, 6, false, 1.2],
    ['is limited on the left too', 0, -100, 1.5, false, -0.3],
    ['falls back when the pointer stops', 5, 0, 6, false, 4],
    ['snaps to 0 below 0.01', 0.012, 0, 6, false, 0],
    ['stays flat with reduced motion', 0, 50, 6, true, 0],
  ])('%s', (_name, tilt, dx, max, reduced, next) => {
    expect(tiltStep(tilt, dx, max, reduced)).toBeCloseTo(next, 10);
  });

  it('never goes beyond the maximum however long the pointer races', () => {
    let tilt = 0;
    for (let i = 0; i < 200; i++) {
      tilt = tiltStep(tilt, 500, 6, false);
      expect(Math.abs(tilt)).toBeLessThanOrEqual(6);
    }
    expect(tilt).toBeCloseTo(6, 5);
  });

  it('writes the rotation with two decimals', () => {
    expect(ghostTransform(3, 4, 1.23456)).toBe('translate3d(3px, 4px, 0) rotate(1.23deg)');
  });
});

function env(reduced = false) {
  const frames = new Map<number, () => void>();
  const timers: { fn: () => void; ms: number }[] = [];
  let next = 1;
  const e: GhostEnv = {
    requestFrame: (fn) => (frames.set(next, fn), next++),
    cancelFrame: (h) => frames.delete(h),
    setTimer: (fn, ms) => timers.push({ fn, ms }),
    reducedMotion: () => reduced,
  };
  const runFrames = () => {
    const pending = [...frames.values()];
    frames.clear();
    pending.forEach((f) => f());
    return pending.length;
  };
  return { e, frames, timers, runFrames };
}

function ghostEl() {
  const el = document.createElement('div');
  document.body.appendChild(el);
  return el;
}

describe('cardDragGhost', () => {
  it('lifts on the next frame and follows with a tilt that settles', () => {
    const { e, runFrames } = env();
    const el = ghostEl();
    const g = cardDragGhost(el, { x: 10, y: 20, originX: 5, originY: 6 }, e);
    expect(el.style.transformOrigin).toBe('5px 6px');
    expect(el.style.transform).toBe('translate3d(10px, 20px, 0) rotate(0.00deg)');
    runFrames();
    expect(el.classList.contains('is-lifted')).toBe(true);
    g.moveTo(30, 25);
    g.moveTo(40, 25);
    expect(runFrames()).toBe(1);
    expect(el.style.transform).toBe('translate3d(40px, 25px, 0) rotate(1.20deg)');
    let frames = 0;
    while (runFrames() > 0) frames++;
    expect(frames).toBeLessThan(100);
    expect(el.style.transform).toBe('translate3d(40px, 25px, 0) rotate(0.00deg)');
    g.destroy();
    expect(el.isConnected).toBe(false);
  });

  it('vanishes without a target, removed after 180 ms', async () => {
    const { e, timers } = env();
    const el = ghostEl();
    const g = cardDragGhost(el, { x: 0, y: 0, originX: 0, originY: 0 }, e);
    const landed = g.land(null);
    expect(el.classList.contains('is-vanishing')).toBe(true);
    expect(timers[0].ms).toBe(180);
    expect(el.isConnected).toBe(true);
    timers[0].fn();
    await landed;
    expect(el.isConnected).toBe(false);
  });

  it('lands on a target centre after its parent settles and stays until destroyed', async () => {
    const { e, timers, frames } = env();
    const el = ghostEl();
    const parent = document.createElement('div');
    const target = document.createElement('div');
    parent.appendChild(target);
    document.body.appendChild(parent);
    const finish = vi.fn();
    parent.getAnimations = () => [{ finish } as unknown as Animation];
    target.getBoundingClientRect = () => ({ left: 100, top: 200, width: 60, height: 40 }) as DOMRect;
    const g = cardDragGhost(el, { x: 0, y: 0, originX: 0, originY: 0 }, e);
    g.moveTo(50, 50);
    const landed = g.land(target);
    expect(frames.size).toBe(0);
    expect(finish).toHaveBeenCalled();
    expect(el.classList.contains('is-landing')).toBe(true);
    expect(el.style.transform).toBe('translate3d(130px, 220px, 0) rotate(0.00deg)');
    expect(timers[0].ms).toBe(280);
    timers[0].fn();
    await landed;
    expect(el.isConnected).toBe(true);
    g.moveTo(0, 0);
    expect(frames.size).toBe(0);
    g.destroy();
    expect(el.isConnected).toBe(false);
  });

  it('removes the ghost at once with reduced motion', async () => {
    const { e, timers } = env(true);
    const el = ghostEl();
    await cardDragGhost(el, { x: 0, y: 0, originX: 0, originY: 0 }, e).land(document.body);
    expect(el.isConnected).toBe(false);
    expect(timers).toHaveLength(0);
  });
});
