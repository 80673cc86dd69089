// Texts too long for a list: rows carry their first part and the whole length; what copies
// or counts a clip goes by the whole text.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../../lib/ipc', () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  emit: () => Promise.resolve(),
  listen: () => Promise.resolve(() => {}),
}));

const { decodeClipRow, listChanged, textLength, wholeText } = await import('../../lib/clipRows');
const { DashboardState } = await import('../../routes/dashboard/state.svelte');
const { DashboardActions } = await import('../../routes/dashboard/actions.svelte');
const { PopupState } = await import('../../routes/popup/state.svelte');
const { forgetContent } = await import('../../lib/clipContentCache');

const stamp = '2026-01-01 10:00:00';
const head = 'x'.repeat(1000);
const cutRow = [head, 'text', stamp, 7, 0, 0, null, 300_000] as [string, string, string, number, number, number, null, number];
const shortRow = ['short', 'text', stamp, 8, 0, 0, null] as [string, string, string, number, number, number, null];

beforeEach(() => {
  invoke.mockReset();
  localStorage.clear();
  forgetContent(7);
  forgetContent(8);
});

describe('decoding a row', () => {
  it('keeps the length of a cut text and only of a cut text', () => {
    const cut = decodeClipRow(cutRow);
    const whole = decodeClipRow(shortRow);
    expect(cut.fullLength).toBe(300_000);
    expect(wholeText(cut)).toBeUndefined();
    expect(textLength(cut)).toBe(300_000);
    expect('fullLength' in whole).toBe(false);
    expect(wholeText(whole)).toBe('short');
    expect(textLength(whole)).toBe(5);
  });

  it('counts a new full length as a changed list', () => {
    const old = [decodeClipRow(cutRow)];
    const grown = [decodeClipRow([...cutRow.slice(0, 7), 300_001] as typeof cutRow)];
    const whole = [decodeClipRow(cutRow.slice(0, 7) as unknown as typeof shortRow)];
    expect(listChanged(old, [decodeClipRow(cutRow)])).toBe(false);
    expect(listChanged(old, grown)).toBe(true);
    expect(listChanged(old, whole)).toBe(true);
  });
});

describe('pages with a cut text', () => {
  const answer = (cmd: string) => Promise.resolve(cmd === 'get_clips' ? [cutRow, shortRow] : null);

  it('the dashboard copies a cut text by id and a whole one by its text', async () => {
    invoke.mockImplementation(answer);
    const s = new DashboardState();
    await s.loadBoard();
    const a = new DashboardActions(s);
    await a.copy(s.find(7)!);
    await a.copy(s.find(8)!);
    const copies = invoke.mock.calls.filter(([cmd]) => String(cmd).startsWith('copy_clip'));
    expect(copies).toEqual([
      ['copy_clip_by_id', { id: 7 }],
      ['copy_clip', { content: 'short' }],
    ]);
  });

  it('both pages keep the first part as the text and search it', async () => {
    invoke.mockImplementation(answer);
    const board = new DashboardState();
    await board.loadBoard();
    const popup = new PopupState();
    await popup.reloadClips(() => true);
    for (const list of [board.list, popup.list]) {
      expect(list.find((c) => c.id === 7)).toMatchObject({ text: head, fullLength: 300_000 });
    }
    board.searchText = 'xxx';
    expect(board.matching.map((c) => c.id)).toEqual([7]);
  });

  it('the board is loading, not empty, until the first list answers', async () => {
    let release: (rows: unknown) => void = () => {};
    invoke.mockImplementation((cmd: string) =>
      cmd === 'get_clips' ? new Promise((r) => (release = r)) : Promise.resolve(null),
    );
    const s = new DashboardState();
    const load = s.loadBoard();
    expect(s.loaded).toBe(false);
    release([]);
    await load;
    expect(s.loaded).toBe(true);
    invoke.mockImplementation(() => Promise.reject('gone'));
    const failed = new DashboardState();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await failed.loadBoard();
    errors.mockRestore();
    expect(failed.loaded).toBe(true);
  });
});
