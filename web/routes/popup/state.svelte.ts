// The popup's page state: the list and its reloads, the maps mirrored from local storage, the
// view flags of an open, the queue, the stats, and the drawing of the rows in steps.
import { tick } from 'svelte';
import { pruneContentCache } from '../../lib/clipContentCache';
import { pruneClipMaps } from '../../lib/clipMaps';
import { decodeClipRows, isWholeList } from '../../lib/clipRows';
import { getClipStats, getClips, getPasteQueueShortcut, getQueueItems, getTitlebarMetrics, getUniversalPaste } from '../../lib/commands';
import {
  PAGE_SIZE,
  listChanged,
  listedClips,
  orderedClips,
  popupTitle,
  rowColors,
  rowsLeft,
  sheetCounts,
  sheetOrder,
  styleOf,
  type PopupClip,
} from '../../lib/popupList';
import { createReloadController } from '../../lib/reloadController';
import { FIRST_FRAME_NEW_ROWS, LATER_FRAME_NEW_ROWS, afterNextFrame, drawnRows, stagedCount } from '../../lib/rowStaging';
import { BUILTIN_SPACES, readSpaces, spaceColor, spaceLabel, spaceSymbol, type StoredSpaces } from '../../lib/spaces';
import {
  KEYS,
  integerArray,
  numberMap,
  readJson,
  textArray,
  textMap,
  writeJson,
  type StorageKey,
  type Theme,
} from '../../lib/storage';
import type { SheetSpace } from './SpaceSheet.svelte';

const reset = 'reset' as const;

/** The keys whose change by another window the popup reads again (`onStorage`). */
export const POPUP_STORAGE_KEYS: StorageKey[] = [
  KEYS.categoryLabels,
  KEYS.customCategories,
  KEYS.categoryColors,
  KEYS.clipPriorityOrder,
  KEYS.categoryOrder,
  KEYS.customClipStickers,
  KEYS.timerStickerBackup,
  KEYS.pausedTimers,
  KEYS.categorySymbols,
  KEYS.customClipTitles,
  KEYS.theme,
];

// Profiling marks of the last open (the page lives for the process: keep one of each).
export function profileMark(name: string) {
  performance.clearMarks(name);
  performance.mark(name);
}

export class PopupState {
  // List and view state.
  list = $state.raw<PopupClip[]>([]);
  selection = $state(0);
  filter = $state('all');
  search = $state('');
  pageSize = $state(PAGE_SIZE);
  /** While set, only this many rows of the page are drawn: the rest follow frame by frame.
   *  Only the selected row is in the page before the first open; drawn rows stay in the page
   *  between opens. */
  staged = $state<number | null>(0);
  sheetOpen = $state(false);
  /** Opens so far. */
  opens = $state(0);
  shown = $state(false);
  revealed = $state(false);
  splash = $state(false);
  splashLeaving = $state(false);
  copiedRow = $state<number | null>(null);
  rowAnimations = $state(false);
  nowSecs = $state(Math.floor(Date.now() / 1000));
  renaming = $state<number | null>(null);
  dragId = $state<number | null>(null);
  movedAnimationUntil = $state(0);

  // Stored state mirrored from local storage.
  spaces = $state.raw<StoredSpaces>({ labels: {}, custom: [], colors: {}, symbols: {} });
  categoryOrder = $state.raw<string[]>([]);
  titles = $state.raw<Record<string, string>>({});
  stickers = $state.raw<Record<string, string>>({});
  stickerBackup: Record<string, string> = {};
  priority = $state.raw<number[]>([]);
  pausedTimers = $state.raw<Record<string, number>>({});

  // Queue, stats, theme, platform.
  queueMode = $state(false);
  queueItems = $state.raw<string[]>([]);
  queueShortcut = $state('');
  stats = $state<[number, number] | null>(null);
  theme = $state<Theme>('light');
  isMac = $state(false);

