// The dashboard's page state: the list and its reloads, the spaces and their storage, the
// filters, the theme and the per-card interaction ids. Card actions live in actions.ts.
import { pruneContentCache } from '../../lib/clipContentCache';
import { pruneClipMaps } from '../../lib/clipMaps';
import { LIST_CAP, decodeClipRows, listChanged, type Clip, type ClipRow } from '../../lib/clipRows';
import { getClipStats, getClips } from '../../lib/commands';
import { clipTitle, inSpace, isImageClip, manualOrder, matchesSearch, sortClips } from '../../lib/clipList';
import { frameCoalescer } from '../../lib/frameCoalescer';
import { createReloadController, type ReloadController } from '../../lib/reloadController';
import { broadcastSettingsChange } from '../../lib/settingsBus';
import { BUILTIN_SPACES, readSpaces, spaceColor, spaceLabel, spaceSymbol, type StoredSpaces } from '../../lib/spaces';
import {
  KEYS,
  integerArray,
  numberMap,
  readJson,
  readPlain,
  removeKey,
  textArray,
  textMap,
  themeFrom,
  writeJson,
  writePlain,
  type StorageKey,
  type Theme,
} from '../../lib/storage';
import { BOARD_PAGE_SIZE, stripOrder } from '../../lib/board';

/** A card's clip (dashboard form of the listed clip). */
export type ClipItem = Clip;

export interface Space {
  id: string;
  label: string;
  color: string;
  symbol: string;
  custom: boolean;
  hidden: boolean;
}

export { LIST_CAP };

export function sameList(a: readonly ClipItem[], b: readonly ClipItem[]): boolean {
  return !listChanged(a, b);
}

const SYSTEM_SPACES = new Set(['all', 'saved', 'pinned']);

export class DashboardState {
  list = $state.raw<ClipItem[]>([]);
  /** False until the first list answer (or failure) came: the board shows it is loading. */
  loaded = $state(false);
  selectedSpace = $state('all');
  /** The search the board filters and marks by; follows the field through `typeSearch`. */
  searchText = $state('');
  /** The search field's text as typed. */
  searchField = $state('');
  limit = $state(BOARD_PAGE_SIZE);
  stats = $state.raw<[number, number] | null>(null);
  theme = $state<Theme>('light');
  isMac = typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');
  maximized = $state(false);
  focused = $state(true);

  // Drag and list animation holds.
  dragId = $state<number | null>(null);
  dragHold = $state(false);
  quietUntil = $state(0);
  dropAnimUntil = $state(0);
  sweeping = 0;
  loadToken = 0;

  // Mirrors of the storage keys.
  spaces = $state.raw<StoredSpaces>({ labels: {}, custom: [], colors: {}, symbols: {} });
  hidden = $state.raw<string[]>([]);
  spaceOrder = $state.raw<string[]>([]);
  priority = $state.raw<number[]>([]);
  titles = $state.raw<Record<string, string>>({});
  stickers = $state.raw<Record<string, string>>({});
  stickerBackup = $state.raw<Record<string, string>>({});
  paused = $state.raw<Record<string, number>>({});

  // Per-card interaction ids (one card at a time each).
  menuId = $state<number | null>(null);
  movePickerId = $state<number | null>(null);
  stickerPickerId = $state<number | null>(null);
  renamingId = $state<number | null>(null);
  copied = $state<string | null>(null);
  dialId = $state<number | null>(null);
  dialValue = $state(5);
  expandedTimer = $state<number | null>(null);
  recording = $state(false);

  readonly reload: ReloadController;

  constructor() {
    this.reload = createReloadController({
      debounceMs: 140,
      load: (current) => this.loadBoard(current),
      held: () => this.dragId !== null || this.dragHold || this.sweeping > 0,
    });
    this.spaces = { ...this.spaces, custom: readSpaces().custom };
  }

  // Spaces ------------------------------------------------------------------------------

  label(id: string): string {
    return spaceLabel(id, this.spaces.labels, this.spaces.custom);
  }

  color(id: string): string {
    return spaceColor(id, this.spaces.colors, this.spaces.custom);
  }

  /** Built-ins then custom spaces, hidden ones included. */
  allSpaces = $derived.by<Space[]>(() => {
    const hidden = new Set(this.hidden);
    const make = (id: string, custom: boolean): Space => ({
      id,
      label: this.label(id),
      color: this.color(id),
      symbol: spaceSymbol(id, this.spaces.symbols),
      custom,
      hidden: hidden.has(id),
    });
    return [...BUILTIN_SPACES.map((s) => make(s.id, false)), ...this.spaces.custom.map((s) => make(s.id, true))];
  });

  /** The chip strip: visible spaces in the stored order, then the rest. */
  strip = $derived.by<Space[]>(() =>
    stripOrder(
      this.allSpaces.filter((s) => s.id === 'all' || !s.hidden),
      this.spaceOrder,
    ),
  );

  spaceExists(id: string): boolean {
    return this.allSpaces.some((s) => s.id === id && (id === 'all' || !s.hidden));
  }

