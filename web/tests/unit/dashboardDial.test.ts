import { describe, expect, it } from 'vitest';
import {
  DIAL_STEPS,
  MAX_ANGLE,
  angleOf,
  endTimeLine,
  faceText,
  flickFrame,
  isMajor,
  labelText,
  minutesAt,
  releaseAction,
  rubberBand,
  stepAt,
  stepMove,
  stepOf,
  wheelEffect,
  wrapDegrees,
} from '../../lib/dial';

describe('dial steps', () => {
  it('has 53 steps over 312 degrees', () => {
    expect(DIAL_STEPS).toHaveLength(53);
    expect(MAX_ANGLE).toBe(312);
    expect(DIAL_STEPS.slice(0, 17)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20]);
    expect(DIAL_STEPS[DIAL_STEPS.length - 1]).toBe(1440);
    expect(DIAL_STEPS).toContain(330);
    expect(DIAL_STEPS).not.toContain(390);
  });

  it.each([
    [0, 0],
    [5, 5],
    [15, 15],
    [20, 16],
    [60, 24],
    [360, 34],
    [420, 35],
    [1440, 52],
    [17, 15],
    [18, 16],
    [2000, 52],
  ])('%d minutes sit on step %d', (minutes, step) => {
    expect(stepOf(minutes)).toBe(step);
    expect(angleOf(minutes)).toBe(step * 6);
  });

  it('reads the step under the needle, clamped to the ring', () => {
    expect(stepAt(-40)).toBe(0);
    expect(stepAt(2.9)).toBe(0);
    expect(stepAt(3)).toBe(1);
    expect(stepAt(400)).toBe(52);
    expect(minutesAt(16 * 6)).toBe(20);
  });

  it('marks the major ticks', () => {
    expect(DIAL_STEPS.filter(isMajor)).toEqual([0, 5, 15, 30, 45, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600, 660, 720, 780, 840, 900, 960, 1020, 1080, 1140, 1200, 1260, 1320, 1380, 1440]);
  });
});

describe('dial physics', () => {
  it.each([
    [100, 100],
    [-4, -Math.min(14, 2.2 * 2)],
    [-100, -14],
    [312 + 9, 312 + 6.6],
    [312 + 1000, 326],
  ])('rubber band of %d is %d', (raw, shown) => {
    expect(rubberBand(raw)).toBeCloseTo(shown, 6);
  });

  it.each([
    [{ deltaX: 0, deltaY: 100, deltaMode: 0 }, { step: -1 }],
    [{ deltaX: 0, deltaY: -53, deltaMode: 0 }, { step: 1 }],
    [{ deltaX: 0, deltaY: 3, deltaMode: 1 }, { step: -1 }],
    [{ deltaX: -120, deltaY: 4, deltaMode: 0 }, { step: 1 }],
    [{ deltaX: 0, deltaY: 10, deltaMode: 0 }, { rawDelta: -2.2 }],
    [{ deltaX: 0, deltaY: 50.5, deltaMode: 0 }, { rawDelta: -0.22 * 50.5 }],
  ])('wheel %j', (e, effect) => {
    const out = wheelEffect(e);
    if ('rawDelta' in effect) expect((out as { rawDelta: number }).rawDelta).toBeCloseTo(effect.rawDelta, 6);
    else expect(out).toEqual(effect);
  });

  it('a wheel notch down at 5 minutes goes to 4; keys step by 1 or by 5 with Shift', () => {
    const notch = wheelEffect({ deltaX: 0, deltaY: 100, deltaMode: 0 }) as { step: number };
    expect(DIAL_STEPS[stepOf(5) + notch.step]).toBe(4);
    expect(DIAL_STEPS[stepOf(10) + 5]).toBe(15);
    expect(DIAL_STEPS[stepOf(15) + 1]).toBe(20);
  });

  it('times step moves by the distance and picks the curve', () => {
    expect(stepMove(6).duration).toBeCloseTo(209.6);
    expect(stepMove(312).duration).toBe(620);
    expect(stepMove(30, 180).duration).toBe(180);
    expect(stepMove(41).ease(0.25)).toBeCloseTo(4 * 0.25 ** 3);
    expect(stepMove(40).ease(0.25)).toBeCloseTo(1 - 0.75 ** 3);
  });

  it('wraps angle changes into -180 … 180', () => {
    expect(wrapDegrees(350)).toBe(-10);
    expect(wrapDegrees(-350)).toBe(10);
    expect(wrapDegrees(90)).toBe(90);
  });

  it.each([
    [0.05, 100, false, { snap: 220 }],
    [0.5, 100, true, { snap: 220 }],
    [0.5, 330, false, { snap: 220 }],
    [0.5, 100, false, { flick: 0.5 }],
    [-3, 100, false, { flick: -1.2 }],
  ])('release at %d deg/ms from %d (reduced %s)', (v, raw, reduced, action) => {
    expect(releaseAction(v, raw, reduced)).toEqual(action);
  });

  it('a flick decays and stops when slow or past an end', () => {
    let state = { angle: 100, v: 1 };
    let frames = 0;
    let out;
    do {
      out = flickFrame(state, 16);
      state = out.state;
      frames++;
    } while (!out.done && frames < 1000);
    expect(out.done).toBe(true);
    expect(out.left).toBe(false);
    expect(state.angle).toBeGreaterThan(150);
    const past = flickFrame({ angle: 310, v: 1.2 }, 16);
    expect(past.done && past.left).toBe(true);
  });
});

describe('dial texts', () => {
  it.each([
    [0, 'Off', 'NO TIMER'],
    [1, '1', 'MINUTE'],
    [45, '45', 'MINUTES'],
    [60, '1', 'HOUR'],
    [90, '1:30', 'HR  MIN'],
    [1440, '24', 'HOURS'],
  ])('face of %d minutes', (m, big, unit) => {
    expect(faceText(m)).toEqual({ big, unit });
  });

  it('labels the steps', () => {
    expect([0, 5, 45, 60, 180, 1440].map(labelText)).toEqual(['off', '5m', '45m', '1h', '3h', '24h']);
  });

  it('says when the clip goes: today, tomorrow, or never', () => {
    const late = new Date(2026, 0, 10, 23, 0, 0);
    const end = new Date(2026, 0, 11, 0, 30, 0).toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
    expect(endTimeLine(90, late)).toBe(`Disappears tomorrow at ${end}`);
    const noon = new Date(2026, 0, 10, 12, 0, 0);
    expect(endTimeLine(30, noon)).toMatch(/^Disappears at /);
    expect(endTimeLine(0, noon)).toBe('Clip stays until you delete it');
  });
});