  savesInFlight = 0;
  recentlyDropped = false;
  /** Row clicks (and Enter) are ignored before this time (ms): during a row drag and just after. */
  suppressClicksUntil = 0;
  /** Settles once an open's first frame is on screen; answers that arrive earlier wait for it. */
  openFrame: Promise<void> = Promise.resolve();
  private stageRun = 0;

  readonly reloads = createReloadController({
    debounceMs: 120,
    held: () => this.dragId !== null || this.recentlyDropped || this.savesInFlight > 0,
    load: (current) => this.reloadClips(current),
  });

  // Spaces.
  labelOf = (id: string) => spaceLabel(id, this.spaces.labels, this.spaces.custom);
  colorOf = (id: string) => spaceColor(id, this.spaces.colors, this.spaces.custom);
  titleOf = (clip: PopupClip) => popupTitle(clip, this.titles, this.labelOf);
  symbolOf = (category: string) => spaceSymbol(category, this.spaces.symbols);
  pausedOf = (clip: PopupClip) => {
    const value = this.pausedTimers[String(clip.id)];
    return typeof value === 'number' ? value : null;
  };

  allSpaces = $derived<SheetSpace[]>(
    sheetOrder(
      [...BUILTIN_SPACES.map((s) => s.id), ...this.spaces.custom.map((s) => s.id)],
      this.categoryOrder,
    ).map((id) => ({ id, label: this.labelOf(id), color: this.colorOf(id) })),
  );
  currentSpace = $derived(
    this.allSpaces.find((s) => s.id === this.filter) ?? { id: 'all', label: 'All', color: this.colorOf('all') },
  );
  counts = $derived(sheetCounts(this.list));

  // Ordered and titled once per list: a keystroke only filters.
  ordered = $derived(orderedClips(this.list, this.priority));
  titleById = $derived(new Map(this.list.map((clip) => [clip.id, this.titleOf(clip)])));
  visible = $derived(
    listedClips(this.ordered, {
      filter: this.filter,
      search: this.search,
      nowSecs: this.nowSecs,
      title: (clip) => this.titleById.get(clip.id) ?? this.titleOf(clip),
    }),
  );
  // The count is its own value so that a selection change which draws no new row leaves the
  // rows array as it is (a new array would run the keyed block and its move animations again).
  drawnCount = $derived(drawnRows(this.pageSize, this.staged, this.selection));
  rendered = $derived(this.visible.slice(0, this.drawnCount));
  left = $derived(rowsLeft(this.visible.length, this.pageSize));
  colorStyles = $derived.by(() => {
    const out = new Map<string, string>();
    for (const s of this.allSpaces) out.set(s.id, styleOf(rowColors(s.color)));
    return out;
  });
  styleOfCategory = (category: string) =>
    this.colorStyles.get(category) ?? styleOf(rowColors(this.colorOf(category)));

  // Counted on the whole page, not on the rows drawn so far while it fills in.
  listAnimations = $derived(
    this.rowAnimations &&
      this.dragId === null &&
      this.copiedRow === null &&
      Math.min(this.pageSize, this.visible.length) <= 24,
  );

  /** Draws the page in steps when many of its rows are not on screen yet (see rowStaging). */
  stageRows(drawn: ReadonlySet<number>, budget = FIRST_FRAME_NEW_ROWS) {
    const run = ++this.stageRun;
    const count = stagedCount(this.visible, drawn, budget, this.pageSize, this.selection + 1);
    this.staged = count >= Math.min(this.pageSize, this.visible.length) ? null : count;
    if (this.staged === null) return;
    afterNextFrame(() => {
      if (run === this.stageRun && this.shown) this.stageRows(this.drawnIds(), LATER_FRAME_NEW_ROWS);
    });
  }
  drawnIds = () => new Set(this.rendered.map((c) => c.id));

