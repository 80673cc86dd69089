// Spaces as the dashboard and the popup read them: the built-in spaces, and the label,
// colour and symbol of a space from the stored maps.
import { KEYS, customSpaces, readJson, textMap, writeJson, type CustomSpace } from './storage';

export interface BuiltinSpace {
  id: string;
  label: string;
  dot: string;
}

export const BUILTIN_SPACES: readonly BuiltinSpace[] = [
  { id: 'all', label: 'All', dot: '#9aa2ae' },
  { id: 'saved', label: 'Saved', dot: '#f59e0b' },
  { id: 'image', label: 'Images', dot: '#badd3c' },
  { id: 'color', label: 'Colors', dot: '#e84393' },
  { id: 'text', label: 'Text', dot: '#ff6b7c' },
  { id: 'code', label: 'Code', dot: '#a452c5' },
  { id: 'link', label: 'Links', dot: '#2f96e8' },
  { id: 'email', label: 'Email', dot: '#49bd73' },
  { id: 'number', label: 'Numbers', dot: '#73bde8' },
  { id: 'pinned', label: 'Pinned', dot: '#ff5b63' },
];

export const DEFAULT_SYMBOLS: Readonly<Record<string, string>> = {
  text: 'T',
  code: '{}',
  link: 'go',
  email: '@',
  number: '#',
  image: 'IMG',
  color: 'CLR',
};

const PICTURE_SIGNS = new Set(['🖼️', '🖼']);
const FALLBACK_LABEL = 'Text';
const FALLBACK_COLOR = '#6e8466';
const FALLBACK_SYMBOL = 'T';

function builtin(id: string): BuiltinSpace | undefined {
  return BUILTIN_SPACES.find((s) => s.id === id);
}

export function spaceLabel(id: string, labels: Record<string, string>, custom: readonly CustomSpace[]): string {
  return labels[id] || builtin(id)?.label || custom.find((s) => s.id === id)?.label || FALLBACK_LABEL;
}

export function spaceColor(id: string, colors: Record<string, string>, custom: readonly CustomSpace[]): string {
  return colors[id] || builtin(id)?.dot || custom.find((s) => s.id === id)?.dot || FALLBACK_COLOR;
}

export function spaceSymbol(id: string, symbols: Record<string, string>): string {
  const stored = symbols[id];
  if (stored && PICTURE_SIGNS.has(stored)) return 'IMG';
  return stored || DEFAULT_SYMBOLS[id] || FALLBACK_SYMBOL;
}

/** Adds the built-in colours that are missing; the map is written back only when one was added. */
export function fillBuiltinColors(colors: Record<string, string>): Record<string, string> {
  const out = { ...colors };
  let changed = false;
  for (const space of BUILTIN_SPACES) {
    if (!out[space.id]) {
      out[space.id] = space.dot;
      changed = true;
    }
  }
  if (changed) writeJson(KEYS.categoryColors, out);
  return out;
}

/** Replaces missing, empty and picture symbols of the built-in categories with the defaults. */
export function fillBuiltinSymbols(symbols: Record<string, string>): Record<string, string> {
  const out = { ...symbols };
  let changed = false;
  for (const [id, symbol] of Object.entries(DEFAULT_SYMBOLS)) {
    const stored = out[id];
    if (!stored || PICTURE_SIGNS.has(stored)) {
      out[id] = symbol;
      changed = true;
    }
  }
  if (changed) writeJson(KEYS.categorySymbols, out);
  return out;
}

export interface StoredSpaces {
  labels: Record<string, string>;
  custom: CustomSpace[];
  colors: Record<string, string>;
  symbols: Record<string, string>;
}

/** Reads the space keys as the dashboard and popup do, filling in the built-in defaults. */
export function readSpaces(current?: StoredSpaces): StoredSpaces {
  const policy = 'reset';
  return {
    labels: readJson(KEYS.categoryLabels, policy, textMap, {}, current?.labels),
    custom: readJson(KEYS.customCategories, policy, customSpaces, [], current?.custom),
    colors: fillBuiltinColors(readJson(KEYS.categoryColors, policy, textMap, {}, current?.colors)),
    symbols: fillBuiltinSymbols(readJson(KEYS.categorySymbols, policy, textMap, {}, current?.symbols)),
  };
}
