// How a change of the shown cards reaches the screen: the cards already drawn stay, new ones
// come a frame's budget at a time, and moved cards glide from their old place to the new one
// (places are read only for an update that can glide, so others read no layout at all).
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

/** Where each card's slot is on screen, by clip id (while gliding: where it is drawn now). */
export function readPlaces(board: HTMLElement): Map<number, DOMRect> {
  const out = new Map<number, DOMRect>();
  for (const slot of board.children) {
    const id = Number((slot as HTMLElement).dataset.slotClip);
    if (Number.isFinite(id)) out.set(id, slot.getBoundingClientRect());
  }
  return out;
}

const gliding = new WeakMap<Element, Animation>();

/** Glides every slot of a card that was at another place in `before`, ease-out cubic. */
export function glide(board: HTMLElement, before: ReadonlyMap<number, DOMRect>, duration: number): void {
  const slots = [...board.children] as HTMLElement[];
  for (const slot of slots) {
    gliding.get(slot)?.cancel();
    gliding.delete(slot);
  }
  for (const slot of slots) {
    const from = before.get(Number(slot.dataset.slotClip));
    if (!from) continue;
    const to = slot.getBoundingClientRect();
    const dx = from.left - to.left;
    const dy = from.top - to.top;
    if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) continue;
    const animation = slot.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: 'none' }], {
      duration,
      easing: 'cubic-bezier(0.33, 1, 0.68, 1)',
    });
    gliding.set(slot, animation);
    animation.onfinish = () => gliding.delete(slot);
  }
}