  // Reading local storage.
  readTitles() {
    this.titles = readJson(KEYS.customClipTitles, reset, textMap, {}, this.titles);
  }
  readStickers() {
    this.stickers = readJson(KEYS.customClipStickers, reset, textMap, {}, this.stickers);
  }
  readBackup() {
    this.stickerBackup = readJson(KEYS.timerStickerBackup, reset, textMap, {}, this.stickerBackup);
  }
  readPriority() {
    this.priority = readJson(KEYS.clipPriorityOrder, reset, integerArray, [], this.priority);
  }
  readPaused() {
    this.pausedTimers = readJson(KEYS.pausedTimers, reset, numberMap, {}, this.pausedTimers);
  }
  readSpaceKeys() {
    this.spaces = readSpaces(this.spaces);
    this.categoryOrder = readJson(KEYS.categoryOrder, reset, textArray, [], this.categoryOrder);
    this.readStickers();
  }

  /** A storage event from another window (`key` null: storage cleared). */
  onStorage(key: string | null, value: string | null) {
    if (key === KEYS.theme || key === null) {
      const next = value ?? 'light';
      if ((next === 'light' || next === 'dark') && next !== this.theme) this.theme = next;
      if (key !== null) return;
    }
    this.readSpaceKeys();
    if (key === KEYS.clipPriorityOrder || key === null) this.readPriority();
    if (key === KEYS.customClipStickers || key === null) this.readStickers();
    if (key === KEYS.timerStickerBackup || key === null) this.readBackup();
    if (key === KEYS.pausedTimers || key === null) this.readPaused();
    if (key === KEYS.customClipTitles || key === null) this.readTitles();
  }

  // Loads.
  async reloadClips(current: () => boolean) {
    let next: PopupClip[];
    let complete = true;
    try {
      const rows = await getClips();
      await this.openFrame;
      next = decodeClipRows(rows);
      complete = isWholeList(next.length);
    } catch (error) {
      console.error('Failed to load clips:', error);
      next = [];
      complete = false;
    }
    if (!current()) return;
    profileMark('quorvel-popup-clips');
    if (listChanged(this.list, next)) {
      const selectedId = this.visible[this.selection]?.id;
      this.list = next;
      await tick();
      const at = selectedId === undefined ? -1 : this.visible.findIndex((c) => c.id === selectedId);
      this.selection = Math.max(0, at);
    }
    const ids = new Set(this.list.map((c) => c.id));
    pruneContentCache(ids);
    if (!complete) return;
    const pruned = pruneClipMaps({ titles: this.titles, stickers: this.stickers }, ids, this.list.length);
    if (pruned.stickers) this.stickers = pruned.stickers;
    if (pruned.titles) this.titles = pruned.titles;
  }

  async loadStats() {
    try {
      const value = await getClipStats();
      this.stats = Array.isArray(value) && value.length === 2 ? [Number(value[0]), Number(value[1])] : null;
    } catch {
      this.stats = null;
    }
  }

  async loadQueue() {
    try {
      const enabled = await getUniversalPaste();
      this.queueMode = enabled === true;
      if (this.queueMode) {
        const [items, shortcut] = await Promise.all([
          getQueueItems(),
          getPasteQueueShortcut(),
        ]);
        this.queueItems = Array.isArray(items) ? items.map(String) : [];
        this.queueShortcut = typeof shortcut === 'string' ? shortcut : '';
      } else {
        this.queueItems = [];
      }
    } catch (error) {
      console.error('Failed to load queue:', error);
    }
  }

  /** Title-bar metrics (macOS only) as style variables of the shell. */
  async loadMetrics(shell: () => HTMLElement | undefined) {
    if (!this.isMac) return;
    try {
      const value = await getTitlebarMetrics();
      const el = shell();
      if (Array.isArray(value) && value[0] > 0 && value[1] > 0 && el) {
        el.style.setProperty('--tl-center', `${value[0]}px`);
        el.style.setProperty('--tl-right', `${value[1]}px`);
      }
    } catch {
      // The defaults stay.
    }
  }

  takeQueueMode(enabled: boolean) {
    this.queueMode = enabled;
    if (enabled) void this.loadQueue();
    else this.queueItems = [];
  }
}
