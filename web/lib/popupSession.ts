// The popup's open, close and copy-then-close sequences and its focus-loss rule. The page
// supplies the effects; overlaps are settled by the generation counter and the flags here.

export interface PopupView {
  /** Step 3 of an open: sheet closed, animations off, timers re-read, splash on, content shown. */
  resetForOpen(): void;
  /** Starts the list, queue, stats and metrics reloads (not awaited). */
  startReloads(): void;
  /** Resolves once the page has rendered its pending changes. */
  rendered(): Promise<void>;
  /** Resolves at the next animation frame. */
  frame(): Promise<void>;
  focusSearch(): void;
  reducedMotion(): boolean;
  /** The content takes its visible look and the splash starts leaving. */
  reveal(): void;
  removeSplash(): void;
  rowAnimations(on: boolean): void;
  /** Close step 2: content hidden, search emptied, filter "all", sheet closed, copied mark off. */
  resetForClose(): void;
  isShown(): boolean;
  ignorePointer(): Promise<void>;
  hideWindow(): Promise<void>;
  /** `text` is the whole text when the page holds it; otherwise the copy goes by id. */
  copy(id: number, text: string | undefined): Promise<void>;
  markCopied(id: number | null): void;
}

export const OPEN_GUARD_MS = 320;
export const REVEAL_MS = 250;
export const REVEAL_REDUCED_MS = 60;
export const SPLASH_REMOVE_MS = 300;
export const IGNORE_POINTER_CAP_MS = 260;
export const COPIED_MARK_MS = 280;
export const BLUR_AFTER_OPEN_MS = 450;
export const DRAG_GUARD_MS = 10_000;
export const DRAG_END_GUARD_MS = 700;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class PopupSession {
  generation = 0;
  lastSeq = -1;
  lastOpenTime = 0;
  openStamp = 0;
  opening = false;
  closing = false;
  copying = false;
  windowDragging = false;
  blurGuardUntil = 0;
  private splashTimer: ReturnType<typeof setTimeout> | null = null;
  private dragEndTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly view: PopupView,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** The open sequence; `seq` is the native open number when there is one. */
  async open(seq?: number): Promise<void> {
    if (typeof seq === 'number') {
      if (seq === this.lastSeq) return;
      this.lastSeq = seq;
    } else if (this.now() - this.lastOpenTime < OPEN_GUARD_MS) {
      return;
    }
    this.lastOpenTime = this.now();
    const mine = ++this.generation;
    this.opening = true;
    this.openStamp = this.now();
    this.closing = false;
    this.cancelSplashRemoval();
    this.view.resetForOpen();
    this.view.startReloads();
    const stopped = () => this.generation !== mine || this.closing || !this.view.isShown();
    try {
      await this.view.rendered();
      if (stopped()) return;
      this.view.focusSearch();
      await sleep(this.view.reducedMotion() ? REVEAL_REDUCED_MS : REVEAL_MS);
      if (stopped()) return;
      this.view.reveal();
      this.splashTimer = setTimeout(() => {
        this.splashTimer = null;
        if (this.generation === mine) this.view.removeSplash();
      }, SPLASH_REMOVE_MS);
      void this.view.frame().then(() => {
        if (this.generation !== mine) return;
        this.view.rowAnimations(true);
        this.view.focusSearch();
      });
    } finally {
      if (this.generation === mine) {
        this.opening = false;
        this.openStamp = this.now();
      }
    }
  }

  /** Hides the popup; a second close while one runs does nothing. */
  async close(): Promise<void> {
    if (this.closing) return;
    this.closing = true;
    this.generation++;
    this.opening = false;
    this.cancelSplashRemoval();
    this.view.rowAnimations(false);
    this.view.resetForClose();
    let cap: ReturnType<typeof setTimeout> | null = null;
    await Promise.race([
      this.view.ignorePointer().catch(() => {}),
      new Promise<void>((resolve) => (cap = setTimeout(resolve, IGNORE_POINTER_CAP_MS))),
    ]);
    if (cap !== null) clearTimeout(cap);
    await this.view.hideWindow().catch(() => {});
    this.closing = false;
  }

  /** Copies a clip, keeps the copied mark on screen at least 280 ms, then closes. */
  async copyAndClose(id: number, text: string | undefined): Promise<boolean> {
    if (this.copying || this.closing) return false;
    this.copying = true;
    this.view.markCopied(id);
    let failed = false;
    try {
      await this.view.rendered();
      await this.view.frame();
      await Promise.all([
        this.view.copy(id, text).catch((error: unknown) => {
          failed = true;
          console.error('Failed to copy:', error);
        }),
        sleep(COPIED_MARK_MS),
      ]);
      if (failed || this.closing) {
        this.view.markCopied(null);
        return false;
      }
      await this.close();
      return true;
    } finally {
      this.copying = false;
    }
  }

  /** A mouse press on the top bar started a window drag. */
  dragStarted(): void {
    this.windowDragging = true;
    this.blurGuardUntil = Math.max(this.blurGuardUntil, this.now() + DRAG_GUARD_MS);
    if (this.dragEndTimer !== null) clearTimeout(this.dragEndTimer);
    this.dragEndTimer = null;
  }

  /** The shell's window drag ended or failed. */
  dragEnded(): void {
    this.blurGuardUntil = Math.max(this.blurGuardUntil, this.now() + DRAG_END_GUARD_MS);
    if (this.dragEndTimer !== null) clearTimeout(this.dragEndTimer);
    this.dragEndTimer = setTimeout(() => {
      this.dragEndTimer = null;
      this.windowDragging = false;
    }, DRAG_END_GUARD_MS);
  }

  /** Whether a focus loss now closes the popup. */
  closesOnBlur(rowDragging: boolean): boolean {
    const now = this.now();
    if (this.windowDragging || now < this.blurGuardUntil || rowDragging) return false;
    // A closed popup's late focus loss (a busy machine delivers it after the hide) must not
    // hide the window that the shortcut may have shown again meanwhile.
    if (this.opening || this.closing || !this.view.isShown()) return false;
    return now - this.openStamp >= BLUR_AFTER_OPEN_MS;
  }

  dispose(): void {
    this.generation++;
    this.cancelSplashRemoval();
    if (this.dragEndTimer !== null) clearTimeout(this.dragEndTimer);
    this.dragEndTimer = null;
  }

  private cancelSplashRemoval(): void {
    if (this.splashTimer !== null) clearTimeout(this.splashTimer);
    this.splashTimer = null;
  }
}