  readSpaceKeys(): void {
    try {
      this.spaces = readSpaces(this.spaces);
      this.hidden = readJson(KEYS.hiddenCategories, 'reset', textArray, [], this.hidden).filter((id) => !SYSTEM_SPACES.has(id));
      if (!this.spaceExists(this.selectedSpace)) this.selectedSpace = 'all';
    } catch (error) {
      console.error('Failed to reload categories:', error);
    }
  }

  readKey(key: StorageKey): void {
    switch (key) {
      case KEYS.clipPriorityOrder:
        this.priority = readJson(key, 'reset', integerArray, [], this.priority);
        break;
      case KEYS.categoryOrder:
        this.spaceOrder = readJson(key, 'reset', textArray, [], this.spaceOrder);
        break;
      case KEYS.customClipStickers:
        this.stickers = readJson(key, 'reset', textMap, {}, this.stickers);
        break;
      case KEYS.timerStickerBackup:
        this.stickerBackup = readJson(key, 'reset', textMap, {}, this.stickerBackup);
        break;
      case KEYS.customClipTitles:
        this.titles = readJson(key, 'reset', textMap, {}, this.titles);
        break;
      case KEYS.pausedTimers:
        this.paused = readJson(key, 'reset', numberMap, {}, this.paused);
        break;
    }
  }

  writeSpaces(next: Partial<StoredSpaces>, hidden?: string[]): void {
    this.spaces = { ...this.spaces, ...next };
    if (next.labels) writeJson(KEYS.categoryLabels, this.spaces.labels);
    if (next.custom) writeJson(KEYS.customCategories, this.spaces.custom);
    if (next.colors) writeJson(KEYS.categoryColors, this.spaces.colors);
    if (next.symbols) writeJson(KEYS.categorySymbols, this.spaces.symbols);
    if (hidden) {
      this.hidden = hidden;
      writeJson(KEYS.hiddenCategories, hidden);
    }
    if (!this.spaceExists(this.selectedSpace)) this.selectedSpace = 'all';
  }

  broadcastCategories(): void {
    void broadcastSettingsChange({ kind: 'categories' });
  }

  setSpaceOrder(order: string[]): void {
    this.spaceOrder = order;
    writeJson(KEYS.categoryOrder, order);
  }

  // Per-clip maps ---------------------------------------------------------------------------

  setMapEntry(key: typeof KEYS.customClipTitles | typeof KEYS.customClipStickers | typeof KEYS.timerStickerBackup, id: number, value: string | null): void {
    const field = key === KEYS.customClipTitles ? 'titles' : key === KEYS.customClipStickers ? 'stickers' : 'stickerBackup';
    const next = { ...this[field] };
    if (value === null) delete next[String(id)];
    else next[String(id)] = value;
    this[field] = next;
    writeJson(key, next);
  }

  setPaused(id: number, secs: number | null): void {
    const next = { ...this.paused };
    if (secs === null) delete next[String(id)];
    else next[String(id)] = secs;
    this.paused = next;
    writeJson(KEYS.pausedTimers, next);
  }

  pausedOf(id: number): number | undefined {
    return this.paused[String(id)];
  }

  title(clip: ClipItem): string {
    return clipTitle(this.titles[String(clip.id)], this.label(clip.category));
  }

  // The board ---------------------------------------------------------------------------------

  // The board takes the field's latest text after the field's frame is drawn, so a key is
  // shown at once and a burst of keys redraws the board once.
  private searchEcho = frameCoalescer((text: string) => {
    this.searchText = text;
    this.limit = BOARD_PAGE_SIZE;
  });

  /** The search field's new text: shown now, searched by the board after this frame. */
  typeSearch(text: string): void {
    this.searchField = text;
    this.searchEcho.push(text);
  }

  /** The search as typed, lower-cased (blanks kept). */
  query = $derived(this.searchText.toLowerCase());
  /** The trimmed search used by chip counts and marks. */
  trimmedQuery = $derived(this.searchText.trim().toLowerCase());

  /** Each listed clip's title, lower-cased, for the search (kept while typing). */
  searchTitles = $derived.by<Map<number, string>>(() => {
    const out = new Map<number, string>();
    for (const c of this.list) out.set(c.id, this.title(c).toLowerCase());
    return out;
  });

  private searched(q: string): ClipItem[] {
    if (q === '') return this.list;
    const titles = this.searchTitles;
    return this.list.filter((c) => matchesSearch(c, titles.get(c.id) ?? '', q));
  }

  /** The clips matching the trimmed search, in list order (every clip without one). */
  found = $derived(this.searched(this.trimmedQuery));

  matching = $derived.by<ClipItem[]>(() => {
    const pool = this.query === this.trimmedQuery ? this.found : this.searched(this.query);
    const space = this.selectedSpace;
    return space === 'all' ? pool : pool.filter((c) => inSpace(c, space));
  });

