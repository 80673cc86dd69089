// Dragging a popup row to a new place: a ghost copy follows the pointer, the drop target is
// the row under the pointer (after it below its middle), and the list scrolls near its edges.

export interface Ghost {
  moveTo(x: number, y: number): void;
  land(target: HTMLElement | null): Promise<void>;
  destroy(): void;
}

export type GhostFactory = (
  el: HTMLElement,
  options: { x: number; y: number; originX: number; originY: number; maxTilt: number },
) => Ghost;

export interface RowDragOptions {
  event: PointerEvent;
  row: HTMLElement;
  listBox: HTMLElement;
  ghost: GhostFactory;
  /** Resolves once the page shows the new order. */
  rendered: () => Promise<void>;
  started(): void;
  dropped(targetId: number | null, after: boolean): void;
  finished(): void;
}

export interface RowDrag {
  cancel(): void;
}

const START_PX = 6;
const HIT_EVERY_MS = 50;
const SCROLL_EVERY_MS = 32;
const EDGE_PX = 40;
const SCROLL_STEP = 12;
const SETTLE_MS = 420;

/** Pixels to scroll for a pointer at `y` over a box from `top` to `bottom` (negative: up). */
export function autoscrollStep(y: number, top: number, bottom: number): number {
  if (y < top + EDGE_PX) return -Math.ceil(SCROLL_STEP * Math.max(0.1, (top + EDGE_PX - y) / EDGE_PX));
  if (y > bottom - EDGE_PX) return Math.ceil(SCROLL_STEP * Math.max(0.1, (y - (bottom - EDGE_PX)) / EDGE_PX));
  return 0;
}

/** The first other row whose top-to-bottom holds y, and whether y is below its middle. */
export function dropTargetAt(
  y: number,
  rows: readonly { id: number; top: number; bottom: number }[],
  dragged: number,
): { id: number; after: boolean } | null {
  for (const r of rows) {
    if (r.id === dragged) continue;
    if (y >= r.top && y <= r.bottom) return { id: r.id, after: y > (r.top + r.bottom) / 2 };
  }
  return null;
}

export function startRowDrag(options: RowDragOptions): RowDrag {
  const { event, row, listBox } = options;
  const id = Number(row.dataset.id);
  const rect = row.getBoundingClientRect();
  const offsetX = event.clientX - rect.left;
  const offsetY = event.clientY - rect.top;
  const startX = event.clientX;
  const startY = event.clientY;
  let x = startX;
  let y = startY;
  let dragging = false;
  let ghost: Ghost | null = null;
  let target: { id: number; after: boolean } | null = null;
  let lastHit = 0;
  let scroller: ReturnType<typeof setInterval> | null = null;
  let ended = false;

  const wrappers = () => [...listBox.querySelectorAll<HTMLElement>('.row-wrap')];

  function mark() {
    for (const w of wrappers()) {
      const wid = Number(w.dataset.wrapId);
      w.classList.toggle('drop-before', !!target && target.id === wid && !target.after);
      w.classList.toggle('drop-after', !!target && target.id === wid && target.after);
    }
  }

  function hitTest() {
    lastHit = performance.now();
    const rows = wrappers().map((w) => {
      const r = w.getBoundingClientRect();
      return { id: Number(w.dataset.wrapId), top: r.top, bottom: r.bottom };
    });
    target = dropTargetAt(y, rows, id);
    mark();
  }

  function begin() {
    dragging = true;
    options.started();
    const copy = row.cloneNode(true) as HTMLElement;
    copy.classList.remove('selected', 'is-placeholder', 'copied');
    copy.removeAttribute('id');
    copy.removeAttribute('data-id');
    copy.removeAttribute('data-index');
    copy.classList.add('row-drag-ghost');
    Object.assign(copy.style, {
      position: 'fixed',
      left: '0px',
      top: '0px',
      width: `${rect.width}px`,
      height: `${rect.height}px`,
      margin: '0',
      zIndex: '50',
      pointerEvents: 'none',
    });
    document.body.appendChild(copy);
    ghost = options.ghost(copy, { x: rect.left, y: rect.top, originX: offsetX, originY: offsetY, maxTilt: 1.5 });
    scroller = setInterval(() => {
      const box = listBox.getBoundingClientRect();
      const step = autoscrollStep(y, box.top, box.bottom);
      if (step !== 0) {
        listBox.scrollTop += step;
        hitTest();
      }
    }, SCROLL_EVERY_MS);
  }

  function onMove(e: PointerEvent) {
    x = e.clientX;
    y = e.clientY;
    if (!dragging) {
      if (Math.hypot(x - startX, y - startY) <= START_PX) return;
      begin();
    }
    ghost?.moveTo(x - offsetX, y - offsetY);
    if (performance.now() - lastHit >= HIT_EVERY_MS) hitTest();
  }

  function stop() {
    window.removeEventListener('pointermove', onMove, true);
    window.removeEventListener('pointerup', onUp, true);
    window.removeEventListener('pointercancel', onUp, true);
    if (scroller !== null) clearInterval(scroller);
    scroller = null;
  }

  async function onUp() {
    if (ended) return;
    ended = true;
    stop();
    if (!dragging) {
      options.finished();
      return;
    }
    const drop = target;
    target = null;
    mark();
    options.dropped(drop?.id ?? null, drop?.after ?? false);
    await options.rendered();
    const place = listBox.querySelector<HTMLElement>(`.clip-row[data-id="${id}"]`);
    const g = ghost;
    ghost = null;
    await g?.land(drop ? place : null);
    options.finished();
    if (drop && place) {
      place.classList.add('is-settling');
      setTimeout(() => place.classList.remove('is-settling'), SETTLE_MS);
    }
    requestAnimationFrame(() => g?.destroy());
  }

  window.addEventListener('pointermove', onMove, true);
  window.addEventListener('pointerup', onUp, true);
  window.addEventListener('pointercancel', onUp, true);

  return {
    cancel() {
      ended = true;
      stop();
      ghost?.destroy();
      ghost = null;
    },
  };
}
