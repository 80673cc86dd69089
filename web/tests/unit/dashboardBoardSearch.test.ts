// The board's cards and their marks follow a typed search once the keys stand still: a burst
// of keys leaves the cards alone until its last key, then redraws them once. A cleared search
// or another space is drawn at once.
import { cleanup, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/ipc', () => ({
  invoke: (cmd: string) =>
    Promise.resolve(cmd === 'get_clips' ? ['alpha one', 'alpha two', 'beta three', 'gamma four'].map((t, i) => [t, 'text', '2026-01-01 10:00:00', i + 1, 0, 0, null]) : null),
  emit: () => Promise.resolve(),
  listen: () => Promise.resolve(() => {}),
}));

const { DashboardState } = await import('../../routes/dashboard/state.svelte');
const { DashboardActions } = await import('../../routes/dashboard/actions.svelte');
const { SEARCH_SETTLE_MS } = await import('../../routes/dashboard/boardDraw');
const Board = (await import('../../routes/dashboard/Board.svelte')).default;

// jsdom has no layout observers: sizes stay 0 and every element counts as out of view.
class NoObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
vi.stubGlobal('ResizeObserver', NoObserver);
vi.stubGlobal('IntersectionObserver', NoObserver);

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const cardIds = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>('.card-slot')].map((e) => Number(e.dataset.slotClip));
const marks = (root: HTMLElement) => [...root.querySelectorAll('mark.search-highlight')].map((m) => m.textContent);

describe('board and a typed search', () => {
  it('keeps the cards and marks until the keys stand still, then filters and marks once', async () => {
    const s = new DashboardState();
    await s.loadBoard();
    const view = render(Board, { s, a: new DashboardActions(s) });
    await tick();
    const root = view.container as HTMLElement;
    await vi.waitFor(() => expect(cardIds(root).sort()).toEqual([1, 2, 3, 4]));

    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'setTimeout', 'clearTimeout'] });
    for (const text of ['a', 'al', 'alp', 'alph']) {
      s.typeSearch(text);
      vi.advanceTimersToNextFrame();
      vi.advanceTimersByTime(20);
      await tick();
      expect(s.searchText).toBe(text); // the board's state follows each key...
      expect(cardIds(root).sort()).toEqual([1, 2, 3, 4]); // ...its cards wait
      expect(marks(root)).toEqual([]);
    }
    vi.advanceTimersByTime(SEARCH_SETTLE_MS);
    await tick();
    expect(cardIds(root).sort()).toEqual([1, 2]);
    expect(marks(root)).toEqual(['alph', 'alph']);

    // Emptied (the clear button): every card again, unmarked, without the wait.
    s.typeSearch('');
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(1);
    await tick();
    expect(cardIds(root).sort()).toEqual([1, 2, 3, 4]);
    expect(marks(root)).toEqual([]);

    // A space chosen while a typed search waits: drawn at once, with the search as it is.
    s.typeSearch('gamma');
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(1);
    await tick();
    expect(cardIds(root).sort()).toEqual([1, 2, 3, 4]);
    s.selectedSpace = 'text';
    await tick();
    expect(cardIds(root)).toEqual([4]);
  });
});