  /** The whole list in board order; the order is total, so any subset keeps it. */
  ordered = $derived.by<ClipItem[]>(() =>
    sortClips(
      this.list,
      manualOrder(
        this.list.map((c) => c.id),
        this.priority,
      ),
    ),
  );

  sorted = $derived.by<ClipItem[]>(() => {
    const matching = this.matching;
    if (matching.length === this.list.length) return this.ordered;
    const keep = new Set(matching);
    return this.ordered.filter((c) => keep.has(c));
  });

  shown = $derived(this.sorted.slice(0, this.limit));

  /** Count of each strip chip: matching clips with a search, else all clips of the space. */
  counts = $derived.by<Map<string, number>>(() => {
    const pool = this.found;
    const counts = new Map<string, number>();
    for (const s of this.strip) counts.set(s.id, 0);
    for (const c of pool) {
      counts.set('all', (counts.get('all') ?? 0) + 1);
      if (c.saved) counts.set('saved', (counts.get('saved') ?? 0) + 1);
      if (c.pinned) counts.set('pinned', (counts.get('pinned') ?? 0) + 1);
      if (c.category !== 'saved' && c.category !== 'pinned' && c.category !== 'all') {
        counts.set(c.category, (counts.get(c.category) ?? 0) + 1);
      }
    }
    return counts;
  });

  isImage(clip: ClipItem): boolean {
    return isImageClip(clip);
  }

  find(id: number): ClipItem | undefined {
    return this.list.find((c) => c.id === id);
  }

  patch(id: number, fields: Partial<ClipItem>): void {
    this.list = this.list.map((c) => (c.id === id ? { ...c, ...fields } : c));
  }

  remove(ids: ReadonlySet<number>): void {
    this.list = this.list.filter((c) => !ids.has(c.id));
  }

  /** `loadBoard`: one `get_clips`, applied unless a newer load or a hold came meanwhile. */
  async loadBoard(current: () => boolean = () => true): Promise<void> {
    if (this.dragId !== null || this.dragHold) return;
    const token = ++this.loadToken;
    let rows: ClipRow[];
    try {
      rows = await getClips();
    } catch (error) {
      console.error('Failed to load clips:', error);
      this.loaded = true;
      return;
    }
    if (token !== this.loadToken || !current()) return;
    const now = Date.now();
    const items = decodeClipRows(rows, now);
    const ids = new Set(items.map((c) => c.id));
    pruneContentCache(ids);
    const pruned = pruneClipMaps({ titles: this.titles, stickers: this.stickers }, ids, items.length);
    if (pruned.stickers) this.stickers = pruned.stickers;
    if (pruned.titles) this.titles = pruned.titles;
    if (token !== this.loadToken) return;
    if (!sameList(this.list, items)) this.list = items;
    this.loaded = true;
  }

  /** `scheduleBoardReload`: list animations off for the reload, then a load after `delayMs` (140 ms unless given). */
  scheduleBoardReload(delayMs?: number): void {
    if (!this.reload.isHeld()) this.quietUntil = Math.max(this.quietUntil, Date.now() + 280);
    this.reload.schedule(delayMs);
  }

  async loadStats(): Promise<void> {
    try {
      const s = await getClipStats();
      this.stats = Array.isArray(s) ? [Number(s[0]) || 0, Number(s[1]) || 0] : null;
    } catch {
      this.stats = null;
    }
  }

  // Theme --------------------------------------------------------------------------------------

  applyTheme(theme: Theme): void {
    this.theme = theme;
    const root = document.documentElement;
    root.classList.toggle('theme-dark', theme === 'dark');
    root.classList.toggle('theme-light', theme === 'light');
    const bg = theme === 'dark' ? '#1a1916' : '#f9f4e9';
    root.style.background = bg;
    document.body.style.background = bg;
  }

  readTheme(): void {
    this.applyTheme(themeFrom(readPlain(KEYS.theme), false));
  }

  toggleTheme(): void {
    const next: Theme = this.theme === 'dark' ? 'light' : 'dark';
    this.applyTheme(next);
    writePlain(KEYS.theme, next);
    void broadcastSettingsChange({ kind: 'theme', theme: next });
  }

  /** A theme from another window: applied and stored, not broadcast again. */
  receiveTheme(theme: Theme): void {
    if (theme === this.theme) return;
    this.applyTheme(theme);
    writePlain(KEYS.theme, theme);
  }

  clearClipKeys(): void {
    this.stickers = {};
    this.stickerBackup = {};
    this.titles = {};
    removeKey(KEYS.customClipStickers);
    removeKey(KEYS.timerStickerBackup);
    removeKey(KEYS.customClipTitles);
  }

  /** Reads every mirrored key (mount). */
  readAll(): void {
    this.readKey(KEYS.customClipTitles);
    this.readKey(KEYS.customClipStickers);
    this.readKey(KEYS.timerStickerBackup);
    this.readTheme();
    this.readSpaceKeys();
    this.readKey(KEYS.clipPriorityOrder);
    this.readKey(KEYS.categoryOrder);
  }
}
