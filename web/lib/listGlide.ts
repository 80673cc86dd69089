// Items of a keyed list glide from their old place to the new one after an update. Places are
// read only for an update that can glide, so an update without animation reads no layout
// (a keyed block's own move animation measures every item before and after each update).

/** Where each child of `box` with a numeric `data-<key>` is drawn now, by that number. */
export function readPlaces(box: HTMLElement, key: string): Map<number, DOMRect> {
  const out = new Map<number, DOMRect>();
  for (const child of box.children) {
    const value = (child as HTMLElement).dataset?.[key];
    const id = value === undefined || value === '' ? NaN : Number(value);
    if (Number.isFinite(id)) out.set(id, child.getBoundingClientRect());
  }
  return out;
}

const gliding = new WeakMap<Element, Animation>();

/**
 * Glides every child that `before` saw at another place from there to where it is now (ease-out
 * cubic). A glide still running is replaced: `before` was read while it ran, so the new one
 * starts where the item was drawn.
 */
export function glide(box: HTMLElement, key: string, before: ReadonlyMap<number, DOMRect>, duration: number): void {
  const children = [...box.children] as HTMLElement[];
  for (const child of children) {
    gliding.get(child)?.cancel();
    gliding.delete(child);
  }
  for (const child of children) {
    const value = child.dataset?.[key];
    const from = value === undefined ? undefined : before.get(Number(value));
    if (!from) continue;
    const to = child.getBoundingClientRect();
    const dx = from.left - to.left;
    const dy = from.top - to.top;
    if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) continue;
    const animation = child.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: 'none' }], {
      duration,
      easing: 'cubic-bezier(0.33, 1, 0.68, 1)',
    });
    gliding.set(child, animation);
    animation.onfinish = () => gliding.delete(child);
  }
}
