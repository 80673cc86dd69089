// Where a card's menu opens: below the card when the visible area has room for it, else above
// the card's footer when that has room, else on the roomier side.

export interface MenuRoom {
  /** Visible space below the card (px). */
  below: number;
  /** Visible space above the card's footer (px). */
  above: number;
  /** The menu's height (px). */
  height: number;
}

export function menuSide({ below, above, height }: MenuRoom): 'below' | 'above' {
  if (below >= height) return 'below';
  if (above >= height) return 'above';
  return above > below ? 'above' : 'below';
}

/** Element behaviour of the menu popover: picks its side once it is drawn. */
export function placeMenu(node: HTMLElement): void {
  const card = node.closest<HTMLElement>('.clip-card');
  const area = node.closest<HTMLElement>('.cards-area');
  const foot = card?.querySelector<HTMLElement>('.card-foot');
  if (!card || !area || !foot) return;
  const view = area.getBoundingClientRect();
  const c = card.getBoundingClientRect();
  const f = foot.getBoundingClientRect();
  const gap = 8;
  const side = menuSide({
    below: Math.min(view.bottom, window.innerHeight) - c.bottom - gap,
    above: f.top - Math.max(view.top, 0) - gap,
    height: node.offsetHeight,
  });
  node.classList.toggle('above', side === 'above');
  keepInView(node);
}

/** Element behaviour: a popover that reaches past the visible cards area is scrolled into view. */
export function keepInView(node: HTMLElement): void {
  const area = node.closest<HTMLElement>('.cards-area');
  if (!area) return;
  const view = area.getBoundingClientRect();
  const r = node.getBoundingClientRect();
  if (r.bottom > view.bottom || r.top < view.top) node.scrollIntoView({ block: 'nearest' });
}
