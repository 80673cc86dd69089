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
