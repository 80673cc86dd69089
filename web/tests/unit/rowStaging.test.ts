import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterNextFrame, drawnRows, stagedCount } from '../../lib/rowStaging';

const rows = (...ids: number[]) => ids.map((id) => ({ id }));
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

describe('stagedCount', () => {
  it.each([
    { name: 'nothing drawn: the budget', next: range(0, 60), drawn: [], budget: 8, limit: 60, keep: 0, want: 8 },
    { name: 'drawn rows are free', next: range(0, 60), drawn: range(0, 20), budget: 8, limit: 60, keep: 0, want: 28 },
    { name: 'drawn rows anywhere in the old page', next: [5, 1, 99, 2, 98, 3], drawn: [1, 2, 3, 5], budget: 1, limit: 60, keep: 0, want: 4 },
    { name: 'everything fits', next: range(0, 10), drawn: [], budget: 16, limit: 60, keep: 0, want: 10 },
    { name: 'the page size caps it', next: range(0, 100), drawn: range(0, 100), budget: 8, limit: 60, keep: 0, want: 60 },
    { name: 'the selected row is always drawn', next: range(0, 60), drawn: [], budget: 8, limit: 60, keep: 31, want: 31 },
    { name: 'a zero budget still draws the kept rows', next: range(0, 60), drawn: [], budget: 0, limit: 60, keep: 1, want: 1 },
    { name: 'an empty list', next: [], drawn: [1, 2], budget: 8, limit: 60, keep: 1, want: 0 },
  ])('$name', ({ next, drawn, budget, limit, keep, want }) => {
    expect(stagedCount(rows(...next), new Set(drawn), budget, limit, keep)).toBe(want);
  });
});

describe('drawnRows', () => {
  it.each([
    { pageSize: 60, staged: null, selection: 0, want: 60 },
    { pageSize: 60, staged: 8, selection: 0, want: 8 },
    { pageSize: 60, staged: 8, selection: 20, want: 21 },
    { pageSize: 83, staged: 24, selection: 82, want: 83 },
    { pageSize: 60, staged: 70, selection: 0, want: 60 },
  ])('page $pageSize, staged $staged, selection $selection -> $want', ({ pageSize, staged, selection, want }) => {
    expect(drawnRows(pageSize, staged, selection)).toBe(want);
  });
});

describe('afterNextFrame', () => {
  let frames: FrameRequestCallback[];
  beforeEach(() => {
    vi.useFakeTimers();
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('runs in the task after the frame, once', () => {
    const fn = vi.fn();
    afterNextFrame(fn, 100);
    vi.advanceTimersByTime(20);
    expect(fn).not.toHaveBeenCalled();
    frames.shift()!(0);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(fn).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(200);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('runs after the cap when no frame comes', () => {
    const fn = vi.fn();
    afterNextFrame(fn, 100);
    vi.advanceTimersByTime(99);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fn).toHaveBeenCalledTimes(1);
    frames.shift()!(0);
    vi.advanceTimersByTime(10);
    expect(fn).toHaveBeenCalledTimes(1);
  });
});
