// The notch island's state and timeline: announcements of copies, queue changes and timers,
// the hover panel's loads and actions. Native events and the clock drive it; the page
// renders `view()` whenever `changed` is called.
import { CMD } from './commands';

import { formatShortcut } from './shortcutDisplay';
import { customSpaces, KEYS, numberMap, readPlain, textMap, themeFrom, type CustomSpace, type StorageKey, type Theme } from './storage';
import {
  asCopyEvent,
  asMetrics,
  asQueue,
  asSnapshot,
  asTimers,
  nextCars,
  panelCards,
  type Announcement,
  type Car,
  type CopyEvent,
  type Mode,
  type NotchMetrics,
  type NotchQueue,
  type NotchSnapshot,
  type NotchTimer,
} from './notchIsland';

export const HOLD = { copy: 2100, train: 2600, ears: 5000, peek: 2800, expiredPeek: 1900, retract: 460, dot: 700, tuck: 300 };
export const QUEUE_DELAY_MS = 300;
export const COPY_WAIT_MS = 280;
export const QUEUE_WINDOW_MS = 150;
export const TICK_MS = 500;
export const COPIED_MARK_MS = 1300;
export const ROLLING_MS = 760;
export const COUPLING_MS = 620;
export const PUFFS_MS = 1100;
export const EXPIRING_RECHECK_MS = 400;

export interface NotchDeps {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** Subscribes to storage changes of any key; answers the remover. */
  onStorage(handler: () => void): () => void;
  now(): number;
  changed(): void;
}

export interface Peek {
  timer: NotchTimer;
  expired: boolean;
}

export interface NotchView {
  metrics: NotchMetrics | null;
  mode: Mode;
  announcement: Announcement;
  hovering: boolean;
  timers: NotchTimer[];
  totals: ReadonlyMap<number, { expiresAt: number; total: number }>;
  peek: Peek | null;
  copy: CopyEvent | null;
  cars: Car[];
  queueLength: number;
  rolling: boolean;
  coupling: boolean;
  puffs: number[];
  universalPaste: boolean;
  shortcutLabel: string;
  snapshot: NotchSnapshot | null;
  thumbs: ReadonlyMap<number, string>;
  theme: Theme;
  colors: Record<string, string>;
  custom: CustomSpace[];
  copiedCard: number | null;
  now: number;
}

type Timer = ReturnType<typeof setTimeout>;

export class NotchTimeline {
  private metrics: NotchMetrics | null = null;
  private announcement: Announcement = 'idle';
  private hovering = false;
  private timers: NotchTimer[] = [];
  private readonly totals = new Map<number, { expiresAt: number; total: number }>();
  private readonly expiring = new Set<number>();
  private peek: Peek | null = null;
  private copy: CopyEvent | null = null;
  private cars: Car[] = [];
  private queueLength = 0;
  private lastQueue: NotchQueue | null = null;
  private queueGrewAt = 0;
  private rolling = false;
  private coupling = false;
  private puffs: number[] = [];
  private universalPaste = false;
  private shortcutLabel = '';
  private snapshot: NotchSnapshot | null = null;
  private readonly thumbs = new Map<number, string>();
  private theme: Theme = 'light';
  private colors: Record<string, string> = {};
  private custom: CustomSpace[] = [];
  private paused = new Set<number>();
  private copiedCard: number | null = null;
  private now: number;

  private announceTimers: Timer[] = [];
  private copyWait: Timer | null = null;
  private applyTimer: Timer | null = null;
  private readonly loose = new Set<Timer>();
  private tick: ReturnType<typeof setInterval> | null = null;
  private unlisteners: (() => void)[] = [];
  private destroyed = false;
  private nextKey = 1;

  private queueRun: Promise<void> | null = null;
  private queueWanted = false;
  private queueWantsAnnounce = false;

  constructor(private readonly deps: NotchDeps) {
    this.now = deps.now();
  }

  // Mount and destroy.

