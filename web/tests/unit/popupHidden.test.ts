// The popup's state while hidden: the expiry sweep goes on, and the rows drawn by an open are
// what the next open starts from.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../../lib/ipc', () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  emit: () => Promise.resolve(),
  listen: () => Promise.resolve(() => {}),
}));

const { PopupState } = await import('../../routes/popup/state.svelte');
const { PopupActions } = await import('../../routes/popup/actions.svelte');
type Row = [string, string, string, number, number, number, number | null];
const row = (id: number, expires: number | null = null): Row => [`clip ${id}`, 'text', '2026-01-01 10:00:00', id, 0, 0, expires];
const nowSecs = () => Math.floor(Date.now() / 1000);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_800_000_000_000);
  invoke.mockReset();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

async function loaded(rows: Row[]) {
  invoke.mockImplementation((cmd: string) => Promise.resolve(cmd === 'get_clips' ? rows : null));
  const s = new PopupState();
  await s.reloadClips(() => true);
  return s;
}

describe('popup while hidden', () => {
  it('the sweep deletes expired clips whether the popup is shown or hidden', async () => {
    for (const shown of [false, true]) {
      const s = await loaded([row(1, nowSecs() + 2), row(2), row(3, nowSecs() + 60)]);
      s.shown = shown;
      const a = new PopupActions(s, () => {}, () => false);
      invoke.mockClear();
      vi.setSystemTime(Date.now() + 3000);
      a.sweep();
      expect(s.list.map((c) => c.id)).toEqual([2, 3]);
      expect(invoke).toHaveBeenCalledWith('delete_clip', { id: 1 });
      expect(invoke).toHaveBeenCalledTimes(1);
      a.dispose();
    }
  });

  it('draws only the selected row before the first open, and keeps the rows an open drew after it', async () => {
    const s = await loaded(Array.from({ length: 30 }, (_, i) => row(30 - i)));
    // Only the selected row before any open.
    expect(s.rendered.map((c) => c.id)).toEqual([30]);
    s.stageRows(s.drawnIds());
    s.shown = true;
    // Staged in steps; let the later frames run until the page is complete.
    for (let i = 0; i < 5 && s.staged !== null; i++) await vi.advanceTimersByTimeAsync(120);
    expect(s.staged).toBeNull();
    expect(s.rendered).toHaveLength(30);
    // Closed: the drawn rows count as drawn for the next open, which then draws them at once.
    s.shown = false;
    s.stageRows(s.drawnIds());
    expect(s.staged).toBeNull();
    expect(s.rendered).toHaveLength(30);
  });
});
