import { describe, expect, it, vi } from 'vitest';
import { downloadFileName, manualOrder, reorderAfterDrop } from '../../lib/clipList';
import {
  createPressGuard,
  isDarkColor,
  listChanged,
  popupTitle,
  queuePillText,
  rowColors,
  rowsLeft,
  sheetCounts,
  sheetOrder,
  stepDown,
  stepUp,
  timerRemaining,
  timerText,
  toPopupClip,
  visibleClips,
  type PopupClip,
} from '../../lib/popupList';
import { spaceLabel } from '../../lib/spaces';

const NOW = 1_700_000_000;

function clip(id: number, over: Partial<PopupClip> = {}): PopupClip {
  return { id, text: `clip ${id}`, category: 'text', time: 'just now', pinned: false, saved: false, expiresAt: null, ...over };
}

const label = (id: string) => spaceLabel(id, {}, [{ id: 'custom-1', label: 'Work', dot: '#123456' }]);

function visible(list: PopupClip[], over: { filter?: string; search?: string; priority?: number[]; titles?: Record<string, string> } = {}) {
  const titles = over.titles ?? {};
  return visibleClips({
    list,
    filter: over.filter ?? 'all',
    search: over.search ?? '',
    priority: over.priority ?? [],
    title: (c) => popupTitle(c, titles, label),
    nowSecs: NOW,
  }).map((c) => c.id);
}

describe('records', () => {
  it('maps a get_clips row', () => {
    const at = Date.UTC(2026, 0, 1, 10, 0, 0);
    expect(toPopupClip(['hi', 'link', '2026-01-01 09:58:30', 9, 1, 0, null], at)).toEqual({
      text: 'hi',
      category: 'link',
      time: '1m ago',
      id: 9,
      pinned: true,
      saved: false,
      expiresAt: null,
    });
  });

  it('sees a change in any compared field, or in length, and nothing else', () => {
    const base = [clip(1), clip(2)];
    expect(listChanged(base, [clip(1), clip(2)])).toBe(false);
    for (const change of [{ text: 'x' }, { pinned: true }, { saved: true }, { time: '1m ago' }, { expiresAt: NOW }, { category: 'code' }]) {
      expect(listChanged(base, [clip(1), clip(2, change)])).toBe(true);
    }
    expect(listChanged(base, [clip(1)])).toBe(true);
  });
});

describe('visible list', () => {
  const list = [
    clip(1, { category: 'link', text: 'https://example.org' }),
    clip(2, { category: 'image', text: '__quorvel_image__:2048' }),
    clip(3, { saved: true, text: 'Saved NOTE' }),
    clip(4, { pinned: true }),
    clip(5, { expiresAt: NOW - 1 }),
    clip(6, { expiresAt: 0 }),
    clip(7, { category: 'custom-1', text: 'standup' }),
    clip(8, { category: 'text', text: '__quorvel_image__:10' }),
  ];

  it.each([
    ['all drops expired rows, keeps a 0 expiry, pinned first', { filter: 'all' }, [4, 1, 2, 3, 6, 7, 8]],
    ['saved', { filter: 'saved' }, [3]],
    ['pinned', { filter: 'pinned' }, [4]],
    ['a category', { filter: 'link' }, [1]],
    ['a custom space', { filter: 'custom-1' }, [7]],
    ['"image" finds every image row, marker text included', { search: 'image' }, [2, 8]],
    ['"img" finds none of them', { search: 'img' }, []],
    ['a space label finds the rows of that space', { search: 'links' }, [1]],
    ['the text, case-insensitive', { search: 'note' }, [3]],
    ['an untrimmed search', { search: 'saved ' }, [3]],
  ] as const)('%s', (_c, over, ids) => {
    expect(visible(list, over)).toEqual(ids);
  });

  it('searches a custom title instead of the space label', () => {
    expect(visible(list, { search: 'links', titles: { '1': 'Docs' } })).toEqual([]);
    expect(visible(list, { search: 'docs', titles: { '1': 'Docs 🖼️' } })).toEqual([1]);
  });

  it('orders new ids first, then the stored order, pinned always first', () => {
    const rows = [clip(10), clip(9), clip(8, { pinned: true }), clip(7)];
    expect(visible(rows, { priority: [7, 9, 3] })).toEqual([8, 10, 7, 9]);
  });

  it('handles hostile texts as plain data', () => {
    const rows = [
      clip(1, { text: '<img src=x onerror=alert(1)>' }),
      clip(2, { text: '</script><script>alert(1)</script>' }),
      clip(3, { text: 'x'.repeat(1 << 20) + 'needle' }),
      clip(4, { text: '\u202eevil\u200b\u200d' }),
      clip(5, { text: 'bad \ud800 surrogate \udfff' }),
    ];
    expect(visible(rows, { search: 'onerror' })).toEqual([1]);
    expect(visible(rows, { search: '</script>' })).toEqual([2]);
    expect(visible(rows, { search: 'needle' })).toEqual([3]);
    expect(visible(rows, { search: '\u200b' })).toEqual([4]);
    expect(visible(rows, { search: '\ud800' })).toEqual([5]);
  });
});