  async mount(): Promise<void> {
    this.readStorage();
    this.tick = setInterval(() => this.onTick(), TICK_MS);
    this.unlisteners.push(this.deps.onStorage(() => {
      this.readStorage();
      this.changed();
    }));
    this.deps.invoke(CMD.get_notch_metrics).then((m) => this.setMetrics(m), () => {});
    try {
      const shortcut = await this.deps.invoke(CMD.get_paste_queue_shortcut);
      if (typeof shortcut === 'string' && shortcut) this.shortcutLabel = formatShortcut(shortcut);
    } catch {
      // Left empty.
    }
    await this.loadQueue(false);
    await this.loadTimers(false);
    try {
      const on = await this.deps.invoke(CMD.get_universal_paste);
      if (typeof on === 'boolean') this.universalPaste = on;
    } catch {
      // Left off.
    }
    if (this.destroyed) return;
    const handlers: [string, (p: unknown) => void][] = [
      ['notch-metrics', (p) => this.setMetrics(p)],
      ['notch-copy', (p) => this.onCopy(p)],
      ['notch-hover', (p) => this.setHover(p === true)],
      ['queue-updated', () => void this.loadQueue(true)],
      ['queue-empty', () => {
        if (!this.hovering) this.train();
      }],
      ['clips-changed', () => {
        void this.loadTimers(true);
        if (this.hovering) void this.loadSnapshot();
      }],
      ['paste-queue-shortcut-changed', (p) => {
        const s = (p as { shortcut?: unknown } | null)?.shortcut;
        if (typeof s === 'string' && s) this.shortcutLabel = formatShortcut(s);
        this.changed();
      }],
      ['universal-paste-changed', (p) => {
        const on = (p as { enabled?: unknown } | null)?.enabled;
        if (typeof on !== 'boolean') return;
        this.universalPaste = on;
        if (this.snapshot) this.snapshot = { ...this.snapshot, universalPaste: on };
        this.changed();
      }],
      ['clipboard-paused-changed', (p) => {
        const paused = (p as { paused?: unknown } | null)?.paused;
        if (typeof paused !== 'boolean' || !this.snapshot) return;
        this.snapshot = { ...this.snapshot, paused };
        this.changed();
      }],
    ];
    for (const [event, handler] of handlers) {
      const off = await this.deps.listen(event, handler);
      if (this.destroyed) off();
      else this.unlisteners.push(off);
    }
    this.changed();
  }

  destroy(): void {
    this.destroyed = true;
    if (this.tick) clearInterval(this.tick);
    this.cancelAnnouncement();
    for (const t of [this.copyWait, this.applyTimer, ...this.loose]) if (t) clearTimeout(t);
    this.loose.clear();
    for (const off of this.unlisteners) off();
    this.unlisteners = [];
  }

  // The view.

  mode(): Mode {
    if (this.hovering) return 'panel';
    if (this.announcement === 'idle' && this.timers.length > 0) return 'live';
    return this.announcement;
  }

  view(): NotchView {
    return {
      metrics: this.metrics, mode: this.mode(), announcement: this.announcement, hovering: this.hovering,
      timers: this.timers, totals: this.totals, peek: this.peek, copy: this.copy, cars: this.cars,
      queueLength: this.queueLength, rolling: this.rolling, coupling: this.coupling, puffs: this.puffs,
      universalPaste: this.universalPaste, shortcutLabel: this.shortcutLabel, snapshot: this.snapshot,
      thumbs: this.thumbs, theme: this.theme, colors: this.colors, custom: this.custom,
      copiedCard: this.copiedCard, now: this.now,
    };
  }

  private changed(): void {
    if (!this.destroyed) this.deps.changed();
  }

  private later(ms: number, run: () => void): void {
    const t = setTimeout(() => {
      this.loose.delete(t);
      run();
    }, ms);
    this.loose.add(t);
  }

  // Local storage: theme, colours, custom spaces, paused timers. A value that does not
  // parse stops the read; what was read before it stays.

  readStorage(): void {
    this.theme = themeFrom(readPlain(KEYS.theme), false);
    const reads: [StorageKey, unknown, (v: unknown) => void][] = [
      [KEYS.categoryColors, {}, (v) => (this.colors = textMap(v) ?? this.colors)],
      [KEYS.customCategories, [], (v) => (this.custom = customSpaces(v) ?? this.custom)],
      [KEYS.pausedTimers, {}, (v) => {
        const m = numberMap(v);
        if (m) this.paused = new Set(Object.keys(m).map(Number));
      }],
    ];
    for (const [key, empty, apply] of reads) {
      const raw = readPlain(key);
      try {
        apply(raw === null ? empty : JSON.parse(raw));
      } catch {
        return;
      }
    }
  }

  private setMetrics(payload: unknown): void {
    const m = asMetrics(payload);
    if (m) {
      this.metrics = m;
      this.changed();
    }
  }

  // Announcement timeline.

  private cancelAnnouncement(): void {
    for (const t of this.announceTimers) clearTimeout(t);
    this.announceTimers = [];
  }

  private after(ms: number, run: () => void): void {
    this.announceTimers.push(setTimeout(run, ms));
  }

  private start(a: Announcement): void {
    this.cancelAnnouncement();
    this.set(a);
  }

  private set(a: Announcement): void {
    this.announcement = a;
    this.changed();
  }

  endAnnouncement(): void {
    this.cancelAnnouncement();
    if (this.timers.length > 0) {
      this.set('idle');
    } else {
      this.set('retract');
      this.after(HOLD.retract, () => this.set('idle'));
    }
  }

