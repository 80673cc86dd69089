// List reloads of a page: `clips-changed` bursts collapse into one load after a debounce;
// loads are held back while an optimistic change settles (a suppress-until time, plus any
// hold the page reports), and a load held back runs once the hold ends.

export interface ReloadOptions {
  /** Debounce of `schedule`, in ms. */
  debounceMs: number;
  /** Runs one load. `current()` turns false when the answer must not be applied any more. */
  load: (current: () => boolean) => Promise<void> | void;
  /** Holds of the page besides the suppress-until time (drag, drop settle, saves in flight). */
  held?: () => boolean;
  now?: () => number;
}

export interface ReloadController {
  /**
   * Debounced load (a `clips-changed`), after `delayMs` (the debounce unless given); dropped
   * while held, and then run that long after the hold ends.
   */
  schedule(delayMs?: number): void;
  /** A load now, unless held (then it runs when the hold ends). */
  run(): void;
  /** Holds loads until at least now + ms; the time only moves later. */
  suppress(ms: number): void;
  /** Ends the suppress-until hold at once (a failed delete). */
  clearSuppression(): void;
  /** The page tells that one of its own holds ended. */
  released(): void;
  suppressedUntil(): number;
  isHeld(): boolean;
  dispose(): void;
}

export function createReloadController(options: ReloadOptions): ReloadController {
  const now = options.now ?? (() => Date.now());
  let until = 0;
  let wanted = false;
  // The shortest delay asked for by the loads dropped during a hold.
  let wantedDelay = options.debounceMs;
  let epoch = 0;
  let debounce: ReturnType<typeof setTimeout> | null = null;
  let trailing: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;

  const held = () => now() < until || (options.held?.() ?? false);

  function armTrailing() {
    if (trailing !== null) clearTimeout(trailing);
    trailing = null;
    const wait = until - now();
    if (wait > 0) trailing = setTimeout(() => ((trailing = null), released()), wait);
  }

  function drop(delayMs = options.debounceMs) {
    wantedDelay = wanted ? Math.min(wantedDelay, delayMs) : delayMs;
    wanted = true;
    armTrailing();
  }

  function run() {
    if (disposed) return;
    if (held()) {
      drop();
      return;
    }
    wanted = false;
    const mine = epoch;
    const current = () => {
      if (mine === epoch && !held() && !disposed) return true;
      if (!disposed) drop();
      return false;
    };
    void Promise.resolve()
      .then(() => options.load(current))
      .catch(() => {});
  }

  function schedule(delayMs = options.debounceMs) {
    if (disposed) return;
    if (held()) {
      drop(delayMs);
      return;
    }
    if (debounce !== null) clearTimeout(debounce);
    debounce = setTimeout(() => {
      debounce = null;
      run();
    }, delayMs);
  }

  function released() {
    if (!wanted || disposed) return;
    if (held()) {
      armTrailing();
      return;
    }
    schedule(wantedDelay);
  }

  return {
    schedule,
    run,
    suppress(ms) {
      epoch++;
      until = Math.max(until, now() + ms);
      if (wanted) armTrailing();
    },
    clearSuppression() {
      epoch++;
      until = 0;
      if (trailing !== null) clearTimeout(trailing);
      trailing = null;
    },
    released,
    suppressedUntil: () => until,
    isHeld: held,
    dispose() {
      disposed = true;
      if (debounce !== null) clearTimeout(debounce);
      if (trailing !== null) clearTimeout(trailing);
      debounce = trailing = null;
    },
  };
}
