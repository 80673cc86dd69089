import { describe, expect, it, vi } from 'vitest';
import {
  dashboardCopy,
  popupShortcutTarget,
  queueShortcutTarget,
  recordKey,
  settingsCopy,
  ShortcutRecorder,
  type KeyInput,
  type ShortcutTarget,
} from '../../lib/shortcutRecorder';

const key = (code: string, mods: string = '', extra: Partial<KeyInput> = {}): KeyInput => ({
  code,
  key: extra.key ?? code,
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
  metaKey: mods.includes('m'),
  ...extra,
});

describe('recordKey', () => {
  it.each([
    ['Shift alone', key('ShiftLeft', 's'), { kind: 'modifiers', tokens: ['Shift'] }],
    ['Control then Shift', key('ShiftRight', 'cs'), { kind: 'modifiers', tokens: ['Control', 'Shift'] }],
    ['Meta alone', key('MetaLeft', 'm'), { kind: 'modifiers', tokens: ['Super'] }],
    ['Escape', key('Escape'), { kind: 'complete', tokens: ['Escape'] }],
    ['Super+Shift+B', key('KeyB', 'sm'), { kind: 'complete', tokens: ['Shift', 'Super', 'KeyB'] }],
    ['all modifiers in order', key('Digit1', 'msac'), { kind: 'complete', tokens: ['Control', 'Alt', 'Shift', 'Super', 'Digit1'] }],
    ['Control+Shift+B', key('KeyB', 'cs', { key: 'B' }), { kind: 'complete', tokens: ['Control', 'Shift', 'KeyB'] }],
    ['F5', key('F5'), { kind: 'complete', tokens: ['F5'] }],
    ['Space with Alt', key('Space', 'a', { key: ' ' }), { kind: 'complete', tokens: ['Alt', 'Space'] }],
    ['Super as WebKitGTK reports it', key('OSLeft', '', { key: 'Super' }), { kind: 'modifiers', tokens: ['Super'] }],
    ['AltGr alone', key('AltRight', '', { key: 'AltGraph' }), { kind: 'modifiers', tokens: [] }],
    ['AltGr reported without a code', key('', '', { key: 'AltGraph' }), { kind: 'modifiers', tokens: [] }],
    ['AltGr+Q types @ but records the key', key('KeyQ', '', { key: '@' }), { kind: 'complete', tokens: ['KeyQ'] }],
    ['dead key records its physical key', key('BracketLeft', 'c', { key: 'Dead' }), { kind: 'complete', tokens: ['Control', 'BracketLeft'] }],
    ['IME composition', key('KeyA', 'c', { isComposing: true }), { kind: 'ignored' }],
    ['IME process key', key('KeyA', '', { key: 'Process', keyCode: 229 }), { kind: 'ignored' }],
    ['no physical code', key('', 'c', { key: 'a' }), { kind: 'ignored' }],
    ['unidentified code', key('Unidentified', 'c'), { kind: 'ignored' }],
  ] as const)('%s', (_name, input, outcome) => {
    expect(recordKey(input)).toEqual(outcome);
  });
});