  private dotThenTuck(): void {
    this.set('dot');
    this.after(HOLD.dot, () => {
      this.set('tuck');
      this.after(HOLD.tuck, () => this.set('idle'));
    });
  }

  private showCopy(e: CopyEvent): void {
    this.readStorage();
    this.peek = null;
    this.copy = e;
    if (e.thumb) this.thumbs.set(e.id, e.thumb);
    this.start('copy');
    this.after(HOLD.copy, () => this.dotThenTuck());
  }

  private showPeek(timer: NotchTimer, expired: boolean): void {
    this.readStorage();
    this.peek = { timer, expired };
    this.start('peek');
    if (expired) this.after(HOLD.expiredPeek, () => this.dotThenTuck());
    else this.after(HOLD.peek, () => this.endAnnouncement());
  }

  private train(): void {
    this.peek = null;
    this.start('train');
    this.after(HOLD.train, () => {
      if (this.queueLength > 0) {
        this.set('ears');
        this.after(HOLD.ears, () => this.endAnnouncement());
      } else {
        this.dotThenTuck();
      }
    });
  }

  private onCopy(payload: unknown): void {
    const e = asCopyEvent(payload);
    if (!e || this.hovering) return;
    if (this.copyWait) clearTimeout(this.copyWait);
    this.copyWait = null;
    if (this.universalPaste && e.category !== 'image') {
      const t = this.deps.now();
      this.copyWait = setTimeout(() => {
        this.copyWait = null;
        // The queue took the copy when it grew just before or after it: the train shows.
        if (!this.hovering && !(this.queueGrewAt >= t - QUEUE_WINDOW_MS)) this.showCopy(e);
      }, COPY_WAIT_MS);
    } else {
      this.showCopy(e);
    }
  }

  setHover(on: boolean): void {
    if (on === this.hovering) return;
    this.hovering = on;
    if (on) {
      this.cancelAnnouncement();
      this.set('idle');
      void this.loadSnapshot();
    } else {
      this.endAnnouncement();
    }
  }

  // Timers.

  async loadTimers(announce: boolean): Promise<void> {
    let list: NotchTimer[] | null;
    try {
      list = asTimers(await this.deps.invoke(CMD.get_notch_timers));
    } catch {
      return;
    }
    if (!list || this.destroyed) return;
    // Paused dashboard timers keep a far native expiry; they are not running.
    list = list.filter((t) => !this.paused.has(t.id));
    const nowMs = this.deps.now();
    const fresh: NotchTimer[] = [];
    for (const t of list) {
      if (this.totals.get(t.id)?.expiresAt !== t.expiresAt) {
        this.totals.set(t.id, { expiresAt: t.expiresAt, total: Math.max(1, t.expiresAt - nowMs / 1000) });
        fresh.push(t);
      }
    }
    const listed = new Set(list.map((t) => t.id));
    for (const id of [...this.totals.keys()]) if (!listed.has(id)) this.totals.delete(id);
    const hadTimers = this.timers.length > 0;
    this.now = nowMs;
    this.timers = list;
    if (!this.hovering) {
      if (announce && fresh.length > 0) this.showPeek(fresh[0], false);
      else if (hadTimers && list.length === 0 && this.announcement === 'idle') this.endAnnouncement();
    }
    this.changed();
  }

  onTick(): void {
    if (!this.hovering && this.timers.length === 0) return;
    this.now = this.deps.now();
    const next = this.timers[0];
    if (next && next.expiresAt * 1000 <= this.now && !this.expiring.has(next.id)) {
      this.expiring.add(next.id);
      this.timers = this.timers.filter((t) => t !== next);
      if (!this.hovering) this.showPeek(next, true);
      this.later(EXPIRING_RECHECK_MS, () => {
        this.expiring.delete(next.id);
        void this.loadTimers(false);
      });
    }
    this.changed();
  }

  // Queue: loads never overlap; requests during one collapse into one more pass that
  // carries any announce request.

  loadQueue(announce: boolean): Promise<void> {
    if (this.queueRun) {
      this.queueWanted = true;
      this.queueWantsAnnounce ||= announce;
      return this.queueRun;
    }
    this.queueRun = (async () => {
      let pass = announce;
      try {
        for (;;) {
          await this.queuePass(pass);
          if (!this.queueWanted || this.destroyed) break;
          pass = this.queueWantsAnnounce;
          this.queueWanted = false;
          this.queueWantsAnnounce = false;
        }
      } finally {
        this.queueRun = null;
      }
    })();
    return this.queueRun;
  }

