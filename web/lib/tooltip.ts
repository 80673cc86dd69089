// Tooltip behaviour for an element (a Svelte action): replaces the web view's own title
// tooltips with a styled "modern-tooltip" shown after a short hover.

const SHOW_DELAY_MS = 250;
const FADE_MS = 120;
const GAP_PX = 8;
const EDGE_PX = 8;
const DEFAULT_ACCENT = '#8ba87b';

export interface TooltipAction {
  update(text?: string | null): void;
  destroy(): void;
}

export function tooltip(node: HTMLElement, initial?: string | null): TooltipAction {
  const savedTitle = node.getAttribute('title');
  if (savedTitle !== null) node.removeAttribute('title');
  let text = initial || savedTitle || '';
  let suppressed = false;
  let showTimer: ReturnType<typeof setTimeout> | null = null;
  let tip: HTMLDivElement | null = null;
  let frame: number | null = null;

  const cancelShow = () => {
    if (showTimer !== null) clearTimeout(showTimer);
    showTimer = null;
  };

  const hide = (immediately: boolean) => {
    cancelShow();
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    const el = tip;
    if (!el) return;
    tip = null;
    if (immediately) {
      el.remove();
      return;
    }
    el.classList.remove('visible');
    setTimeout(() => el.remove(), FADE_MS);
  };

  const place = (el: HTMLElement) => {
    const rect = node.getBoundingClientRect();
    const width = el.offsetWidth;
    const height = el.offsetHeight;
    let top = rect.top - height - GAP_PX;
    let side = 'position-above';
    if (top < EDGE_PX) {
      top = rect.bottom + GAP_PX;
      side = 'position-below';
    }
    const centred = rect.left + rect.width / 2 - width / 2;
    const left = Math.max(EDGE_PX, Math.min(centred, window.innerWidth - width - EDGE_PX));
    el.classList.add(side);
    el.style.top = `${top}px`;
    el.style.left = `${left}px`;
  };

  const show = () => {
    showTimer = null;
    if (!text) return;
    hide(true);
    const el = document.createElement('div');
    el.className = node.closest('.dark') ? 'modern-tooltip dark' : 'modern-tooltip';
    el.setAttribute('role', 'tooltip');
    const accent = getComputedStyle(node).getPropertyValue('--accent').trim() || DEFAULT_ACCENT;
    el.style.setProperty('--accent', accent);
    const span = document.createElement('span');
    span.textContent = text;
    el.appendChild(span);
    document.body.appendChild(el);
    place(el);
    tip = el;
    frame = requestAnimationFrame(() => {
      frame = null;
      el.classList.add('visible');
    });
  };

  const onEnter = () => {
    if (suppressed) return;
    cancelShow();
    showTimer = setTimeout(show, SHOW_DELAY_MS);
  };
  // The engine sends no leave when the element moves away from under a still pointer (a card
  // pinned to the top): the pointer moving over anything else ends the suppression as well.
  const onMoveElsewhere = (e: PointerEvent) => {
    if (!(e.target instanceof Node) || !node.contains(e.target)) lift();
  };
  const lift = () => {
    suppressed = false;
    window.removeEventListener('pointermove', onMoveElsewhere, true);
  };
  const onLeave = () => {
    lift();
    hide(false);
  };
  const onPress = () => {
    if (!suppressed) window.addEventListener('pointermove', onMoveElsewhere, true);
    suppressed = true;
    hide(true);
  };
  const onScroll = () => hide(true);

  node.addEventListener('pointerenter', onEnter);
  node.addEventListener('pointerleave', onLeave);
  node.addEventListener('pointerdown', onPress);
  node.addEventListener('click', onPress);
  window.addEventListener('scroll', onScroll, true);

  return {
    update(next) {
      text = next || savedTitle || '';
      const span = tip?.firstElementChild;
      if (span) span.textContent = text;
    },
    destroy() {
      node.removeEventListener('pointerenter', onEnter);
      node.removeEventListener('pointerleave', onLeave);
      node.removeEventListener('pointerdown', onPress);
      node.removeEventListener('click', onPress);
      window.removeEventListener('scroll', onScroll, true);
      lift();
      if (savedTitle !== null) node.setAttribute('title', savedTitle);
      hide(true);
    },
  };
}
