import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PopupSession, type PopupView } from '../../lib/popupSession';

type Log = string[];

function fakeView(log: Log, overrides: Partial<PopupView> = {}) {
  const state = { shown: false, revealed: false, splash: false, copied: null as number | null };
  const view: PopupView = {
    resetForOpen: () => {
      log.push('reset-open');
      state.shown = true;
      state.revealed = false;
      state.splash = true;
    },
    startReloads: () => log.push('reloads'),
    rendered: () => Promise.resolve(),
    frame: () => new Promise((r) => setTimeout(r, 16)),
    focusSearch: () => log.push('focus'),
    reducedMotion: () => false,
    reveal: () => {
      log.push('reveal');
      state.revealed = true;
    },
    removeSplash: () => {
      log.push('splash-off');
      state.splash = false;
    },
    rowAnimations: (on) => log.push(`anim-${on}`),
    resetForClose: () => {
      log.push('reset-close');
      state.shown = false;
      state.revealed = false;
    },
    isShown: () => state.shown,
    ignorePointer: () => (log.push('ignore'), Promise.resolve()),
    hideWindow: () => (log.push('hide'), Promise.resolve()),
    copy: (id) => (log.push(`copy-${id}`), Promise.resolve()),
    markCopied: (id) => {
      state.copied = id;
      log.push(`mark-${id}`);
    },
    ...overrides,
  };
  return { view, state };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

const opens = (log: Log) => log.filter((l) => l === 'reset-open').length;

describe('open sequence', () => {
  it('runs once for the event, the hook and the replay of one seq, and again for a new seq', async () => {
    const log: Log = [];
    const s = new PopupSession(fakeView(log).view);
    void s.open(1);
    void s.open(1);
    await vi.advanceTimersByTimeAsync(70);
    void s.open(1);
    expect(opens(log)).toBe(1);
    void s.open(2); // a new number opens even within 320 ms
    expect(opens(log)).toBe(2);
    expect(s.lastSeq).toBe(2);
  });

  it('ignores an open without a number within 320 ms of the last accepted open', async () => {
    const log: Log = [];
    const s = new PopupSession(fakeView(log).view);
    void s.open(5);
    await vi.advanceTimersByTimeAsync(319);
    void s.open();
    expect(opens(log)).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    void s.open();
    expect(opens(log)).toBe(2);
  });

  it('focuses the search, reveals after 250 ms, removes the splash 300 ms later and ends opening', async () => {
    const log: Log = [];
    const { view, state } = fakeView(log);
    const s = new PopupSession(view);
    const done = s.open(1);
    expect(s.opening).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['reset-open', 'reloads', 'focus']);
    await vi.advanceTimersByTimeAsync(249);
    expect(state.revealed).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(state.revealed).toBe(true);
    expect(s.opening).toBe(false);
    expect(s.openStamp).toBe(1_000_250);
    await vi.advanceTimersByTimeAsync(16);
    expect(log.slice(-2)).toEqual(['anim-true', 'focus']);
    await vi.advanceTimersByTimeAsync(284);
    expect(state.splash).toBe(false);
  });

  it('waits 60 ms with reduced motion', async () => {
    const log: Log = [];
    const { view, state } = fakeView(log, { reducedMotion: () => true });
    void new PopupSession(view).open(1);
    await vi.advanceTimersByTimeAsync(60);
    expect(state.revealed).toBe(true);
  });

  it('is stopped by a close during the reveal wait: never revealed, hidden at the end', async () => {
    const log: Log = [];
    const { view, state } = fakeView(log);
    const s = new PopupSession(view);
    const opening = s.open(1);
    await vi.advanceTimersByTimeAsync(100);
    await s.close();
    await vi.advanceTimersByTimeAsync(500);
    await opening;
    expect(log).not.toContain('reveal');
    expect(log).not.toContain('splash-off');
    expect(state.shown).toBe(false);
    expect(log.slice(-2)).toEqual(['ignore', 'hide']);
    expect(s.opening).toBe(false);
    expect(s.closing).toBe(false);
  });

  it('a newer open takes over: the older one does not reveal or clear the flags', async () => {
    const log: Log = [];
    const s = new PopupSession(fakeView(log).view);
    void s.open(1);
    await vi.advanceTimersByTimeAsync(100);
    void s.open(2);
    await vi.advanceTimersByTimeAsync(200);
    expect(log.filter((l) => l === 'reveal')).toHaveLength(0);
    expect(s.opening).toBe(true);
    await vi.advanceTimersByTimeAsync(50);
    expect(log.filter((l) => l === 'reveal')).toHaveLength(1);
  });
});