  private async queuePass(announce: boolean): Promise<void> {
    let q: NotchQueue | null;
    try {
      q = asQueue(await this.deps.invoke(CMD.get_notch_queue));
    } catch {
      return;
    }
    if (!q || this.destroyed) return;
    if (q.len > (this.lastQueue?.len ?? 0)) this.queueGrewAt = this.deps.now();
    this.lastQueue = q;
    const changed = q.len !== this.queueLength;
    const emptied = q.len === 0 && this.queueLength > 1;
    if (!announce || this.hovering || !changed || emptied) {
      this.applyQueue();
      if (announce && !this.hovering && emptied && (this.announcement === 'train' || this.announcement === 'ears')) this.endAnnouncement();
      return;
    }
    const wasTrain = this.announcement === 'train';
    this.train();
    if (this.applyTimer) return;
    if (wasTrain) this.applyQueue();
    else this.applyTimer = setTimeout(() => this.applyQueue(), QUEUE_DELAY_MS);
  }

  private applyQueue(): void {
    if (this.applyTimer) clearTimeout(this.applyTimer);
    this.applyTimer = null;
    const q = this.lastQueue;
    if (!q) return;
    this.cars = nextCars(this.cars, q.items, () => this.nextKey++);
    const before = this.queueLength;
    this.queueLength = q.len;
    if (before !== q.len && this.mode() === 'train') {
      this.flag('rolling', ROLLING_MS);
      if (q.len < before) {
        const marks = [0, 1, 2, 3].map(() => this.nextKey++);
        this.puffs = [...this.puffs, ...marks];
        this.later(PUFFS_MS, () => {
          this.puffs = this.puffs.filter((p) => !marks.includes(p));
          this.changed();
        });
      } else {
        this.flag('coupling', COUPLING_MS);
      }
    }
    this.changed();
  }

  private flagTimers: Partial<Record<'rolling' | 'coupling', Timer>> = {};

  private flag(name: 'rolling' | 'coupling', ms: number): void {
    this[name] = true;
    const old = this.flagTimers[name];
    if (old) {
      clearTimeout(old);
      this.loose.delete(old);
    }
    const t = setTimeout(() => {
      this.loose.delete(t);
      this[name] = false;
      this.changed();
    }, ms);
    this.loose.add(t);
    this.flagTimers[name] = t;
  }

  // Panel.

  async loadSnapshot(): Promise<void> {
    this.readStorage();
    let snapshot: NotchSnapshot | null;
    try {
      snapshot = asSnapshot(await this.deps.invoke(CMD.get_notch_snapshot));
    } catch {
      return;
    }
    if (!snapshot || this.destroyed) return;
    this.snapshot = snapshot;
    this.changed();
    await this.loadQueue(false);
    await this.loadTimers(false);
    for (const card of panelCards(snapshot.recents, this.timers)) {
      if (card.category !== 'image' || this.thumbs.has(card.id)) continue;
      try {
        const thumb = await this.deps.invoke(CMD.get_notch_thumb, { id: card.id });
        if (typeof thumb === 'string' && thumb) {
          this.thumbs.set(card.id, thumb);
          this.changed();
        }
      } catch {
        // The card shows its text body.
      }
    }
  }

  private restoreFocus(): Promise<void> {
    return this.deps.invoke(CMD.notch_restore_focus).then(() => {}, () => {});
  }

  async copyCard(id: number): Promise<void> {
    this.copiedCard = id;
    this.changed();
    this.later(COPIED_MARK_MS, () => {
      if (this.copiedCard === id) {
        this.copiedCard = null;
        this.changed();
      }
    });
    try {
      await this.deps.invoke(CMD.notch_copy_clip, { id });
    } catch (error) {
      if (this.copiedCard === id) this.copiedCard = null;
      console.error('Failed to copy clip:', error);
      this.changed();
    }
    await this.restoreFocus();
  }

  async toggleQueue(): Promise<void> {
    if (!this.snapshot) return;
    const enable = !this.snapshot.universalPaste;
    try {
      await this.deps.invoke(CMD.set_universal_paste, { enable });
      if (this.snapshot) this.snapshot = { ...this.snapshot, universalPaste: enable };
      this.changed();
    } catch (error) {
      console.error('Failed to set Universal Paste:', error);
    }
    await this.restoreFocus();
  }

  async toggleCapture(): Promise<void> {
    if (!this.snapshot) return;
    try {
      const paused = await this.deps.invoke(CMD.set_clipboard_paused, { paused: !this.snapshot.paused });
      if (this.snapshot && typeof paused === 'boolean') this.snapshot = { ...this.snapshot, paused };
      this.changed();
    } catch (error) {
      console.error('Failed to set capture:', error);
    }
    await this.restoreFocus();
  }

  open(target: 'settings' | 'dashboard'): void {
    this.deps.invoke(CMD.notch_open, { target }).catch(() => {});
  }
}
