// Spaces as the settings page keeps them: its own built-in list and default dots, the four
// stored keys read in order (stopping at the first that is not JSON) and written together.
import { KEYS, customSpaces, readPlain, textArray, textMap, writeJson, type CustomSpace, type StorageKey } from './storage';

export interface SettingsSpace {
  id: string;
  label: string;
  dot: string;
}

/** Every built-in space but "all", in the order this page lists them, with its own dots. */
export const SETTINGS_BUILTINS: readonly SettingsSpace[] = [
  { id: 'saved', label: 'Saved', dot: '#e0a33e' },
  { id: 'text', label: 'Text', dot: '#4a90d9' },
  { id: 'code', label: 'Code', dot: '#6f8261' },
  { id: 'link', label: 'Links', dot: '#5b8def' },
  { id: 'email', label: 'Email', dot: '#d9748a' },
  { id: 'number', label: 'Numbers', dot: '#a98ed6' },
  { id: 'image', label: 'Images', dot: '#badd3c' },
  { id: 'pinned', label: 'Pinned', dot: '#e07a5f' },
  { id: 'color', label: 'Colors', dot: '#7d9a6c' },
];
const ALL: SettingsSpace = { id: 'all', label: 'All', dot: '#8b8b8b' };

export const NEW_SPACE_COLORS = ['#6f8261', '#4a90d9', '#e0a33e', '#d9748a', '#a98ed6'] as const;
export const CUSTOM_PREFIX = 'custom-';

export interface SpacesState {
  labels: Record<string, string>;
  custom: CustomSpace[];
  colors: Record<string, string>;
  hidden: string[];
}

export interface ListedSpace extends SettingsSpace {
  custom: boolean;
  hidden: boolean;
}

function builtinLabels(): Record<string, string> {
  return Object.fromEntries([ALL, ...SETTINGS_BUILTINS].map((s) => [s.id, s.label]));
}

export function initialSpaces(): SpacesState {
  return { labels: builtinLabels(), custom: [], colors: {}, hidden: [] };
}

type Read<T> = { stop: true } | { stop: false; value: T };

function readKey<T>(key: StorageKey, shape: (v: unknown) => T | undefined, missing: T, current: T): Read<T> {
  const text = readPlain(key);
  if (text === null) return { stop: false, value: missing };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { stop: true };
  }
  return { stop: false, value: shape(parsed) ?? current };
}

/** Reads the four keys in order; a value that is not JSON stops the read there. */
export function readSettingsSpaces(current: SpacesState): SpacesState {
  const next = { ...current };
  const labels = readKey(KEYS.categoryLabels, textMap, current.labels, current.labels);
  if (labels.stop) return next;
  next.labels = labels.value === current.labels ? current.labels : { ...builtinLabels(), ...labels.value };
  const custom = readKey(KEYS.customCategories, customSpaces, [], current.custom);
  if (custom.stop) return next;
  next.custom = custom.value;
  const colors = readKey(KEYS.categoryColors, textMap, {}, current.colors);
  if (colors.stop) return next;
  next.colors = colors.value;
  const hidden = readKey(KEYS.hiddenCategories, textArray, [], current.hidden);
  if (hidden.stop) return next;
  next.hidden = hidden.value;
  return next;
}

export function writeSettingsSpaces(state: SpacesState): void {
  writeJson(KEYS.categoryLabels, state.labels);
  writeJson(KEYS.customCategories, state.custom);
  writeJson(KEYS.categoryColors, state.colors);
  writeJson(KEYS.hiddenCategories, state.hidden);
}

export function labelOf(state: SpacesState, id: string): string {
  const custom = state.custom.find((s) => s.id === id);
  return state.labels[id] || custom?.label || SETTINGS_BUILTINS.find((s) => s.id === id)?.label || '';
}

export function colorOf(state: SpacesState, id: string): string | undefined {
  return (
    state.colors[id] || state.custom.find((s) => s.id === id)?.dot || SETTINGS_BUILTINS.find((s) => s.id === id)?.dot
  );
}

/** The rows of the Spaces tab: built-ins, then custom spaces in stored order. */
export function listedSpaces(state: SpacesState): ListedSpace[] {
  const rows = [...SETTINGS_BUILTINS.map((s) => ({ ...s, custom: false })), ...state.custom.map((s) => ({ ...s, custom: true }))];
  return rows.map((s) => ({
    id: s.id,
    label: labelOf(state, s.id),
    dot: colorOf(state, s.id) ?? s.dot,
    custom: s.custom,
    hidden: state.hidden.includes(s.id),
  }));
}

/** "Space n": n from the number of custom spaces + 1, raised while a custom space has that name. */
export function newSpaceName(state: SpacesState): string {
  const taken = new Set(state.custom.map((s) => labelOf(state, s.id)));
  let n = state.custom.length + 1;
  while (taken.has(`Space ${n}`)) n++;
  return `Space ${n}`;
}

/** Adds a custom space; its id is made unique when two are created within one millisecond. */
export function addSpace(state: SpacesState, now: number, random: () => number = Math.random): { state: SpacesState; id: string } {
  let stamp = now;
  while (state.custom.some((s) => s.id === `${CUSTOM_PREFIX}${stamp}`)) stamp++;
  const id = `${CUSTOM_PREFIX}${stamp}`;
  const dot = NEW_SPACE_COLORS[Math.min(NEW_SPACE_COLORS.length - 1, Math.floor(random() * NEW_SPACE_COLORS.length))];
  const label = newSpaceName(state);
  return {
    id,
    state: {
      ...state,
      custom: [...state.custom, { id, label, dot }],
      labels: { ...state.labels, [id]: label },
      colors: { ...state.colors, [id]: dot },
    },
  };
}

/** Confirms a rename: the trimmed text, else the current label, else "Space". */
export function renameSpace(state: SpacesState, id: string, text: string): SpacesState {
  const name = text.trim() || labelOf(state, id) || 'Space';
  return {
    ...state,
    labels: { ...state.labels, [id]: name },
    custom: state.custom.map((s) => (s.id === id ? { ...s, label: name } : s)),
  };
}

export function toggleHidden(state: SpacesState, id: string): SpacesState {
  if (id === ALL.id) return state;
  const hidden = state.hidden.includes(id) ? state.hidden.filter((h) => h !== id) : [...state.hidden, id];
  return { ...state, hidden };
}

/** Removes a custom space from every key; built-in spaces cannot be deleted. */
export function deleteSpace(state: SpacesState, id: string): SpacesState {
  if (!id.startsWith(CUSTOM_PREFIX)) return state;
  const { [id]: _label, ...labels } = state.labels;
  const { [id]: _color, ...colors } = state.colors;
  return {
    labels,
    colors,
    custom: state.custom.filter((s) => s.id !== id),
    hidden: state.hidden.filter((h) => h !== id),
  };
}

/** A picked colour, shown at once (saved when the picker closes). */
export function setSpaceColor(state: SpacesState, id: string, color: string): SpacesState {
  return {
    ...state,
    colors: { ...state.colors, [id]: color },
    custom: state.custom.map((s) => (s.id === id ? { ...s, dot: color } : s)),
  };
}
