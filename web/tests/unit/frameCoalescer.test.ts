import { describe, expect, it, vi } from 'vitest';
import { frameCoalescer } from '../../lib/frameCoalescer';

function manual() {
  const queued: (() => void)[] = [];
  return { schedule: (fn: () => void) => queued.push(fn), queued, run: () => queued.splice(0).forEach((fn) => fn()) };
}

describe('frameCoalescer', () => {
  it('a burst of pushes schedules one apply, which takes the last value', () => {
    const frames = manual();
    const apply = vi.fn();
    const c = frameCoalescer<string>(apply, frames.schedule);
    for (const text of ['n', 'no', 'not', 'note']) c.push(text);
    expect(frames.queued).toHaveLength(1);
    expect(apply).not.toHaveBeenCalled();
    frames.run();
    expect(apply.mock.calls).toEqual([['note']]);
  });

  it('a push after the apply schedules the next one; a push back to an earlier value still applies', () => {
    const frames = manual();
    const apply = vi.fn();
    const c = frameCoalescer<string>(apply, frames.schedule);
    c.push('a');
    frames.run();
    c.push('ab');
    c.push('a');
    expect(frames.queued).toHaveLength(1);
    frames.run();
    expect(apply.mock.calls).toEqual([['a'], ['a']]);
  });

  it('by default applies only after the next animation frame, not within it', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'setTimeout', 'clearTimeout'] });
    try {
      const apply = vi.fn();
      const c = frameCoalescer<string>(apply);
      c.push('x');
      let inFrame: number | undefined;
      requestAnimationFrame(() => (inFrame = apply.mock.calls.length));
      vi.advanceTimersToNextFrame();
      expect(inFrame).toBe(0);
      vi.advanceTimersByTime(1);
      expect(apply.mock.calls).toEqual([['x']]);
    } finally {
      vi.useRealTimers();
    }
  });
});