function press(target: EventTarget, code: string, init: KeyboardEventInit = {}) {
  const e = new KeyboardEvent('keydown', { code, key: init.key ?? code, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
}

function setup(target: Partial<ShortcutTarget> = {}, copy = dashboardCopy(false)) {
  const keys = new EventTarget();
  const timers: { fn: () => void; ms: number }[] = [];
  const full: ShortcutTarget = {
    save: vi.fn(async (s: string) => s),
    reset: vi.fn(async () => 'Control+Shift+KeyB'),
    ...target,
  };
  const onChange = vi.fn();
  const recorder = new ShortcutRecorder({
    target: full,
    copy,
    shortcut: 'Control+Shift+KeyB',
    keys,
    setTimer: (fn, ms) => timers.push({ fn, ms }),
    clearTimer: () => {},
    onChange,
  });
  return { recorder, keys, timers, target: full, onChange };
}

describe('ShortcutRecorder', () => {
  it('swallows every key while recording and stops at the first key', () => {
    const { recorder, keys } = setup();
    const later = vi.fn();
    keys.addEventListener('keydown', later);
    recorder.start();
    const shift = press(keys, 'ShiftLeft', { shiftKey: true });
    expect(shift.defaultPrevented).toBe(true);
    expect(recorder.state).toMatchObject({ recording: true, recorded: ['Shift'] });
    const b = press(keys, 'KeyB', { ctrlKey: true, shiftKey: true });
    expect(b.defaultPrevented).toBe(true);
    expect(later).not.toHaveBeenCalled();
    expect(recorder.state).toMatchObject({ recording: false, recorded: ['Control', 'Shift', 'KeyB'] });
    // Not recording any more: keys pass.
    expect(press(keys, 'KeyC').defaultPrevented).toBe(false);
    expect(later).toHaveBeenCalledTimes(1);
  });

  it('follows a held Super key whose presses carry no meta flag', () => {
    const { recorder, keys } = setup();
    recorder.start();
    press(keys, 'OSLeft', { key: 'Super' });
    press(keys, 'ShiftLeft', { shiftKey: true });
    expect(recorder.state.recorded).toEqual(['Shift', 'Super']);
    press(keys, 'KeyK', { shiftKey: true });
    expect(recorder.state).toMatchObject({ recording: false, recorded: ['Shift', 'Super', 'KeyK'] });
    recorder.start();
    press(keys, 'OSLeft', { key: 'Super' });
    keys.dispatchEvent(new KeyboardEvent('keyup', { code: 'OSLeft', key: 'Super' }));
    press(keys, 'KeyK', { ctrlKey: true });
    expect(recorder.state.recorded).toEqual(['Control', 'KeyK']);
  });

  it('swallows composition keys without recording them', () => {
    const { recorder, keys } = setup();
    recorder.start();
    expect(press(keys, 'KeyA', { isComposing: true }).defaultPrevented).toBe(true);
    expect(recorder.state).toMatchObject({ recording: true, recorded: [] });
  });

  it.each([
    ['nothing recorded', [], 'No keys recorded.'],
    ['Escape alone', ['Escape'], 'Shortcut must include at least one modifier (Ctrl, Alt, Shift, or Win).'],
  ])('refuses to save %s', async (_name, codes, error) => {
    const { recorder, keys, target } = setup();
    recorder.start();
    for (const code of codes) press(keys, code);
    expect(await recorder.save()).toBe(false);
    expect(recorder.state.error).toBe(error);
    expect(target.save).not.toHaveBeenCalled();
  });

  it.each([
    [dashboardCopy(true), 'Shortcut must include at least one modifier (⌘, ⌥, or ⇧).'],
    [settingsCopy(true), 'Include at least one modifier (⌘, ⌥, or ⇧).'],
    [settingsCopy(false), 'Include at least one modifier (Ctrl, Alt, Shift, or Win).'],
  ])('words the modifier error per copy', async (copy, error) => {
    const { recorder, keys } = setup({}, copy);
    recorder.start();
    press(keys, 'KeyX');
    await recorder.save();
    expect(recorder.state.error).toBe(error);
  });

  it('saves the joined shortcut and shows success for the copy time', async () => {
    const { recorder, keys, target, timers } = setup();
    recorder.start();
    press(keys, 'KeyV', { altKey: true, metaKey: true });
    expect(await recorder.save()).toBe(true);
    expect(target.save).toHaveBeenCalledWith('Alt+Super+KeyV');
    expect(recorder.state).toMatchObject({ shortcut: 'Alt+Super+KeyV', recorded: [], success: true, error: '' });
    expect(timers.at(-1)!.ms).toBe(3000);
    timers.at(-1)!.fn();
    expect(recorder.state.success).toBe(false);
  });

  it('shows the native error unchanged and keeps the keys', async () => {
    const clash = 'Shortcut conflicts with the paste queue shortcut';
    const { recorder, keys } = setup({ save: () => Promise.reject(clash) });
    recorder.start();
    press(keys, 'KeyV', { ctrlKey: true, shiftKey: true });
    expect(await recorder.save()).toBe(false);
    expect(recorder.state).toMatchObject({ error: clash, recorded: ['Control', 'Shift', 'KeyV'], shortcut: 'Control+Shift+KeyB' });
  });

  it('uses the settings fallback text for a failure without text', async () => {
    const { recorder, keys } = setup({ save: () => Promise.reject(null), reset: () => Promise.reject(new Error('')) }, settingsCopy(false));
    recorder.start();
    press(keys, 'KeyV', { ctrlKey: true });
    await recorder.save();
    expect(recorder.state.error).toBe('Failed to save shortcut.');
    await recorder.reset();
    expect(recorder.state.error).toBe('Failed to reset shortcut.');
  });

  it('cancel stops listening and clears everything', () => {
    const { recorder, keys } = setup();
    recorder.start();
    press(keys, 'ShiftLeft', { shiftKey: true });
    recorder.cancel();
    expect(recorder.state).toMatchObject({ recording: false, recorded: [], error: '', success: false });
    expect(press(keys, 'KeyB').defaultPrevented).toBe(false);
  });

  it('reset cancels, shows the known default at once and reports success', async () => {
    let answer!: (s: string) => void;
    const { recorder, keys, target } = setup({
      reset: () => new Promise<string>((r) => (answer = r)),
      resetDefault: 'Control+Shift+KeyB',
    });
    recorder.setShortcut('Alt+KeyQ');
    recorder.start();
    const pending = recorder.reset();
    expect(recorder.state).toMatchObject({ recording: false, shortcut: 'Control+Shift+KeyB' });
    answer('Control+Shift+KeyB');
    expect(await pending).toBe(true);
    expect(recorder.state.success).toBe(true);
    expect(target.save).not.toHaveBeenCalled();
    expect(press(keys, 'KeyB').defaultPrevented).toBe(false);
  });
});

describe('shortcut targets', () => {
  it('popup target sends update_shortcut, the settings copy also broadcasts', async () => {
    const invoke = vi.fn().mockResolvedValue(null);
    const broadcast = vi.fn().mockResolvedValue(undefined);
    const t = popupShortcutTarget(invoke, broadcast);
    expect(await t.save('Alt+KeyP')).toBe('Alt+KeyP');
    expect(invoke).toHaveBeenCalledWith('update_shortcut', { shortcutStr: 'Alt+KeyP' });
    expect(broadcast).toHaveBeenCalledWith({ kind: 'shortcut', shortcut: 'Alt+KeyP' });
    expect(await t.reset()).toBe('Control+Shift+KeyB');
    expect(invoke).toHaveBeenLastCalledWith('update_shortcut', { shortcutStr: 'Control+Shift+KeyB' });
  });

  it('popup target broadcasts nothing when the save fails', async () => {
    const broadcast = vi.fn();
    const t = popupShortcutTarget(() => Promise.reject('clash'), broadcast);
    await expect(t.save('Alt+KeyP')).rejects.toBe('clash');
    expect(broadcast).not.toHaveBeenCalled();
  });

  it('queue target resets with null and takes what the native side stored', async () => {
    const invoke = vi.fn().mockResolvedValue('Command+Shift+KeyV');
    const broadcast = vi.fn().mockResolvedValue(undefined);
    const t = queueShortcutTarget(invoke, broadcast);
    expect(await t.reset()).toBe('Command+Shift+KeyV');
    expect(invoke).toHaveBeenCalledWith('update_paste_queue_shortcut', { shortcutStr: null });
    expect(broadcast).toHaveBeenCalledWith({ kind: 'paste-queue-shortcut', shortcut: 'Command+Shift+KeyV' });
  });
});