describe('close', () => {
  it('waits at most 260 ms for the ignore-pointer answer, then hides; a second close does nothing', async () => {
    const log: Log = [];
    const { view } = fakeView(log, { ignorePointer: () => new Promise(() => {}) });
    const s = new PopupSession(view);
    const closing = s.close();
    void s.close();
    await vi.advanceTimersByTimeAsync(259);
    expect(log).not.toContain('hide');
    await vi.advanceTimersByTimeAsync(1);
    await closing;
    expect(log.filter((l) => l === 'reset-close')).toHaveLength(1);
    expect(log).toContain('hide');
  });

  it('completes when ignore-pointer and hide fail', async () => {
    const { view } = fakeView([], {
      ignorePointer: () => Promise.reject(new Error('x')),
      hideWindow: () => Promise.reject(new Error('y')),
    });
    const s = new PopupSession(view);
    await s.close();
    expect(s.closing).toBe(false);
  });
});

describe('copy then close', () => {
  it('keeps the copied mark at least 280 ms before hiding, and runs one copy at a time', async () => {
    const log: Log = [];
    const s = new PopupSession(fakeView(log, { frame: () => Promise.resolve() }).view);
    const first = s.copyAndClose(7, 'a');
    const second = s.copyAndClose(8, 'b');
    expect(await second).toBe(false);
    await vi.advanceTimersByTimeAsync(279);
    expect(log).not.toContain('hide');
    await vi.advanceTimersByTimeAsync(1);
    expect(await first).toBe(true);
    expect(log).toEqual(['mark-7', 'copy-7', 'anim-false', 'reset-close', 'ignore', 'hide']);
    expect(s.copying).toBe(false);
  });

  it('a failed copy logs, clears the mark and leaves the popup open', async () => {
    const log: Log = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { view, state } = fakeView(log, { copy: () => Promise.reject('no pasteboard') });
    const s = new PopupSession(view);
    const result = s.copyAndClose(3, 'x');
    await vi.advanceTimersByTimeAsync(300);
    expect(await result).toBe(false);
    expect(state.copied).toBeNull();
    expect(log).not.toContain('hide');
    expect(errors).toHaveBeenCalledWith('Failed to copy:', 'no pasteboard');
    errors.mockRestore();
  });

  it('does not start while a close runs', async () => {
    const log: Log = [];
    const s = new PopupSession(fakeView(log).view);
    void s.close();
    expect(await s.copyAndClose(1, 'a')).toBe(false);
  });
});

describe('focus loss', () => {
  async function openedAt(s: PopupSession) {
    void s.open(1);
    await vi.advanceTimersByTimeAsync(250);
  }

  it.each([
    ['within 450 ms of the open stamp', 449, false],
    ['450 ms after the open stamp', 450, true],
  ])('%s', async (_c, after, closes) => {
    const s = new PopupSession(fakeView([]).view);
    await openedAt(s);
    await vi.advanceTimersByTimeAsync(after);
    expect(s.closesOnBlur(false)).toBe(closes);
  });

  it('is kept while opening, during a row drag, during a window drag and 700 ms after it ends', async () => {
    const s = new PopupSession(fakeView([]).view);
    void s.open(1);
    expect(s.closesOnBlur(false)).toBe(false); // opening
    await vi.advanceTimersByTimeAsync(2000);
    expect(s.closesOnBlur(true)).toBe(false); // row drag
    expect(s.closesOnBlur(false)).toBe(true);
    s.dragStarted();
    await vi.advanceTimersByTimeAsync(9600);
    expect(s.closesOnBlur(false)).toBe(false);
    s.dragEnded();
    await vi.advanceTimersByTimeAsync(699);
    expect(s.closesOnBlur(false)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.windowDragging).toBe(false);
    expect(s.closesOnBlur(false)).toBe(true);
  });

  it('a focus loss that reaches the page after the close closes nothing', async () => {
    const log: Log = [];
    const s = new PopupSession(fakeView(log).view);
    await openedAt(s);
    await vi.advanceTimersByTimeAsync(1000);
    await s.close();
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.closesOnBlur(false)).toBe(false);
    expect(log.filter((l) => l === 'hide')).toEqual(['hide']);
  });

  it('a drag that never reports its end still stops guarding after 10 s', async () => {
    const s = new PopupSession(fakeView([]).view);
    await openedAt(s);
    await vi.advanceTimersByTimeAsync(1000);
    s.dragStarted();
    s.windowDragging = false; // the flag alone would still hold; the guard time runs out
    await vi.advanceTimersByTimeAsync(9999);
    expect(s.closesOnBlur(false)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.closesOnBlur(false)).toBe(true);
  });
});
