import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BlurHide, HeightReport } from '../../lib/controlWindow';

describe('height report', () => {
  it.each([
    // [previous content, next content, sent]
    [300.2, 300.7, null], // the same whole height
    [300.2, 301.2, 316],
    [300, 300, null],
  ])('content %d then %d sends %j', (first, second, sent) => {
    const r = new HeightReport();
    expect(r.next(first, 14)).toBe(Math.ceil(first + 14));
    expect(r.next(second, 14)).toBe(sent);
  });

  it('sends nothing for an empty menu and again after a reset', () => {
    const r = new HeightReport();
    expect(r.next(0, 0)).toBeNull();
    expect(r.next(200, 14)).toBe(214);
    expect(r.next(200, 14)).toBeNull();
    r.reset();
    expect(r.next(200, 14)).toBe(214);
  });
});

describe('blur hide', () => {
  let now = 0;
  let focused = false;
  const hide = vi.fn(async () => {});
  const make = () => new BlurHide({ now: () => now, isFocused: async () => focused, hide });

  beforeEach(() => {
    vi.useFakeTimers();
    now = 10_000;
    focused = false;
    hide.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  const wait = async (ms: number) => {
    now += ms;
    await vi.advanceTimersByTimeAsync(ms);
  };

  it('a blur 100 ms after opening does not hide', async () => {
    const b = make();
    b.opened();
    await wait(100);
    b.focusChanged(false);
    await wait(1000);
    expect(hide).not.toHaveBeenCalled();
  });

  it('a blur 600 ms after opening hides 220 ms later', async () => {
    const b = make();
    b.opened();
    await wait(600);
    b.focusChanged(false);
    await wait(219);
    expect(hide).not.toHaveBeenCalled();
    await wait(1);
    expect(hide).toHaveBeenCalledTimes(1);
  });

  it('focus back within 220 ms keeps it open', async () => {
    const b = make();
    b.opened();
    await wait(600);
    b.focusChanged(false);
    focused = true;
    await wait(220);
    expect(hide).not.toHaveBeenCalled();
  });

  it('a re-opening during the wait keeps it open', async () => {
    const b = make();
    b.opened();
    await wait(600);
    b.focusChanged(false);
    await wait(100);
    b.opened();
    await wait(120);
    expect(hide).not.toHaveBeenCalled();
  });

  it('destroy cancels a pending hide', async () => {
    const b = make();
    await wait(600);
    b.focusChanged(false);
    b.destroy();
    await wait(500);
    expect(hide).not.toHaveBeenCalled();
  });
});