describe('selection and paging', () => {
  it('ArrowDown to the 60th of 100 rows grows the page to 83 with 17 left', () => {
    let p = { selection: 0, pageSize: 60 };
    for (let i = 0; i < 59; i++) p = stepDown(p, 100);
    expect(p).toEqual({ selection: 59, pageSize: 83 });
    expect(rowsLeft(100, p.pageSize)).toBe(17);
  });

  it.each([
    ['stops at the last row', { selection: 4, pageSize: 60 }, 5, { selection: 4, pageSize: 60 }],
    ['an empty list stays at 0', { selection: 0, pageSize: 60 }, 0, { selection: 0, pageSize: 60 }],
    ['never shrinks a grown page', { selection: 10, pageSize: 120 }, 200, { selection: 11, pageSize: 120 }],
    ['grows to at most the row count', { selection: 58, pageSize: 60 }, 70, { selection: 59, pageSize: 70 }],
  ])('ArrowDown %s', (_c, from, rows, to) => {
    expect(stepDown(from, rows)).toEqual(to);
  });

  it('ArrowUp stops at 0', () => {
    expect(stepUp({ selection: 0, pageSize: 60 })).toEqual({ selection: 0, pageSize: 60 });
    expect(stepUp({ selection: 3, pageSize: 90 })).toEqual({ selection: 2, pageSize: 90 });
  });
});

describe('drop reorder', () => {
  it.each([
    ['C after A in A, B, C gives A, C, B', [1, 2, 3], 3, 1, true, [1, 3, 2]],
    ['A before C', [1, 2, 3], 1, 3, false, [2, 1, 3]],
    ['onto itself changes nothing', [1, 2, 3], 2, 2, false, null],
    ['onto its own place changes nothing', [1, 2, 3], 2, 1, true, null],
    ['a target outside the order changes nothing', [1, 2, 3], 2, 9, false, null],
  ])('%s', (_c, order, dragged, target, after, result) => {
    expect(reorderAfterDrop(order, dragged, target, after)).toEqual(result);
  });

  it('the manual order lists unordered ids first and drops stale stored ids', () => {
    expect(manualOrder([5, 4, 3], [3, 99, 5, 3])).toEqual([4, 3, 5]);
  });
});

describe('row colours', () => {
  it.each([
    ['#000000', true],
    ['#fff', false],
    ['#2f96e8', false],
    ['#a452c5', true],
    ['not a colour', false],
  ])('%s dark: %s', (color, dark) => {
    expect(isDarkColor(color)).toBe(dark);
  });

  it('gives the text, muted and border colours for each side', () => {
    expect(rowColors('#123')).toMatchObject({ '--ct': '#ffffff', '--cm': 'rgba(255, 255, 255, 0.7)', '--cborder': 'rgba(255, 255, 255, 0.15)' });
    expect(rowColors('#f59e0b')).toMatchObject({ '--ct': '#000000', '--cm': 'rgba(0, 0, 0, 0.6)', '--cborder': 'rgba(0, 0, 0, 0.1)' });
  });
});

describe('sheet', () => {
  it('puts the stored category order first, then the rest in list order', () => {
    expect(sheetOrder(['all', 'saved', 'image', 'code', 'custom-1'], ['code', 'gone', 'all', 'code'])).toEqual([
      'code',
      'all',
      'saved',
      'image',
      'custom-1',
    ]);
  });

  it('counts over the whole loaded list', () => {
    const counts = sheetCounts([clip(1, { saved: true }), clip(2, { pinned: true, category: 'code' }), clip(3)]);
    expect(Object.fromEntries(counts)).toEqual({ all: 3, saved: 1, pinned: 1, text: 2, code: 1 });
  });
});

describe('small texts', () => {
  it.each([
    [3725, null, '1:02'],
    [59, null, '0:59'],
    [0, null, '0:00'],
  ])('timer %s s reads %s', (secs, paused, text) => {
    expect(timerText(timerRemaining(NOW + secs, paused, NOW))).toBe(text);
  });

  it('a paused remainder wins over the expiry and never goes below 0', () => {
    expect(timerRemaining(NOW + 500, 90, NOW)).toBe(90);
    expect(timerRemaining(NOW - 500, null, NOW)).toBe(0);
    expect(timerRemaining(null, -4, NOW)).toBe(0);
  });

  it('cuts a queued text of 30 characters to 25 and "..."', () => {
    expect(queuePillText('abcdefghijklmnopqrstuvwxyz0123')).toBe('abcdefghijklmnopqrstuvwxy...');
    expect(queuePillText('short')).toBe('short');
  });

  it('names a download after the title', () => {
    expect(downloadFileName('My Screenshot!', 42)).toBe('quorvel_my_screenshot__42.png');
    expect(downloadFileName('', 7)).toBe('quorvel_image_7.png');
  });
});

describe('press guard', () => {
  it('drops a second Pin of one row within 180 ms, not a Save on it or a later Pin', () => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
    const accept = createPressGuard(180);
    expect(accept('pin', 1)).toBe(true);
    vi.setSystemTime(100);
    expect(accept('pin', 1)).toBe(false);
    expect(accept('save', 1)).toBe(true);
    vi.setSystemTime(150);
    expect(accept('pin', 1)).toBe(true);
    vi.setSystemTime(200);
    expect(accept('pin', 1)).toBe(false);
    vi.setSystemTime(400);
    expect(accept('pin', 1)).toBe(true);
    vi.useRealTimers();
  });
});
