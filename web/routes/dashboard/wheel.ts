// The wheel over the workspace scrolls the board, unless something under the pointer can
// still scroll that way itself.

const LEAVE_ALONE = 'input, textarea, select, .card-picker, .kb-menu, .overlay, .dial-sheet';
const SELF_SCROLLING = '.card-text, .space-strip, .customize-panel';

function pixels(e: WheelEvent, page: number): { dx: number; dy: number } {
  const k = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? page : 1;
  return { dx: e.deltaX * k, dy: e.deltaY * k };
}

function canScroll(el: HTMLElement, dx: number, dy: number, min: number): boolean {
  if (dy > 0) return el.scrollHeight - el.clientHeight - el.scrollTop > min;
  if (dy < 0) return el.scrollTop > min;
  if (dx > 0) return el.scrollWidth - el.clientWidth - el.scrollLeft > min;
  if (dx < 0) return el.scrollLeft > min;
  return false;
}

export function redirectWheel(e: WheelEvent, board: HTMLElement, workspace: HTMLElement): void {
  const target = e.target as Element | null;
  if (!target || target.closest(LEAVE_ALONE)) return;
  const { dx, dy } = pixels(e, workspace.clientHeight);
  const strip = target.closest<HTMLElement>('.space-strip');
  // The chip strip scrolls sideways: a plain (vertical) wheel over it moves it along.
  if (strip && dx === 0 && dy !== 0 && canScroll(strip, dy, 0, 0)) {
    e.preventDefault();
    strip.scrollLeft += dy;
    return;
  }
  const inner = target.closest<HTMLElement>(SELF_SCROLLING);
  if (inner && canScroll(inner, dx, dy, 8)) return;
  if (dy === 0 || !canScroll(board, 0, dy, 0)) return;
  e.preventDefault();
  board.scrollTop += dy;
}

/** Element behaviour: reports whether content is hidden past the left and right edges. */
export function overflowEdges(node: HTMLElement, report: (more: { left: boolean; right: boolean }) => void) {
  let last = '';
  const check = () => {
    const left = node.scrollLeft > 1;
    const right = node.scrollWidth - node.clientWidth - node.scrollLeft > 1;
    const key = `${left} ${right}`;
    if (key === last) return;
    last = key;
    report({ left, right });
  };
  const observer = new ResizeObserver(check);
  observer.observe(node);
  const children = new MutationObserver(check);
  children.observe(node, { childList: true });
  node.addEventListener('scroll', check, { passive: true });
  check();
  return {
    destroy() {
      observer.disconnect();
      children.disconnect();
      node.removeEventListener('scroll', check);
    },
  };
}
