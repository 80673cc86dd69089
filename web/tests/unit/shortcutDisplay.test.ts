import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatShortcut, isMacPlatform, keyLabel, shortcutKeys } from '../../lib/shortcutDisplay';

describe('formatShortcut', () => {
  it.each([
    ['Control+Shift+KeyB', '⌘⇧B', 'Ctrl+Shift+B'],
    ['Command+Shift+KeyV', '⌘⇧V', 'Win+Shift+V'],
    ['Alt+Digit7', '⌥7', 'Alt+7'],
    ['ctrl + option + F5', '⌘⌥F5', 'Ctrl+Alt+F5'],
    ['Super+Space', '⌘Space', 'Win+Space'],
    ['Shift+Escape', '⇧⎋', 'Shift+Esc'],
    ['Control+Backspace', '⌘⌫', 'Ctrl+⌫'],
    ['Meta+Enter', '⌘↵', 'Win+Enter'],
    ['CommandOrControl+a', '⌘A', 'Ctrl+A'],
    ['', 'None', 'None'],
  ])('%j', (text, mac, other) => {
    expect(formatShortcut(text, true)).toBe(mac);
    expect(formatShortcut(text, false)).toBe(other);
  });

  it('treats a missing shortcut as None', () => {
    expect(formatShortcut(null, false)).toBe('None');
    expect(shortcutKeys(undefined, true)).toEqual(['None']);
  });
});

describe('keyLabel', () => {
  it.each([
    ['KeyZ', 'Z'],
    ['Digit0', '0'],
    ['ArrowUp', 'ArrowUp'],
    ['Keyboard', 'Keyboard'],
    ['Key1', 'Key1'],
    ['DigitA', 'DigitA'],
    ['x', 'X'],
    ['/', '/'],
  ])('%s gives %s', (name, label) => {
    expect(keyLabel(name, false)).toBe(label);
    expect(keyLabel(name, true)).toBe(label);
  });

  it('splits and labels each key', () => {
    expect(shortcutKeys('Super+Digit1', true)).toEqual(['⌘', '1']);
    expect(shortcutKeys('Super+Digit1', false)).toEqual(['Win', '1']);
  });
});

describe('isMacPlatform', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', true],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15', false],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', false],
  ])('%s', (userAgent, mac) => {
    vi.stubGlobal('navigator', { userAgent });
    expect(isMacPlatform()).toBe(mac);
  });

  it('is false without a navigator', () => {
    vi.stubGlobal('navigator', undefined);
    expect(isMacPlatform()).toBe(false);
  });
});
