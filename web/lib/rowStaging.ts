// Drawing a page of rows over a few frames: each frame creates at most a budget of rows that
// are not on screen yet, so the frame of an open or of a search keystroke stays short. Rows
// already drawn (kept by their key) cost nothing and never count against the budget.

/** New rows drawn in the first frame: enough to fill the popup's list (about five rows high). */
export const FIRST_FRAME_NEW_ROWS = 6;
/** New rows drawn in each later frame until the page is complete. */
export const LATER_FRAME_NEW_ROWS = 16;

/**
 * How many leading rows of `next` to draw, at most `limit`, so that no more than `budget` of
 * them are missing from `drawn`. The first `keep` rows are drawn whatever the budget (the
 * selected row must be on screen).
 */
export function stagedCount(
  next: readonly { id: number }[],
  drawn: ReadonlySet<number>,
  budget: number,
  limit: number,
  keep = 0,
): number {
  const end = Math.min(limit, next.length);
  let fresh = 0;
  for (let i = 0; i < end; i++) {
    if (drawn.has(next[i].id)) continue;
    if (fresh >= budget && i >= keep) return i;
    fresh++;
  }
  return end;
}

/** Rows to render: the page, cut to the staged count while one is set, never above the selection. */
export function drawnRows(pageSize: number, staged: number | null, selection: number): number {
  if (staged === null) return pageSize;
  return Math.min(pageSize, Math.max(staged, selection + 1));
}

/**
 * Runs `fn` once the frame after now has been drawn (a task after the next animation frame),
 * or after `capMs` when the window gets no frames (hidden or not composited).
 */
export function afterNextFrame(fn: () => void, capMs = 100): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    clearTimeout(cap);
    fn();
  };
  const cap = setTimeout(run, capMs);
  requestAnimationFrame(() => setTimeout(run, 0));
}
