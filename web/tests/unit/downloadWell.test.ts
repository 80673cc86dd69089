import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { canFly, dismissDelay, flightPlan, translationY, type DownloadStatus } from '../../lib/downloadWell';
import DownloadWell from '../../components/DownloadWell.svelte';

const parse = (transform: string) => {
  const m = /translate\((.+)px, (.+)px\) scale\((.+)\) rotate\((.+)deg\)/.exec(transform)!;
  return m.slice(1).map(Number);
};

describe('flight plan', () => {
  const from = { left: 100, top: 400, width: 440, height: 220 };
  const well = { left: 300, top: 560, width: 46, height: 46 };
  const plan = flightPlan(from, well);

  it('shrinks the flyer to at most 220 px', () => {
    expect([plan.width, plan.height]).toEqual([220, 110]);
    expect(flightPlan({ left: 0, top: 0, width: 80, height: 60 }, well)).toMatchObject({ width: 80, height: 60 });
  });

  it('has 25 frames from the picture centre to the well centre', () => {
    const frames = plan.keyframes;
    expect(frames).toHaveLength(25);
    expect(frames[0].offset).toBe(0);
    expect(frames[24].offset).toBe(1);
    const [x0, y0, s0, r0] = parse(frames[0].transform as string);
    expect([x0 + 110, y0 + 55]).toEqual([320, 510]);
    expect([s0, Math.abs(r0)]).toEqual([1, 0]);
    const [x1, y1, s1] = parse(frames[24].transform as string);
    expect(x1 + 110).toBeCloseTo(323);
    expect(y1 + 55).toBeCloseTo(583);
    expect(s1).toBeCloseTo((0.8 * 46) / 220);
  });

  it('rises through the control point, pops early, tilts mid-way and fades at the end', () => {
    const mid = parse(plan.keyframes[12].transform as string);
    // y at t = 0.5: 0.25·510 + 0.5·max(24, 510 − 150) + 0.25·583
    expect(mid[1] + 55).toBeCloseTo(0.25 * 510 + 0.5 * 360 + 0.25 * 583);
    expect(mid[3]).toBeCloseTo(-7);
    const early = parse(plan.keyframes[2].transform as string);
    expect(early[2]).toBeGreaterThan(1);
    expect(plan.keyframes[21].opacity).toBe(1);
    expect(plan.keyframes[24].opacity).toBeCloseTo(1 - 6 * 0.12);
    expect(plan.keyframes[24].borderRadius).toBe('16px');
  });

  it('keeps the control point at least 24 px from the top', () => {
    const high = flightPlan({ left: 0, top: 10, width: 40, height: 40 }, { left: 0, top: 20, width: 40, height: 40 });
    const y = parse(high.keyframes[12].transform as string)[1] + 20;
    expect(y).toBeCloseTo(0.25 * 30 + 0.5 * 24 + 0.25 * 40);
  });
});

describe('download bar rules', () => {
  it.each([
    ['saving', false, null],
    ['done', false, 4800],
    ['error', false, 3800],
    ['done', true, null],
  ] as const)('%s (hover %s) dismisses after %s ms', (phase, hover, ms) => {
    expect(dismissDelay(phase, hover)).toBe(ms);
  });

  it.each([
    [{ left: 0, top: 0, width: 100, height: 80 }, true, false, true],
    [{ left: 0, top: 0, width: 3.9, height: 80 }, true, false, false],
    [null, true, false, false],
    [{ left: 0, top: 0, width: 100, height: 80 }, false, false, false],
    [{ left: 0, top: 0, width: 100, height: 80 }, true, true, false],
  ])('flies from %j (well %s, reduced %s): %s', (from, well, reduced, flies) => {
    expect(canFly(from, well, reduced)).toBe(flies);
  });

  it.each([
    ['none', 0],
    ['matrix(1, 0, 0, 1, 0, 12.5)', 12.5],
    ['matrix3d(1,0,0,0,0,1,0,0,0,0,1,0,3,-7,0,1)', -7],
  ])('reads the translation of %s', (t, y) => expect(translationY(t)).toBe(y));
});

