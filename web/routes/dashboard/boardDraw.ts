// How a change of the shown cards reaches the screen: the cards already drawn stay and new
// ones come a frame's budget at a time (moved cards glide through lib/listGlide).
import { stagedCount } from '../../lib/rowStaging';

/**
 * The cards to draw this frame for the shown `next`: in order, every card already drawn
 * (`drawn`) and the new ones up to the first `budget` of them. Returns `next` itself when
 * nothing is held back.
 */
export function stagedCards<T extends { id: number }>(next: T[], drawn: ReadonlySet<number>, budget: number): T[] {
  const count = stagedCount(next, drawn, budget, next.length);
  return count >= next.length ? next : next.filter((c, i) => i < count || drawn.has(c.id));
}

/** A board card's mean area with its gap: the four sizes run from 178 × 132 to 286 × 296 px, 18 px apart. */
const CARD_AREA = 250 * 226;

/** About how many cards a cards area of this size shows at once, at least 4. */
export function cardsInView(width: number, height: number): number {
  if (!(width > 0 && height > 0)) return 4;
  return Math.max(4, Math.ceil((width * height) / CARD_AREA));
}

/** How long the search must stand still before the cards follow it (a burst of keys redraws them once). */
export const SEARCH_SETTLE_MS = 90;

/** The script time the new cards of a later frame may take together. */
export const LATER_FRAME_MS = 8;
/** The most new cards in a later frame (on a fast machine). */
export const LATER_FRAME_MAX_CARDS = 14;
/** New cards in a later frame before any was measured. */
const UNMEASURED_CARDS = 4;

/**
 * How many new cards a later frame draws when one card has lately cost `msPerCard` (null
 * before any was measured): as many as fit `LATER_FRAME_MS`, at least one, so a key typed
 * meanwhile waits only a short task however slow the machine is.
 */
export function laterFrameCards(msPerCard: number | null): number {
  if (msPerCard === null) return UNMEASURED_CARDS;
  if (!(msPerCard > 0)) return LATER_FRAME_MAX_CARDS;
  return Math.max(1, Math.min(LATER_FRAME_MAX_CARDS, Math.floor(LATER_FRAME_MS / msPerCard)));
}

/** The cost per card after a frame drew `count` new cards in `ms`: the mean with the last one. */
export function nextCardCost(last: number | null, ms: number, count: number): number | null {
  if (count <= 0 || !(ms >= 0)) return last;
  const now = ms / count;
  return last === null ? now : (last + now) / 2;
}
