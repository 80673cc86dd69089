// The colour under the page: each page's root element names it in `--page-background` (light
// or dark with its theme); the native side paints it before the page draws, so a window never
// flashes white. Reported at mount and whenever the root elements change their class.

/** The `--page-background` of the first child of `container` that names one, or null. */
export function pageBackground(container: Element): string | null {
  for (const child of container.children) {
    const value = getComputedStyle(child).getPropertyValue('--page-background').trim();
    if (value) return value;
  }
  return null;
}

/**
 * Calls `report` with the page's background colour now and after every change of the
 * container's children or of their classes (only when the colour changed). Answers the stop.
 */
export function watchPageBackground(container: Element, report: (color: string) => void): () => void {
  let last: string | null = null;
  const check = () => {
    const color = pageBackground(container);
    if (color === null || color === last) return;
    last = color;
    report(color);
  };
  const classes = new MutationObserver(check);
  const observeChildren = () => {
    classes.disconnect();
    for (const child of container.children) classes.observe(child, { attributes: true, attributeFilter: ['class'] });
  };
  const children = new MutationObserver(() => {
    observeChildren();
    check();
  });
  children.observe(container, { childList: true });
  observeChildren();
  check();
  return () => {
    classes.disconnect();
    children.disconnect();
  };
}
