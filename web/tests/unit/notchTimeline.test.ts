import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NotchTimeline, type NotchDeps } from '../../lib/notchTimeline';
import type { NotchQueue, NotchTimer } from '../../lib/notchIsland';
import { pageBridge } from './fixtures/pageBridge';

const T0 = Date.UTC(2026, 0, 1, 12, 0, 0);

// The native side: the shared page bridge with the island's start-up answers, and a gate
// that holds a command's answers until opened.
function fakeNative() {
  const bridge = pageBridge();
  const start: Record<string, unknown> = {
    get_notch_metrics: { notchW: 200, notchH: 32, winW: 596, winH: 256, panelW: 540, panelH: 228 },
    get_paste_queue_shortcut: 'Command+Shift+KeyV',
    get_notch_queue: { items: [], len: 0 },
    get_notch_timers: [],
    get_universal_paste: false,
    get_notch_snapshot: { recents: [], total: 0, today: 0, universalPaste: false, paused: false },
  };
  for (const [cmd, value] of Object.entries(start)) bridge.answer(cmd, value);
  const deps: NotchDeps = {
    invoke: (cmd, args) => bridge.invoke(cmd, args) as Promise<never>,
    listen: (event, handler) => bridge.listen(event, handler),
    onStorage: () => () => {},
    now: () => Date.now(),
    changed: () => {},
  };
  return {
    deps,
    bridge,
    answer: (cmd: string, value: unknown) => bridge.answer(cmd, value),
    count: (cmd: string) => bridge.called(cmd).length,
    emit: (event: string, payload: unknown = null) => bridge.fire(event, payload),
    /** Holds the answers of `cmd`; the function answers them all. */
    hold: (cmd: string) => {
      const inner = bridge.answers.get(cmd)!;
      let open!: () => void;
      const gate = new Promise<void>((r) => (open = r));
      bridge.answer(cmd, async (args: Record<string, unknown>) => {
        await gate;
        return inner(args);
      });
      return open;
    },
  };
}

