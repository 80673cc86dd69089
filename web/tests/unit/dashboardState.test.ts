import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
const emit = vi.fn((..._args: unknown[]) => Promise.resolve());
vi.mock('../../lib/ipc', () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  emit: (...args: unknown[]) => emit(...args),
  listen: () => Promise.resolve(() => {}),
}));

const { DashboardState, LIST_CAP } = await import('../../routes/dashboard/state.svelte');
const { DashboardActions } = await import('../../routes/dashboard/actions.svelte');
type Row = [string, string, string, number, number, number, number | null];

const stamp = '2026-01-01 10:00:00';
const row = (id: number, text: string, category = 'text', pinned = 0, saved = 0, expires: number | null = null): Row => [
  text,
  category,
  stamp,
  id,
  pinned,
  saved,
  expires,
];
const marker = '__quorvel_image__:2048';

function answer(rows: Row[]) {
  invoke.mockImplementation((cmd: string) => (cmd === 'get_clips' ? Promise.resolve(rows) : Promise.resolve(null)));
}

async function loaded(rows: Row[]) {
  answer(rows);
  const s = new DashboardState();
  s.readAll();
  await s.loadBoard();
  return s;
}

const getClipsCalls = () => invoke.mock.calls.filter(([cmd]) => cmd === 'get_clips').length;

