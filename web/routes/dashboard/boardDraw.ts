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