describe('DownloadWell', () => {
  let reduce = false;
  const animations: { finish: () => void }[] = [];

  beforeEach(() => {
    reduce = false;
    animations.length = 0;
    window.matchMedia = ((q: string) => ({ matches: reduce && q.includes('reduce'), media: q })) as never;
    Element.prototype.animate = function () {
      let done!: () => void;
      const finished = new Promise<void>((r) => (done = r));
      const a = { finished, finish: () => done(), cancel: () => {} };
      animations.push(a);
      return a as never;
    };
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const status = (over: Partial<DownloadStatus> = {}): DownloadStatus => ({
    run: 1,
    filename: 'quorvel_image_7.png',
    thumb: 'data:image/png;base64,AAAA',
    from: { left: 10, top: 10, width: 200, height: 120 },
    phase: 'saving',
    path: '',
    ...over,
  });
  const settle = async () => {
    for (let i = 0; i < 5; i++) await tick();
  };

  it('lands at once with reduced motion and reveals the saved file', async () => {
    reduce = true;
    const onreveal = vi.fn();
    const { container, rerender, getByText } = render(DownloadWell, { download: status(), isMac: false, onreveal });
    await settle();
    expect(document.querySelector('.dl-flyer')).toBeNull();
    expect(getByText('Saving image…')).toBeTruthy();
    await rerender({ download: status({ phase: 'done', path: '/home/u/Downloads/x.png' }) });
    expect(getByText('Saved to Downloads')).toBeTruthy();
    expect(container.querySelector('.thumb')).not.toBeNull();
    const reveal = getByText('Show in folder');
    expect(reveal.classList.contains('visible')).toBe(true);
    await fireEvent.click(reveal);
    expect(onreveal).toHaveBeenCalledWith('/home/u/Downloads/x.png');
  });

  it('flies the picture, lands when the animation ends, and a new run drops the old flight', async () => {
    const { container, rerender } = render(DownloadWell, { download: status() });
    await settle();
    vi.advanceTimersToNextFrame();
    await settle();
    expect(document.querySelectorAll('.dl-flyer')).toHaveLength(1);
    await rerender({ download: status({ run: 2, thumb: '' }) });
    expect(document.querySelectorAll('.dl-flyer')).toHaveLength(0);
    animations[0].finish();
    await settle();
    expect(container.querySelector('.well.bounce')).toBeNull();
    vi.advanceTimersToNextFrame();
    await settle();
    expect(document.querySelector('.dl-flyer.no-thumb')).not.toBeNull();
    vi.advanceTimersByTime(1010);
    await settle();
    expect(document.querySelector('.dl-flyer')).toBeNull();
    expect(container.querySelector('.well.bounce')).not.toBeNull();
  });

  it('stays open while hovered and restarts the full countdown on leaving', async () => {
    reduce = true;
    const ondismiss = vi.fn();
    const { container } = render(DownloadWell, { download: status({ phase: 'done' }), ondismiss });
    await settle();
    const bar = container.querySelector('.download-well-bar')!;
    vi.advanceTimersByTime(4000);
    await fireEvent.pointerEnter(bar);
    vi.advanceTimersByTime(10000);
    expect(ondismiss).not.toHaveBeenCalled();
    await fireEvent.pointerLeave(bar);
    vi.advanceTimersByTime(4799);
    expect(ondismiss).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(ondismiss).toHaveBeenCalledTimes(1);
  });

  it('shows an error and dismisses after 3800 ms', async () => {
    reduce = true;
    const ondismiss = vi.fn();
    const { getByText, container } = render(DownloadWell, { download: status({ phase: 'error' }), ondismiss });
    await settle();
    expect(getByText("Couldn't save image")).toBeTruthy();
    expect(container.querySelector('.badge.err')!.textContent).toBe('!');
    expect(getByText('Show in Finder').getAttribute('aria-hidden')).toBe('true');
    vi.advanceTimersByTime(3800);
    expect(ondismiss).toHaveBeenCalledTimes(1);
  });
});
