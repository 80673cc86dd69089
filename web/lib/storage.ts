// Local-storage model shared by every page: the keys, how stored values are read, the
// "storage" event re-reads and the start-up migration of the storage markers.

export const KEYS = {
  theme: 'quorvel.theme',
  categoryLabels: 'quorvel.categoryLabels',
  customCategories: 'quorvel.customCategories',
  hiddenCategories: 'quorvel.hiddenCategories',
  categoryColors: 'quorvel.categoryColors',
  categorySymbols: 'quorvel.categorySymbols',
  categoryOrder: 'quorvel.categoryOrder',
  clipPriorityOrder: 'quorvel.clipPriorityOrder',
  customClipTitles: 'quorvel.customClipTitles',
  customClipStickers: 'quorvel.customClipStickers',
  timerStickerBackup: 'quorvel.timerStickerBackup',
  pausedTimers: 'quorvel-paused-timers',
  controlDisabled: 'quorvel.controlDisabled',
  dashboardTourCompleted: 'quorvel.v2_dashboard_tour_completed',
  settingsTourCompleted: 'quorvel.v2_settings_tour_completed',
  migratedDefaultsV2: 'quorvel.migrated_defaults_v2',
  migratedDefaultsV3: 'quorvel.migrated_defaults_v3',
} as const;

export type StorageKey = (typeof KEYS)[keyof typeof KEYS];

/**
 * What a page does with a stored value that is not JSON: the dashboard and popup "reset"
 * (use the default, and remove the key unless it is one of the kept keys below); the
 * settings and notch pages "keep" what they had.
 */
export type ParsePolicy = 'reset' | 'keep';

const KEPT_WHEN_INVALID: ReadonlySet<string> = new Set([KEYS.customCategories, KEYS.pausedTimers]);

function store(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readPlain(key: StorageKey): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a plain value; false when storage refused it. */
export function writePlain(key: StorageKey, value: string): boolean {
  try {
    const s = store();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function writeJson(key: StorageKey, value: unknown): boolean {
  return writePlain(key, JSON.stringify(value));
}

export function removeKey(key: StorageKey): void {
  try {
    store()?.removeItem(key);
  } catch {
    // Nothing to undo.
  }
}

/**
 * Reads a JSON value. `shape` turns a parsed value into the key's form, or gives undefined
 * when the value has the wrong form. Missing key: `fallback`. Unparsable text: `fallback`
 * under "reset", `current` under "keep". Wrong form: `current`.
 */
export function readJson<T>(
  key: StorageKey,
  policy: ParsePolicy,
  shape: (value: unknown) => T | undefined,
  fallback: T,
  current: T = fallback,
): T {
  const text = readPlain(key);
  if (text === null) return fallback;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    if (policy === 'keep') return current;
    if (!KEPT_WHEN_INVALID.has(key)) removeKey(key);
    return fallback;
  }
  const value = shape(parsed);
  return value === undefined ? current : value;
}

// Shapes of the stored forms.

/** Arrays of texts; other elements are dropped (the category order). */
export function textArray(value: unknown): string[] | undefined {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : undefined;
}

/** Arrays of integers; other elements are dropped (the clip priority order). */
export function integerArray(value: unknown): number[] | undefined {
  return Array.isArray(value) ? value.filter((v): v is number => Number.isInteger(v)) : undefined;
}

/** Objects of text values (labels, colours, symbols, titles, stickers). */
export function textMap(value: unknown): Record<string, string> | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(value)) if (typeof v === 'string') out[k] = v;
  return out;
}

/** Objects of number values (paused-timer remainders). */
export function numberMap(value: unknown): Record<string, number> | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const out: Record<string, number> = {};
  for (const [k, v] of Object.entries(value)) if (typeof v === 'number' && Number.isFinite(v)) out[k] = v;
  return out;
}

export interface CustomSpace {
  id: string;
  label: string;
  dot: string;
}

/** The custom spaces: entries without a text id, label and dot are dropped. */
export function customSpaces(value: unknown): CustomSpace[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value
    .filter(
      (v): v is CustomSpace =>
        typeof v === 'object' && v !== null && typeof v.id === 'string' && typeof v.label === 'string' && typeof v.dot === 'string',
    )
    .map(({ id, label, dot }) => ({ id, label, dot }));
}

export type Theme = 'light' | 'dark';

/**
 * The theme from a stored value. The settings page defaults to dark (anything but "light"
 * is dark); the other pages default to light (anything but "dark" is light).
 */
export function themeFrom(value: string | null, darkByDefault: boolean): Theme {
  if (darkByDefault) return value === 'light' ? 'light' : 'dark';
  return value === 'dark' ? 'dark' : 'light';
}

/**
 * Calls `handler` when another window changes one of `keys` ("any": every key; a cleared
 * storage counts as a change of every key). Answers the remover.
 */
export function onStorageChange(
  keys: readonly StorageKey[] | 'any',
  handler: (key: string | null, newValue: string | null) => void,
): () => void {
  const listener = (event: StorageEvent) => {
    const s = store();
    if (s && event.storageArea && event.storageArea !== s) return;
    if (keys === 'any' || event.key === null || (keys as readonly string[]).includes(event.key)) {
      handler(event.key, event.newValue);
    }
  };
  window.addEventListener('storage', listener);
  return () => window.removeEventListener('storage', listener);
}

// In the window's session storage, which lives in memory: set before the migration's reload.
const MARKERS_RELOADED = 'quorvel.markersReloaded';

/** Marks the window's one reload for the markers: false when it already had it (or cannot tell). */
function firstMarkersReload(): boolean {
  try {
    if (typeof sessionStorage === 'undefined' || sessionStorage.getItem(MARKERS_RELOADED) !== null) return false;
    sessionStorage.setItem(MARKERS_RELOADED, 'true');
    return true;
  } catch {
    return false;
  }
}

/**
 * One-time migration of the storage markers, run at mount by the dashboard and the popup.
 * Answers true when the document is being reloaded (the rest of the mount is skipped).
 * The reload happens only when the marker could be stored, and once per window: a storage
 * that refuses writes, or takes them and loses them by the next load (its file cannot be
 * written on a full disk), never reloads the page in a loop.
 */
export function migrateStorageMarkers(reload: () => void = () => window.location.reload()): boolean {
  if (readPlain(KEYS.migratedDefaultsV2) === null && readPlain(KEYS.migratedDefaultsV3) !== null) {
    removeKey(KEYS.migratedDefaultsV3);
    writePlain(KEYS.migratedDefaultsV2, 'true');
  }
  if (readPlain(KEYS.migratedDefaultsV2) !== null) return false;
  if (!writePlain(KEYS.migratedDefaultsV2, 'true') || readPlain(KEYS.migratedDefaultsV2) !== 'true') return false;
  if (!firstMarkersReload()) return false;
  reload();
  return true;
}
