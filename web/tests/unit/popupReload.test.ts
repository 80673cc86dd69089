import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createReloadController } from '../../lib/reloadController';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(10_000);
});
afterEach(() => vi.useRealTimers());

function setup(held = () => false) {
  const loads: number[] = [];
  const applied: number[] = [];
  let answer: (() => void) | null = null;
  let slow = false;
  const c = createReloadController({
    debounceMs: 120,
    held,
    load: async (current) => {
      loads.push(Date.now());
      if (slow) await new Promise<void>((r) => (answer = r));
      if (current()) applied.push(Date.now());
    },
  });
  return {
    c,
    loads,
    applied,
    slowly: () => (slow = true),
    answer: () => answer?.(),
  };
}

describe('reload controller', () => {
  it('collapses a burst into one load 120 ms after the last event', async () => {
    const { c, loads } = setup();
    c.schedule();
    await vi.advanceTimersByTimeAsync(100);
    c.schedule();
    await vi.advanceTimersByTimeAsync(119);
    expect(loads).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(loads).toEqual([10_220]);
  });

  it('skips a load suppressed at the event, and runs it once the suppression ends', async () => {
    const { c, loads } = setup();
    c.suppress(1800);
    c.schedule();
    c.schedule();
    await vi.advanceTimersByTimeAsync(1799);
    expect(loads).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(120 + 1);
    expect(loads).toEqual([11_920]);
  });

  it('skips a load suppressed when the timer fires, with a trailing load after', async () => {
    const { c, loads } = setup();
    c.schedule();
    await vi.advanceTimersByTimeAsync(50);
    c.suppress(800);
    await vi.advanceTimersByTimeAsync(200);
    expect(loads).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(2000);
    expect(loads).toHaveLength(1);
  });

  it('only moves the suppression later; clearing it lets a load run at once', async () => {
    const { c, loads } = setup();
    c.suppress(2000);
    c.suppress(500);
    expect(c.suppressedUntil()).toBe(12_000);
    c.run();
    c.clearSuppression();
    c.run();
    await vi.advanceTimersByTimeAsync(0);
    expect(loads).toEqual([10_000]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(loads).toHaveLength(1); // the dropped run was served by the later one
  });

  it('does not apply an answer that started before a suppression', async () => {
    const t = setup();
    t.slowly();
    t.c.run();
    await vi.advanceTimersByTimeAsync(0);
    t.c.suppress(1800);
    t.answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.applied).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1800 + 120);
    expect(t.loads).toHaveLength(2);
  });

  it('holds loads while the page holds them, and loads when told the hold ended', async () => {
    let dragging = true;
    const { c, loads } = setup(() => dragging);
    c.schedule();
    await vi.advanceTimersByTimeAsync(5000);
    expect(loads).toHaveLength(0);
    dragging = false;
    c.released();
    await vi.advanceTimersByTimeAsync(120);
    expect(loads).toHaveLength(1);
    c.released(); // nothing was dropped since
    await vi.advanceTimersByTimeAsync(1000);
    expect(loads).toHaveLength(1);
  });

  it('runs nothing after dispose', async () => {
    const { c, loads } = setup();
    c.schedule();
    c.dispose();
    c.run();
    await vi.advanceTimersByTimeAsync(1000);
    expect(loads).toHaveLength(0);
  });
});
