import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  KEYS,
  customSpaces,
  integerArray,
  migrateStorageMarkers,
  onStorageChange,
  readJson,
  textArray,
  textMap,
  themeFrom,
} from '../../lib/storage';
import { fillBuiltinColors, fillBuiltinSymbols, readSpaces, spaceColor, spaceLabel, spaceSymbol } from '../../lib/spaces';

beforeEach(() => localStorage.clear());

describe('readJson', () => {
  it('reads the category order as its texts alone', () => {
    localStorage.setItem(KEYS.categoryOrder, JSON.stringify(['code', 3, 'custom-1', null, 'text']));
    expect(readJson(KEYS.categoryOrder, 'reset', textArray, [])).toEqual(['code', 'custom-1', 'text']);
  });

  it('reads the priority order as its integers alone', () => {
    localStorage.setItem(KEYS.clipPriorityOrder, JSON.stringify([5, '6', 7.5, 9]));
    expect(readJson(KEYS.clipPriorityOrder, 'reset', integerArray, [])).toEqual([5, 9]);
  });

  it.each([
    ['reset removes an unparsable key', KEYS.categoryOrder, 'reset', [], false],
    ['reset keeps the custom spaces key', KEYS.customCategories, 'reset', [], true],
    ['reset keeps the paused timers key', KEYS.pausedTimers, 'reset', [], true],
    ['keep answers what the page had', KEYS.categoryOrder, 'keep', ['previous'], true],
  ] as const)('%s', (_case, key, policy, expected, stays) => {
    localStorage.setItem(key, '{not json');
    expect(readJson(key, policy, textArray, [], ['previous'])).toEqual(expected);
    expect(localStorage.getItem(key) !== null).toBe(stays);
  });

  it('leaves the previous value for a parsable value of the wrong form', () => {
    localStorage.setItem(KEYS.categoryOrder, '{"a":1}');
    expect(readJson(KEYS.categoryOrder, 'reset', textArray, [], ['kept'])).toEqual(['kept']);
    expect(localStorage.getItem(KEYS.categoryOrder)).toBe('{"a":1}');
  });

  it('answers the default for a missing key', () => {
    expect(readJson(KEYS.customClipTitles, 'keep', textMap, {}, { '1': 'x' })).toEqual({});
  });

  it('keeps only well-formed custom spaces', () => {
    expect(
      customSpaces([{ id: 'custom-1', label: 'Work', dot: '#ff6b7c', extra: 1 }, { id: 2, label: 'x', dot: '#000000' }, 'no']),
    ).toEqual([{ id: 'custom-1', label: 'Work', dot: '#ff6b7c' }]);
  });
});

describe('themeFrom', () => {
  it.each([
    [null, false, 'light'],
    ['dark', false, 'dark'],
    ['sepia', false, 'light'],
    [null, true, 'dark'],
    ['light', true, 'light'],
    ['sepia', true, 'dark'],
  ] as const)('%j (dark default %s) is %s', (value, darkByDefault, theme) => {
    expect(themeFrom(value, darkByDefault)).toBe(theme);
  });
});

describe('migrateStorageMarkers', () => {
  beforeEach(() => sessionStorage.clear());

  it('renames the v3 marker without reloading', () => {
    localStorage.setItem(KEYS.migratedDefaultsV3, 'anything');
    const reload = vi.fn();
    expect(migrateStorageMarkers(reload)).toBe(false);
    expect(reload).not.toHaveBeenCalled();
    expect(localStorage.getItem(KEYS.migratedDefaultsV3)).toBeNull();
    expect(localStorage.getItem(KEYS.migratedDefaultsV2)).toBe('true');
  });

  it('reloads exactly once when neither marker is present', () => {
    const reload = vi.fn();
    expect(migrateStorageMarkers(reload)).toBe(true);
    expect(migrateStorageMarkers(reload)).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(KEYS.migratedDefaultsV2)).toBe('true');
  });

  it('does nothing once migrated', () => {
    localStorage.setItem(KEYS.migratedDefaultsV2, 'true');
    localStorage.setItem(KEYS.migratedDefaultsV3, 'x');
    const reload = vi.fn();
    expect(migrateStorageMarkers(reload)).toBe(false);
    expect(localStorage.getItem(KEYS.migratedDefaultsV3)).toBe('x');
    expect(reload).not.toHaveBeenCalled();
  });

  it('reloads a window only once when the stored marker is gone by the next load', () => {
    const reload = vi.fn();
    expect(migrateStorageMarkers(reload)).toBe(true);
    localStorage.clear(); // a storage whose file cannot be written keeps nothing across loads
    expect(migrateStorageMarkers(reload)).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(KEYS.migratedDefaultsV2)).toBe('true');
  });

  it('does not reload when storage refuses the marker', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    const reload = vi.fn();
    try {
      expect(migrateStorageMarkers(reload)).toBe(false);
      expect(reload).not.toHaveBeenCalled();
    } finally {
      setItem.mockRestore();
    }
  });
});

