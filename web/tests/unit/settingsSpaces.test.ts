import { beforeEach, describe, expect, it } from 'vitest';
import {
  addSpace,
  deleteSpace,
  initialSpaces,
  listedSpaces,
  readSettingsSpaces,
  renameSpace,
  setSpaceColor,
  toggleHidden,
  writeSettingsSpaces,
  type SpacesState,
} from '../../lib/settingsSpaces';

beforeEach(() => localStorage.clear());

const names = (s: SpacesState) => s.custom.map((c) => c.label);

describe('settings spaces', () => {
  it('lists the built-ins in this page order with its own dots, without "all"', () => {
    const rows = listedSpaces(initialSpaces());
    expect(rows.map((r) => r.id)).toEqual(['saved', 'text', 'code', 'link', 'email', 'number', 'image', 'pinned', 'color']);
    expect(rows.find((r) => r.id === 'image')).toMatchObject({ label: 'Images', dot: '#badd3c', custom: false });
  });

  it('New twice gives Space 1 and Space 2; after deleting Space 1, New gives Space 3', () => {
    let s = initialSpaces();
    s = addSpace(s, 1000, () => 0).state;
    s = addSpace(s, 1000, () => 0.99).state;
    expect(names(s)).toEqual(['Space 1', 'Space 2']);
    expect(s.custom.map((c) => c.id)).toEqual(['custom-1000', 'custom-1001']); // same millisecond: still unique
    expect(s.custom.map((c) => c.dot)).toEqual(['#6f8261', '#a98ed6']);
    s = deleteSpace(s, 'custom-1000');
    s = addSpace(s, 2000).state;
    expect(names(s)).toEqual(['Space 2', 'Space 3']);
  });

  it.each([
    ['  Work  ', 'Work'],
    ['', 'Space 1'],
    ['   ', 'Space 1'],
  ])('rename with %j keeps %j', (text, label) => {
    const { state, id } = addSpace(initialSpaces(), 5);
    const next = renameSpace(state, id, text);
    expect(next.labels[id]).toBe(label);
    expect(next.custom[0].label).toBe(label);
  });

  it('hides and shows a space; "all" cannot be hidden', () => {
    let s = toggleHidden(initialSpaces(), 'image');
    expect(s.hidden).toEqual(['image']);
    expect(toggleHidden(s, 'all').hidden).toEqual(['image']);
    s = toggleHidden(s, 'image');
    expect(s.hidden).toEqual([]);
  });

  it('delete removes a custom space from every key; built-ins stay', () => {
    let { state: s, id } = addSpace(initialSpaces(), 7);
    s = setSpaceColor(toggleHidden(s, id), id, '#123456');
    s = deleteSpace(s, id);
    expect(s.custom).toEqual([]);
    expect(s.labels[id]).toBeUndefined();
    expect(s.colors[id]).toBeUndefined();
    expect(s.hidden).toEqual([]);
    expect(deleteSpace(s, 'text')).toBe(s);
  });

  it('writes the four keys, the built-in labels included, and reads them back', () => {
    let { state: s, id } = addSpace(initialSpaces(), 9);
    s = toggleHidden(setSpaceColor(s, 'text', '#000000'), 'image');
    writeSettingsSpaces(s);
    expect(JSON.parse(localStorage.getItem('quorvel.categoryLabels')!)).toMatchObject({ text: 'Text', all: 'All', [id]: 'Space 1' });
    expect(localStorage.getItem('quorvel.hiddenCategories')).toBe('["image"]');
    expect(readSettingsSpaces(initialSpaces())).toEqual(s);
  });

  it('a value that is not JSON stops the read at that key and removes nothing', () => {
    localStorage.setItem('quorvel.categoryLabels', JSON.stringify({ text: 'Notes' }));
    localStorage.setItem('quorvel.customCategories', '[{bad');
    localStorage.setItem('quorvel.categoryColors', JSON.stringify({ text: '#111111' }));
    localStorage.setItem('quorvel.hiddenCategories', '["code"]');
    const current = { ...initialSpaces(), hidden: ['link'] };
    const s = readSettingsSpaces(current);
    expect(s.labels.text).toBe('Notes');
    expect(s.colors).toEqual({});
    expect(s.hidden).toEqual(['link']);
    expect(localStorage.getItem('quorvel.customCategories')).toBe('[{bad');
  });

  it('missing keys: labels stay, the others read as empty', () => {
    const current: SpacesState = { labels: { ...initialSpaces().labels, text: 'Kept' }, custom: [{ id: 'custom-1', label: 'A', dot: '#fff' }], colors: { a: '#000' }, hidden: ['x'] };
    expect(readSettingsSpaces(current)).toEqual({ labels: current.labels, custom: [], colors: {}, hidden: [] });
  });

  it('a listed space shows its stored label and colour before its own', () => {
    let { state: s, id } = addSpace(initialSpaces(), 3, () => 0);
    s = { ...s, labels: { ...s.labels, [id]: 'Stored' }, colors: { ...s.colors, text: '#abcdef' } };
    const rows = listedSpaces(s);
    expect(rows.find((r) => r.id === id)).toMatchObject({ label: 'Stored', custom: true });
    expect(rows.find((r) => r.id === 'text')?.dot).toBe('#abcdef');
  });
});