async function mounted(setup?: (n: ReturnType<typeof fakeNative>) => void) {
  const native = fakeNative();
  setup?.(native);
  const island = new NotchTimeline(native.deps);
  await island.mount();
  return { native, island };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const timer = (id: number, inSecs: number, category = 'text'): NotchTimer => ({
  id, category, preview: `clip ${id}`, expiresAt: Math.round(Date.now() / 1000) + inSecs, position: id,
});
const queue = (...items: string[]): NotchQueue => ({ items, len: items.length });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe('mount', () => {
  it('reads metrics, the shortcut label and the switches, then listens', async () => {
    const { native, island } = await mounted();
    const v = island.view();
    expect(v.metrics?.winH).toBe(256);
    expect(v.shortcutLabel).not.toBe('');
    expect(native.bridge.calls.map((c) => c.cmd)).toEqual(['get_notch_metrics', 'get_paste_queue_shortcut', 'get_notch_queue', 'get_notch_timers', 'get_universal_paste']);
    expect(native.bridge.listenerCount()).toBe(9);
    island.destroy();
    expect(native.bridge.listenerCount()).toBe(0);
  });

  it('draws nothing until metrics come, and takes them from the event', async () => {
    const { native, island } = await mounted((n) => n.bridge.fail('get_notch_metrics', 'none'));
    expect(island.view().metrics).toBeNull();
    native.emit('notch-metrics', { notchW: 180, notchH: 30, winW: 596, winH: 254, panelW: 540, panelH: 226 });
    expect(island.view().metrics?.notchW).toBe(180);
  });

  it('stops every timer on destroy', async () => {
    const { native, island } = await mounted();
    native.emit('notch-copy', { id: 1, category: 'text', preview: 'x', thumb: null });
    island.destroy();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('announcement timeline', () => {
  it('copy -> dot at 2100 -> tuck at 2800 -> idle at 3100', async () => {
    const { native, island } = await mounted();
    native.emit('notch-copy', { id: 7, category: 'image', preview: '', thumb: '/clip-image/7/notch' });
    const at: [number, string][] = [[0, 'copy'], [2099, 'copy'], [2100, 'dot'], [2799, 'dot'], [2800, 'tuck'], [3099, 'tuck'], [3100, 'idle']];
    let t = 0;
    for (const [ms, mode] of at) {
      await vi.advanceTimersByTimeAsync(ms - t);
      t = ms;
      expect(island.view().mode, `at ${ms}`).toBe(mode);
    }
    expect(island.view().thumbs.get(7)).toBe('/clip-image/7/notch');
  });

  it('a new timer peeks for 2800 ms, then goes live; without timers it retracts for 460 ms', async () => {
    const { native, island } = await mounted();
    native.answer('get_notch_timers', [timer(3, 300)]);
    native.emit('clips-changed');
    await flush();
    expect(island.view().mode).toBe('peek');
    expect(island.view().peek).toMatchObject({ expired: false, timer: { id: 3 } });
    await vi.advanceTimersByTimeAsync(2800);
    expect(island.view().mode).toBe('live');

    // The same timer again is not new; a changed expiry is.
    native.emit('clips-changed');
    await flush();
    expect(island.view().mode).toBe('live');
    native.answer('get_notch_timers', [{ ...timer(3, 600) }]);
    native.emit('clips-changed');
    await flush();
    expect(island.view().mode).toBe('peek');

    // The last timer goes: retract, then idle.
    await vi.advanceTimersByTimeAsync(2800);
    native.answer('get_notch_timers', []);
    native.emit('clips-changed');
    await flush();
    expect(island.view().mode).toBe('retract');
    await vi.advanceTimersByTimeAsync(459);
    expect(island.view().mode).toBe('retract');
    await vi.advanceTimersByTimeAsync(1);
    expect(island.view().mode).toBe('idle');
  });

  it('an expired timer peeks as deleted once, then dot and tuck; the timers reload after 400 ms', async () => {
    const { native, island } = await mounted((n) => (n.answer('get_notch_timers', [timer(4, 2)])));
    expect(island.view().mode).toBe('live');
    const loads = native.count('get_notch_timers');
    await vi.advanceTimersByTimeAsync(2000);
    expect(island.view().peek).toMatchObject({ expired: true, timer: { id: 4 } });
    expect(island.view().timers).toEqual([]);
    // Still listed natively until the purge reaches it: a tick in that time does not peek again.
    native.emit('clips-changed');
    await flush();
    island.onTick();
    expect(island.view().mode).toBe('peek');
    native.answer('get_notch_timers', []);
    await vi.advanceTimersByTimeAsync(400);
    expect(native.count('get_notch_timers')).toBe(loads + 2);
    await vi.advanceTimersByTimeAsync(1500);
    expect(island.view().mode).toBe('dot');
    await vi.advanceTimersByTimeAsync(1000);
    expect(island.view().mode).toBe('idle');
  });

  it('leaves paused dashboard timers out', async () => {
    localStorage.setItem('quorvel-paused-timers', JSON.stringify({ 5: 120 }));
    const { native, island } = await mounted();
    native.answer('get_notch_timers', [timer(5, 2_592_120)]);
    native.emit('clips-changed');
    await flush();
    expect(island.view().mode).toBe('idle');
    expect(island.view().timers).toEqual([]);
  });

  it('hover cancels the announcement and opens the panel; leaving ends it', async () => {
    const { native, island } = await mounted();
    native.emit('notch-copy', { id: 1, category: 'text', preview: 'x', thumb: null });
    native.emit('notch-hover', true);
    expect(island.view().mode).toBe('panel');
    expect(island.view().announcement).toBe('idle');
    await vi.advanceTimersByTimeAsync(5000);
    expect(island.view().mode).toBe('panel');
    expect(native.count('get_notch_snapshot')).toBe(1);
    // A copy while the panel is open shows nothing and keeps it open.
    native.emit('notch-copy', { id: 2, category: 'image', preview: '', thumb: null });
    expect(island.view().mode).toBe('panel');
    native.emit('notch-hover', false);
    expect(island.view().mode).toBe('retract');
  });
});

describe('copy or train', () => {
  it.each([
    ['queued text: the train only', true, 'text', 100, 'train'],
    ['text not queued: the copy, 280 ms late', true, 'text', null, 'copy'],
    ['image: the copy at once', true, 'image', null, 'copy'],
    ['Universal Paste off: the copy at once', false, 'text', null, 'copy'],
  ])('%s', async (_, universal, category, queuedAfter, shown) => {
    const { native, island } = await mounted((n) => (n.answer('get_universal_paste', universal)));
    native.emit('notch-copy', { id: 1, category, preview: 'x', thumb: null });
    const immediate = !universal || category === 'image';
    expect(island.view().mode).toBe(immediate ? 'copy' : 'idle');
    if (queuedAfter !== null) {
      await vi.advanceTimersByTimeAsync(queuedAfter);
      native.answer('get_notch_queue', queue('x'));
      native.emit('queue-updated');
      await flush();
    }
    await vi.advanceTimersByTimeAsync(280 - (queuedAfter ?? 0) - 1);
    if (!immediate && queuedAfter === null) expect(island.view().mode).toBe('idle');
    await vi.advanceTimersByTimeAsync(1);
    expect(island.view().mode).toBe(shown);
  });

  it('a queue that grew 150 ms before the copy still counts; 151 ms does not', async () => {
    for (const [gap, shown] of [[150, 'train'], [151, 'copy']] as const) {
      const { native, island } = await mounted((n) => (n.answer('get_universal_paste', true)));
      native.answer('get_notch_queue', queue('x'));
      native.emit('queue-updated');
      await flush();
      await vi.advanceTimersByTimeAsync(gap);
      native.emit('notch-copy', { id: 1, category: 'text', preview: 'x', thumb: null });
      await vi.advanceTimersByTimeAsync(280);
      expect(island.view().mode, `${gap} ms`).toBe(shown);
      island.destroy();
    }
  });
});

describe('queue train', () => {
  it('shows the change 300 ms later, then ears for 5000 ms with items waiting', async () => {
    const { native, island } = await mounted();
    native.answer('get_notch_queue', queue('a'));
    native.emit('queue-updated');
    await flush();
    expect(island.view().mode).toBe('train');
    expect(island.view().cars).toEqual([]);
    await vi.advanceTimersByTimeAsync(300);
    expect(island.view().cars.map((c) => c.text)).toEqual(['a']);
    expect(island.view().coupling).toBe(true);
    await vi.advanceTimersByTimeAsync(2300);
    expect(island.view().mode).toBe('ears');
    await vi.advanceTimersByTimeAsync(5000);
    expect(island.view().mode).toBe('retract');
  });

  it('pasting the last item: the car leaves with puffs, "Queue empty", then dot and tuck', async () => {
    const { native, island } = await mounted((n) => (n.answer('get_notch_queue', queue('a'))));
    native.answer('get_notch_queue', queue());
    native.emit('queue-updated');
    await flush();
    await vi.advanceTimersByTimeAsync(300);
    const v = island.view();
    expect([v.mode, v.queueLength, v.cars.length, v.puffs.length, v.rolling]).toEqual(['train', 0, 0, 4, true]);
    await vi.advanceTimersByTimeAsync(1100);
    expect(island.view().puffs).toEqual([]);
    await vi.advanceTimersByTimeAsync(1200);
    expect(island.view().mode).toBe('dot');
  });

  it('clearing a queue of five while the train shows ends it at once', async () => {
    const { native, island } = await mounted((n) => (n.answer('get_notch_queue', queue('1', '2', '3', '4'))));
    native.answer('get_notch_queue', queue('1', '2', '3', '4', '5'));
    native.emit('queue-updated');
    await vi.advanceTimersByTimeAsync(300);
    expect(island.view().mode).toBe('train');
    native.answer('get_notch_queue', queue());
    native.emit('queue-updated');
    await flush();
    expect(island.view().mode).toBe('retract');
    expect(island.view().queueLength).toBe(0);
  });

  it('queue-empty shows the empty train, not while hovering', async () => {
    const { native, island } = await mounted();
    native.emit('queue-empty');
    expect(island.view().mode).toBe('train');
    native.emit('notch-hover', true);
    native.emit('queue-empty');
    expect(island.view().mode).toBe('panel');
  });

  it('a burst of queue-updated makes one request in flight plus one more pass, keeping the announce', async () => {
    const { native, island } = await mounted();
    const before = native.count('get_notch_queue');
    native.answer('get_notch_queue', queue('a', 'b'));
    const open = native.hold('get_notch_queue');
    island.loadQueue(false);
    native.emit('queue-updated');
    native.emit('queue-updated');
    native.emit('queue-updated');
    expect(native.count('get_notch_queue')).toBe(before + 1);
    open();
    await flush();
    // The first pass did not announce and applied; the second saw no change.
    expect(native.count('get_notch_queue')).toBe(before + 2);
    expect(island.view().mode).toBe('idle');

    // A pass that saw no change, then the collapsed pass that carries the announce.
    const replies = [queue('a', 'b'), queue('a', 'b', 'c')];
    native.answer('get_notch_queue', () => replies.shift() ?? queue('a', 'b', 'c'));
    const openAgain = native.hold('get_notch_queue');
    island.loadQueue(false);
    native.emit('queue-updated');
    openAgain();
    await flush();
    expect(native.count('get_notch_queue')).toBe(before + 4);
    expect(island.view().mode).toBe('train');
    await vi.advanceTimersByTimeAsync(300);
    expect(island.view().queueLength).toBe(3);
  });

  it('a queue of 7 keeps every car with its key and counts the length', async () => {
    const { native, island } = await mounted();
    native.answer('get_notch_queue', { items: ['1', '2', '3', '4', '5', '6', '7'], len: 7 });
    native.emit('queue-updated');
    await vi.advanceTimersByTimeAsync(300);
    const keys = island.view().cars.map((c) => c.key);
    expect(island.view().queueLength).toBe(7);
    native.answer('get_notch_queue', { items: ['2', '3', '4', '5', '6', '7'], len: 6 });
    native.emit('queue-updated');
    await flush();
    expect(island.view().cars.map((c) => c.key)).toEqual(keys.slice(1));
  });
});

describe('panel', () => {
  it('loads the snapshot, the queue, the timers and the missing image thumbnails', async () => {
    const { native, island } = await mounted();
    native.answer('get_notch_snapshot', {
      recents: [{ id: 1, category: 'image', preview: '', pinned: false, position: 1 }, { id: 2, category: 'text', preview: 'x', pinned: true, position: 2 }],
      total: 2, today: 2, universalPaste: false, paused: false,
    });
    native.answer('get_notch_thumb', ({ id }: { id: number }) => (id === 1 ? '/clip-image/1/notch' : null));
    native.emit('notch-hover', true);
    await flush();
    expect(island.view().snapshot?.total).toBe(2);
    expect(native.bridge.called('get_notch_thumb')).toEqual([{ id: 1 }]);
    expect(island.view().thumbs.get(1)).toBe('/clip-image/1/notch');
  });

  it('a card copy marks it for 1300 ms and gives the focus back, even when the copy fails', async () => {
    for (const fails of [false, true]) {
      const { native, island } = await mounted();
      if (fails) native.bridge.fail('notch_copy_clip', 'gone');
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      const done = island.copyCard(9);
      expect(island.view().copiedCard).toBe(9);
      await done;
      expect(native.bridge.calls.slice(-2).map((c) => c.cmd)).toEqual(['notch_copy_clip', 'notch_restore_focus']);
      expect(island.view().copiedCard).toBe(fails ? null : 9);
      expect(errors).toHaveBeenCalledTimes(fails ? 1 : 0);
      await vi.advanceTimersByTimeAsync(1300);
      expect(island.view().copiedCard).toBeNull();
      errors.mockRestore();
      island.destroy();
    }
  });

  it('the switches update the snapshot and give the focus back; opening does not', async () => {
    const { native, island } = await mounted();
    native.answer('set_universal_paste', null);
    native.answer('set_clipboard_paused', ({ paused }: { paused: boolean }) => paused);
    await island.toggleQueue();
    expect(native.count('set_universal_paste')).toBe(0); // no snapshot yet
    native.emit('notch-hover', true);
    await flush();
    await island.toggleQueue();
    await island.toggleCapture();
    expect(island.view().snapshot).toMatchObject({ universalPaste: true, paused: true });
    expect(native.bridge.calls.filter((c) => c.cmd.startsWith('set_') || c.cmd === 'notch_restore_focus').map((c) => [c.cmd, c.args])).toEqual([
      ['set_universal_paste', { enable: true }], ['notch_restore_focus', {}],
      ['set_clipboard_paused', { paused: true }], ['notch_restore_focus', {}],
    ]);
    native.emit('universal-paste-changed', { enabled: false });
    native.emit('clipboard-paused-changed', { paused: false });
    expect(island.view().snapshot).toMatchObject({ universalPaste: false, paused: false });
    const focusCalls = native.count('notch_restore_focus');
    island.open('settings');
    island.open('dashboard');
    await flush();
    expect(native.bridge.called('notch_open').map((a) => a.target)).toEqual(['settings', 'dashboard']);
    expect(native.count('notch_restore_focus')).toBe(focusCalls);
  });
});

describe('local storage', () => {
  it('keeps the old values from an unparsable one on and stops there', async () => {
    localStorage.setItem('quorvel.categoryColors', '{"text":"#101010"}');
    localStorage.setItem('quorvel.customCategories', '[{"id":"custom-1","label":"Work","dot":"#202020"}]');
    localStorage.setItem('quorvel.theme', 'dark');
    const { island } = await mounted();
    expect(island.view()).toMatchObject({ theme: 'dark', colors: { text: '#101010' } });
    localStorage.setItem('quorvel.categoryColors', '{bad');
    localStorage.setItem('quorvel.customCategories', '[]');
    localStorage.setItem('quorvel.theme', 'light');
    island.readStorage();
    expect(island.view().theme).toBe('light');
    expect(island.view().colors).toEqual({ text: '#101010' });
    expect(island.view().custom).toHaveLength(1);
  });
});