beforeEach(() => {
  localStorage.clear();
  invoke.mockReset();
  emit.mockClear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('search, sort and paging', () => {
  const rows = [
    row(5, 'gamma ', 'text', 0, 1),
    row(4, 'https://example.com', 'link', 1),
    row(3, 'beta image of sorts'),
    row(2, marker, 'image'),
    row(1, 'alpha note'),
  ];

  it.each([
    ['', [4, 5, 3, 2, 1]],
    ['image', [3, 2]],
    ['img', []],
    ['gamma ', [5]],
    ['GAMMA', [5]],
    ['links', [4]],
  ])('search %j shows %j', async (q, ids) => {
    const s = await loaded(rows);
    s.searchText = q;
    expect(s.shown.map((c) => c.id)).toEqual(ids);
  });

  it('a title holding "img" finds an image card; picture signs are left out of titles', async () => {
    localStorage.setItem('quorvel.customClipTitles', JSON.stringify({ '2': '🖼️ img shot', '1': '🖼' }));
    const s = await loaded(rows);
    s.searchText = 'img';
    expect(s.shown.map((c) => c.id)).toEqual([2]);
    expect(s.title(s.find(2)!)).toBe('img shot');
    expect(s.title(s.find(1)!)).toBe('Text');
  });

  it('a trailing blank filters the board while chip counts use the trimmed search', async () => {
    const s = await loaded([row(1, 'gamma'), row(2, 'gamma x')]);
    s.searchText = 'gamma ';
    expect(s.shown.map((c) => c.id)).toEqual([2]);
    expect(s.counts.get('all')).toBe(2);
    expect(s.counts.get('text')).toBe(2);
  });

  it('typed keys show in the field at once; the board takes the last text after the frame and returns to 48 cards', async () => {
    const s = await loaded(Array.from({ length: 120 }, (_, i) => row(i + 1, i % 2 ? 'note ' + i : 'other ' + i)));
    s.limit = 96;
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'setTimeout', 'clearTimeout'] });
    try {
      for (const text of ['n', 'no', 'not', 'note']) s.typeSearch(text);
      expect(s.searchField).toBe('note');
      expect([s.searchText, s.shown.length, s.limit]).toEqual(['', 96, 96]);
      vi.advanceTimersToNextFrame();
      vi.advanceTimersByTime(1);
      expect([s.searchText, s.shown.length, s.limit]).toEqual(['note', 48, 48]);
      s.typeSearch('');
      vi.advanceTimersToNextFrame();
      vi.advanceTimersByTime(1);
      expect([s.searchField, s.searchText, s.shown.length]).toEqual(['', '', 48]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('pinned first, then new clips, then the manual order, then the larger id', async () => {
    localStorage.setItem('quorvel.clipPriorityOrder', JSON.stringify([1, 4, 'x', 2.5, 3]));
    const s = await loaded([row(6, 'new'), row(5, 'newer?'), row(4, 'pinned last', 'text', 1), row(3, 'c'), row(1, 'a')]);
    expect(s.priority).toEqual([1, 4, 3]);
    expect(s.shown.map((c) => c.id)).toEqual([4, 6, 5, 1, 3]);
  });

  it('while a search stands, a new title or a new manual order shows at once', async () => {
    const s = await loaded([row(4, 'delta note'), row(3, 'note c'), row(2, 'other'), row(1, 'note a')]);
    s.searchText = 'note';
    s.selectedSpace = 'text';
    expect(s.shown.map((c) => c.id)).toEqual([4, 3, 1]);
    s.priority = [1, 4];
    expect(s.shown.map((c) => c.id)).toEqual([3, 1, 4]);
    s.setMapEntry('quorvel.customClipTitles', 2, 'Noted');
    expect(s.shown.map((c) => c.id)).toEqual([3, 2, 1, 4]);
    expect(s.counts.get('all')).toBe(4);
  });

  it('shows 48 of 100 and counts the rest', async () => {
    const s = await loaded(Array.from({ length: 100 }, (_, i) => row(i + 1, `clip ${i}`)));
    expect(s.shown).toHaveLength(48);
    expect(s.sorted.length - s.shown.length).toBe(52);
    s.limit += 48;
    expect(s.shown).toHaveLength(96);
  });

  it('space filters and chip counts', async () => {
    const s = await loaded(rows);
    expect(Object.fromEntries(['all', 'saved', 'pinned', 'image', 'link', 'text'].map((id) => [id, s.counts.get(id)]))).toEqual({
      all: 5,
      saved: 1,
      pinned: 1,
      image: 1,
      link: 1,
      text: 3,
    });
    s.selectedSpace = 'saved';
    expect(s.shown.map((c) => c.id)).toEqual([5]);
    s.selectedSpace = 'image';
    expect(s.shown.map((c) => c.id)).toEqual([2]);
  });
});

describe('spaces and their storage', () => {
  it('drops a category order that is not JSON, and keeps only the texts of one that is', () => {
    localStorage.setItem('quorvel.categoryOrder', '{oops');
    const s = new DashboardState();
    s.readAll();
    expect(s.spaceOrder).toEqual([]);
    expect(localStorage.getItem('quorvel.categoryOrder')).toBeNull();
    localStorage.setItem('quorvel.categoryOrder', JSON.stringify([3, 'text', null, 'all']));
    s.readKey('quorvel.categoryOrder');
    expect(s.spaceOrder).toEqual(['text', 'all']);
    expect(s.strip.slice(0, 2).map((x) => x.id)).toEqual(['text', 'all']);
  });

  it('reads broken custom spaces as empty without removing them; foreign shapes keep what was read', () => {
    localStorage.setItem('quorvel.customCategories', 'not json');
    localStorage.setItem('quorvel.hiddenCategories', JSON.stringify({ nope: true }));
    localStorage.setItem('quorvel.customClipTitles', JSON.stringify(['a']));
    const s = new DashboardState();
    s.readAll();
    expect(s.spaces.custom).toEqual([]);
    expect(localStorage.getItem('quorvel.customCategories')).toBe('not json');
    expect(s.hidden).toEqual([]);
    expect(s.titles).toEqual({});
  });

  it('fills the built-in colours and symbols and writes them back', () => {
    localStorage.setItem('quorvel.categoryColors', JSON.stringify({ text: '#123456' }));
    localStorage.setItem('quorvel.categorySymbols', JSON.stringify({ image: '🖼️', code: '' }));
    const s = new DashboardState();
    s.readAll();
    const colors = JSON.parse(localStorage.getItem('quorvel.categoryColors')!);
    expect(colors.text).toBe('#123456');
    expect(colors.link).toBe('#2f96e8');
    const symbols = JSON.parse(localStorage.getItem('quorvel.categorySymbols')!);
    expect(symbols).toMatchObject({ image: 'IMG', code: '{}', text: 'T' });
  });

  it('a clip of a deleted custom space shows Text, #6e8466 and T, and only under All', async () => {
    const s = await loaded([row(1, 'orphan', 'custom-99')]);
    expect(s.label('custom-99')).toBe('Text');
    expect(s.color('custom-99')).toBe('#6e8466');
    expect(s.counts.get('text')).toBe(0);
    expect(s.counts.get('all')).toBe(1);
  });

  it('hiding the selected space falls back to All; All is never hidden', () => {
    localStorage.setItem('quorvel.hiddenCategories', JSON.stringify(['all', 'code']));
    const s = new DashboardState();
    s.readAll();
    expect(s.strip.map((x) => x.id)).toContain('all');
    expect(s.strip.map((x) => x.id)).not.toContain('code');
    s.selectedSpace = 'link';
    s.writeSpaces({}, [...s.hidden, 'link']);
    expect(s.selectedSpace).toBe('all');
    expect(JSON.parse(localStorage.getItem('quorvel.hiddenCategories')!)).toEqual(['code', 'link']);
  });

  it('create and move adds a space and moves the clip; an empty name does nothing', async () => {
    const s = await loaded([row(1, 'x')]);
    const a = new DashboardActions(s);
    expect(await a.createAndMove(1, '   ')).toBe(false);
    expect(await a.createAndMove(1, ' Work ')).toBe(true);
    const space = s.spaces.custom[0];
    expect(space.label).toBe('Work');
    expect(s.find(1)!.category).toBe(space.id);
    expect(invoke).toHaveBeenCalledWith('update_clip_category', { id: 1, category: space.id });
    expect(JSON.parse(localStorage.getItem('quorvel.categoryLabels')!)[space.id]).toBe('Work');
    expect(emit).toHaveBeenCalledWith('settings-changed', { kind: 'categories' });
  });
});

describe('reloads', () => {
  it('two clips-changed 100 ms apart cause one get_clips 140 ms after the second', async () => {
    vi.useFakeTimers();
    answer([row(1, 'a')]);
    const s = new DashboardState();
    s.scheduleBoardReload();
    await vi.advanceTimersByTimeAsync(100);
    s.scheduleBoardReload();
    await vi.advanceTimersByTimeAsync(139);
    expect(getClipsCalls()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(getClipsCalls()).toBe(1);
    expect(s.list.map((c) => c.id)).toEqual([1]);
  });

  it('a reload within 1200 ms of a pin is dropped, and runs once the hold ends', async () => {
    vi.useFakeTimers();
    const s = await loaded([row(1, 'a')]);
    const a = new DashboardActions(s);
    await a.togglePinned(1);
    expect(s.find(1)!.pinned).toBe(true);
    s.scheduleBoardReload();
    await vi.advanceTimersByTimeAsync(1000);
    expect(getClipsCalls()).toBe(1);
    expect(s.find(1)!.pinned).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(getClipsCalls()).toBe(2);
    expect(s.find(1)!.pinned).toBe(false);
  });

  it('an answer overtaken by a newer load or a suppression is dropped', async () => {
    let release!: (rows: Row[]) => void;
    invoke.mockImplementationOnce(() => new Promise((r) => (release = r)));
    const s = new DashboardState();
    const first = s.loadBoard();
    answer([row(2, 'newer')]);
    await s.loadBoard();
    release([row(1, 'older')]);
    await first;
    expect(s.list.map((c) => c.id)).toEqual([2]);

    invoke.mockImplementationOnce(() => new Promise((r) => (release = r)));
    let current = true;
    const third = s.loadBoard(() => current);
    current = false;
    release([]);
    await third;
    expect(s.list.map((c) => c.id)).toEqual([2]);
  });

  it('an unchanged reload keeps the list; a changed one replaces it', async () => {
    const s = await loaded([row(1, 'a'), row(2, 'b')]);
    const before = s.list;
    await s.loadBoard();
    expect(s.list).toBe(before);
    answer([row(1, 'a'), row(2, 'b', 'text', 1)]);
    await s.loadBoard();
    expect(s.list).not.toBe(before);
  });

  it('prunes titles and stickers of unlisted clips, unless the list may be truncated or failed', async () => {
    localStorage.setItem('quorvel.customClipTitles', JSON.stringify({ '1': 'one', '9': 'gone' }));
    localStorage.setItem('quorvel.customClipStickers', JSON.stringify({ '9': 'pin-red' }));
    const full = Array.from({ length: LIST_CAP }, (_, i) => row(i + 1000, 'x'));
    const s = await loaded(full);
    expect(JSON.parse(localStorage.getItem('quorvel.customClipTitles')!)).toEqual({ '1': 'one', '9': 'gone' });
    invoke.mockRejectedValueOnce('db locked');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await s.loadBoard();
    expect(errors).toHaveBeenCalledWith('Failed to load clips:', 'db locked');
    expect(s.list).toHaveLength(LIST_CAP);
    expect(s.titles['9']).toBe('gone');
    answer([row(1, 'a')]);
    await s.loadBoard();
    expect(JSON.parse(localStorage.getItem('quorvel.customClipTitles')!)).toEqual({ '1': 'one' });
    expect(JSON.parse(localStorage.getItem('quorvel.customClipStickers')!)).toEqual({});
    errors.mockRestore();
  });
});

describe('card actions and timers', () => {
  const nowSecs = () => Math.floor(Date.now() / 1000);

  it('a failed pin puts the flag back and says so', async () => {
    const s = await loaded([row(1, 'a')]);
    const a = new DashboardActions(s);
    invoke.mockImplementation((cmd: string) => (cmd === 'toggle_pin' ? Promise.reject('nope') : Promise.resolve([])));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await a.togglePinned(1);
    expect(s.find(1)!.pinned).toBe(false);
    expect(errors).toHaveBeenCalledWith('Failed to toggle pin:', 'nope');
    errors.mockRestore();
  });

  it('moving to Saved only saves: a saved clip is left alone, an unsaved one keeps its category', async () => {
    const s = await loaded([row(1, 'a', 'code', 0, 1), row(2, 'b', 'code')]);
    const a = new DashboardActions(s);
    await a.moveToSpace(1, 'saved');
    expect(invoke).not.toHaveBeenCalledWith('toggle_save', { id: 1 });
    await a.moveToSpace(2, 'saved');
    expect(invoke).toHaveBeenCalledWith('toggle_save', { id: 2 });
    expect(s.find(2)).toMatchObject({ saved: true, category: 'code' });
  });

  it('delete removes the title, sticker, backup and paused entry', async () => {
    localStorage.setItem('quorvel.customClipTitles', JSON.stringify({ '1': 't', '2': 'keep' }));
    localStorage.setItem('quorvel.customClipStickers', JSON.stringify({ '1': 'pin-red' }));
    localStorage.setItem('quorvel.timerStickerBackup', JSON.stringify({ '1': 'none' }));
    localStorage.setItem('quorvel-paused-timers', JSON.stringify({ '1': 30 }));
    const s = await loaded([row(1, 'a'), row(2, 'b')]);
    s.readKey('quorvel-paused-timers');
    const a = new DashboardActions(s);
    await a.deleteClip(1);
    expect(s.list.map((c) => c.id)).toEqual([2]);
    expect(invoke).toHaveBeenCalledWith('delete_clip', { id: 1 });
    expect(JSON.parse(localStorage.getItem('quorvel.customClipTitles')!)).toEqual({ '2': 'keep' });
    expect(JSON.parse(localStorage.getItem('quorvel.customClipStickers')!)).toEqual({});
    expect(JSON.parse(localStorage.getItem('quorvel.timerStickerBackup')!)).toEqual({});
    expect(JSON.parse(localStorage.getItem('quorvel-paused-timers')!)).toEqual({});
  });

  it('Delete all removes the title, sticker and backup keys; paused entries and the order stay', async () => {
    for (const key of ['quorvel.customClipTitles', 'quorvel.customClipStickers', 'quorvel.timerStickerBackup']) localStorage.setItem(key, '{"1":"x"}');
    localStorage.setItem('quorvel-paused-timers', '{"1":5}');
    localStorage.setItem('quorvel.clipPriorityOrder', '[1]');
    const s = await loaded([row(1, 'a')]);
    const a = new DashboardActions(s);
    a.clearOpen = true;
    answer([]);
    await a.clearHistory();
    expect(a.clearOpen).toBe(false);
    expect(s.list).toEqual([]);
    expect(localStorage.getItem('quorvel.customClipTitles')).toBeNull();
    expect(localStorage.getItem('quorvel.customClipStickers')).toBeNull();
    expect(localStorage.getItem('quorvel.timerStickerBackup')).toBeNull();
    expect(localStorage.getItem('quorvel-paused-timers')).toBe('{"1":5}');
    expect(localStorage.getItem('quorvel.clipPriorityOrder')).toBe('[1]');
  });

  it('a failed clear keeps the overlay open with a message', async () => {
    const s = await loaded([row(1, 'a')]);
    const a = new DashboardActions(s);
    a.clearOpen = true;
    invoke.mockRejectedValueOnce('disk full');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await a.clearHistory();
    expect(a.clearOpen).toBe(true);
    expect(a.clearError).not.toBe('');
    expect(s.list).toHaveLength(1);
    errors.mockRestore();
  });

  it('a timer sets the sticker aside, a second timer keeps the first backup, ending brings it back', async () => {
    localStorage.setItem('quorvel.customClipStickers', JSON.stringify({ '1': 'magnet-star' }));
    const s = await loaded([row(1, 'a')]);
    const a = new DashboardActions(s);
    await a.setTimer(1, 5);
    expect(invoke).toHaveBeenCalledWith('set_clip_timer', { id: 1, durationSecs: 300 });
    expect(s.stickers['1']).toBeUndefined();
    expect(s.stickerBackup['1']).toBe('magnet-star');
    expect(s.find(1)!.expiresAt).toBeGreaterThanOrEqual(nowSecs() + 299);
    await a.setTimer(1, 10);
    expect(s.stickerBackup['1']).toBe('magnet-star');
    await a.setTimer(1, 0);
    expect(invoke).toHaveBeenLastCalledWith('set_clip_timer', { id: 1, durationSecs: null });
    expect(s.stickers['1']).toBe('magnet-star');
    expect(s.stickerBackup['1']).toBeUndefined();
    expect(s.find(1)!.expiresAt).toBeNull();
  });

  it('pause stores the remainder and pushes the native timer 30 days out; resume sends it back', async () => {
    const s = await loaded([row(1, 'a', 'text', 0, 0, nowSecs() + 125)]);
    const a = new DashboardActions(s);
    await a.pauseTimer(s.find(1)!);
    const stored = JSON.parse(localStorage.getItem('quorvel-paused-timers')!)['1'];
    expect(stored === 125 || stored === 124).toBe(true);
    expect(invoke).toHaveBeenCalledWith('set_clip_timer', { id: 1, durationSecs: stored + 2_592_000 });
    await a.resumeTimer(1);
    expect(invoke).toHaveBeenLastCalledWith('set_clip_timer', { id: 1, durationSecs: stored });
    expect(localStorage.getItem('quorvel-paused-timers')).toBe('{}');
  });

  it('resume of a missing or empty paused entry only removes it', async () => {
    localStorage.setItem('quorvel-paused-timers', JSON.stringify({ '1': 0 }));
    const s = await loaded([row(1, 'a')]);
    s.readKey('quorvel-paused-timers');
    const a = new DashboardActions(s);
    invoke.mockClear();
    await a.resumeTimer(1);
    expect(invoke).not.toHaveBeenCalled();
    expect(s.paused).toEqual({});
  });

  it('the sweep removes expired clips, never paused ones or those with an expiry of 0 or less', async () => {
    localStorage.setItem('quorvel-paused-timers', JSON.stringify({ '2': 40 }));
    const past = nowSecs() - 1;
    const s = await loaded([row(1, 'a', 'text', 0, 0, past), row(2, 'b', 'text', 0, 0, past), row(3, 'c', 'text', 0, 0, 0), row(4, 'd', 'text', 0, 0, -7)]);
    s.readKey('quorvel-paused-timers');
    const a = new DashboardActions(s);
    a.sweep();
    expect(s.list.map((c) => c.id)).toEqual([2, 3, 4]);
    expect(invoke).toHaveBeenCalledWith('delete_clip', { id: 1 });
    expect(invoke).not.toHaveBeenCalledWith('delete_clip', { id: 3 });
  });

  it.each([
    ['a failed delete', 800],
    ['the end of the expiry sweep', 600],
  ])('after %s the board reloads 60 ms after the hold ends', async (what, hold) => {
    vi.useFakeTimers();
    vi.setSystemTime(100_000);
    const s = await loaded([row(1, 'a', 'text', 0, 0, 99), row(2, 'b')]);
    const a = new DashboardActions(s);
    const before = getClipsCalls();
    let settle!: () => void;
    invoke.mockImplementation((cmd: string) => {
      if (cmd === 'delete_clip') return what === 'a failed delete' ? Promise.reject(new Error('busy')) : new Promise<void>((r) => (settle = r));
      return Promise.resolve(cmd === 'get_clips' ? [row(2, 'b')] : null);
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const started = Date.now();
    if (what === 'a failed delete') await a.deleteClip(1);
    else {
      a.sweep();
      await vi.advanceTimersByTimeAsync(300);
      settle();
    }
    const released = Math.max(started + hold, Date.now());
    await vi.advanceTimersByTimeAsync(released + 59 - Date.now());
    expect(getClipsCalls()).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(getClipsCalls()).toBe(before + 1);
  });

  it('a drop after a card puts the dragged card behind it in the stored order', async () => {
    const s = await loaded([row(3, 'c'), row(2, 'b'), row(1, 'a')]);
    const a = new DashboardActions(s);
    expect(a.dropCard(3, 1, true)).toBe(true);
    expect(JSON.parse(localStorage.getItem('quorvel.clipPriorityOrder')!)).toEqual([2, 1, 3]);
    expect(s.shown.map((c) => c.id)).toEqual([2, 1, 3]);
    expect(a.dropCard(3, 1, true)).toBe(false);
  });

  it('rename stores at most 20 characters, and an empty title removes the entry', async () => {
    const s = await loaded([row(1, 'a')]);
    const a = new DashboardActions(s);
    a.rename(1, '  A very long title for this card  ');
    expect(s.titles['1']).toBe('A very long title fo');
    a.rename(1, '   ');
    expect(s.titles['1']).toBeUndefined();
  });
});