describe('onStorageChange', () => {
  const fire = (key: string | null, newValue: string | null) =>
    window.dispatchEvent(new StorageEvent('storage', { key, newValue, storageArea: localStorage }));

  it('reports watched keys and a cleared storage only', () => {
    const handler = vi.fn();
    const remove = onStorageChange([KEYS.theme], handler);
    fire(KEYS.categoryOrder, '[]');
    fire(KEYS.theme, 'dark');
    fire(null, null);
    remove();
    fire(KEYS.theme, 'light');
    expect(handler.mock.calls).toEqual([
      [KEYS.theme, 'dark'],
      [null, null],
    ]);
  });

  it('reports every key when watching any', () => {
    const handler = vi.fn();
    const remove = onStorageChange('any', handler);
    fire('unrelated', '1');
    remove();
    expect(handler).toHaveBeenCalledWith('unrelated', '1');
  });
});

describe('spaces', () => {
  it('resolves label, colour and symbol with their fallbacks', () => {
    const custom = [{ id: 'custom-5', label: 'Work', dot: '#49bd73' }];
    expect(spaceLabel('code', {}, custom)).toBe('Code');
    expect(spaceLabel('code', { code: 'Snippets' }, custom)).toBe('Snippets');
    expect(spaceLabel('custom-5', {}, custom)).toBe('Work');
    expect(spaceLabel('custom-gone', {}, custom)).toBe('Text');
    expect(spaceColor('custom-5', {}, custom)).toBe('#49bd73');
    expect(spaceColor('custom-gone', {}, custom)).toBe('#6e8466');
    expect(spaceColor('link', { link: '#123456' }, custom)).toBe('#123456');
    expect(spaceSymbol('image', { image: '🖼️' })).toBe('IMG');
    expect(spaceSymbol('custom-5', {})).toBe('T');
    expect(spaceSymbol('code', { code: '<>' })).toBe('<>');
  });

  it('fills missing built-in colours and writes the map back only when it changed', () => {
    const filled = fillBuiltinColors({ text: '#000000' });
    expect(filled.text).toBe('#000000');
    expect(filled.pinned).toBe('#ff5b63');
    expect(JSON.parse(localStorage.getItem(KEYS.categoryColors)!)).toEqual(filled);
    localStorage.removeItem(KEYS.categoryColors);
    fillBuiltinColors(filled);
    expect(localStorage.getItem(KEYS.categoryColors)).toBeNull();
  });

  it('replaces missing, empty and picture symbols', () => {
    const filled = fillBuiltinSymbols({ image: '🖼', text: '', code: 'C', 'custom-1': 'W' });
    expect(filled).toEqual({ text: 'T', code: 'C', link: 'go', email: '@', number: '#', image: 'IMG', color: 'CLR', 'custom-1': 'W' });
    expect(JSON.parse(localStorage.getItem(KEYS.categorySymbols)!)).toEqual(filled);
  });

  it('reads the space keys, removing unparsable ones but keeping the custom spaces key', () => {
    localStorage.setItem(KEYS.categoryLabels, 'nope');
    localStorage.setItem(KEYS.customCategories, 'nope');
    const spaces = readSpaces();
    expect(spaces.labels).toEqual({});
    expect(spaces.custom).toEqual([]);
    expect(localStorage.getItem(KEYS.categoryLabels)).toBeNull();
    expect(localStorage.getItem(KEYS.customCategories)).toBe('nope');
    expect(spaces.colors.all).toBe('#9aa2ae');
  });
});
