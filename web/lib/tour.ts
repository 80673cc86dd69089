// Onboarding tour: which step comes next, finding and sizing a step's element, and where the
// spotlight and the card go.

export type TourPlacement = 'center' | 'below' | 'above';

export interface TourStep {
  /** CSS selector of the element to spotlight; none for a centred card. */
  selector?: string | null;
  title: string;
  description: string;
  placement?: TourPlacement;
  /** Skip the step when its element is missing or has no size. */
  optional?: boolean;
  /** Runs before the step is placed (for example to switch a tab). */
  prepare?: () => unknown;
}

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface TourEnv {
  find(selector: string): Element | null;
  sleep(ms: number): Promise<void>;
  tick(): Promise<void>;
  frame(): Promise<void>;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

export function hasSize(el: Element | null): el is Element {
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
}

function present(step: TourStep, env: TourEnv): boolean {
  return !!step.selector && env.find(step.selector) !== null;
}

/** Continue: the next step, passing optional steps whose element is missing, never beyond the last. */
export function nextIndex(steps: readonly TourStep[], from: number, env: TourEnv): number {
  const last = steps.length - 1;
  let i = from + 1;
  while (i < last && steps[i].optional && !present(steps[i], env)) i++;
  return Math.min(i, last);
}

/** Back: the previous step that is not optional or is present; null on the first. */
export function previousIndex(steps: readonly TourStep[], from: number, env: TourEnv): number | null {
  let i = from - 1;
  while (i >= 0 && steps[i].optional && !present(steps[i], env)) i--;
  return i >= 0 ? i : null;
}

/** After an optional step was skipped: the next usable step, or null when the tour is over. */
export function skipForwardIndex(steps: readonly TourStep[], from: number, env: TourEnv): number | null {
  for (let i = from + 1; i < steps.length; i++) {
    const s = steps[i];
    if (!s.optional) return i;
    if (s.selector && hasSize(env.find(s.selector))) return i;
  }
  return null;
}

export type Located = { kind: 'skip' } | { kind: 'center' } | { kind: 'element'; element: Element };

async function retry<T>(
  env: TourEnv,
  tries: number,
  gapMs: number,
  attempt: () => T | null,
  live: () => boolean,
): Promise<T | null> {
  let found = attempt();
  for (let n = 0; found === null && n < tries && live(); n++) {
    await env.sleep(gapMs);
    found = attempt();
  }
  return found;
}

/** Runs a step's preparation and finds its element (scrolled into view), as far as the step allows. */
export async function locateStep(step: TourStep, env: TourEnv, live: () => boolean = () => true): Promise<Located> {
  if (step.prepare) {
    try {
      await step.prepare();
    } catch {
      // a failed preparation still shows the step
    }
    await env.tick();
    await env.sleep(60);
  }
  const selector = step.selector;
  if (!selector) return { kind: 'center' };
  const optional = !!step.optional;
  const find = () => env.find(selector);
  let el = await retry(env, optional ? 2 : 10, optional ? 40 : 50, find, live);
  if (!el) return optional ? { kind: 'skip' } : { kind: 'center' };
  el.scrollIntoView?.({ block: 'nearest', inline: 'nearest', behavior: 'instant' as ScrollBehavior });
  await env.tick();
  await env.frame();
  el = find();
  if (!el) return optional ? { kind: 'skip' } : { kind: 'center' };
  const sized = await retry(env, optional ? 2 : 10, 50, () => (hasSize(find()) ? find() : null), live);
  if (!sized) return optional ? { kind: 'skip' } : { kind: 'center' };
  return { kind: 'element', element: sized };
}

export interface Spotlight extends Box {
  radius: number;
}

/** The spotlight around an element, 8 px larger on each side and kept inside the window. */
export function spotlightFor(el: Box, vw: number, vh: number): Spotlight {
  const top = clamp(el.top - 8, 8, vh - 24);
  const left = clamp(el.left - 8, 8, vw - 24);
  const width = clamp(el.width + 16, 24, vw - left - 8);
  const height = clamp(el.height + 16, 24, vh - top - 8);
  return { top, left, width, height, radius: Math.min(14, Math.round(Math.min(width, height) / 2)) };
}

export interface CardPlace {
  top: number;
  left: number;
  width: number;
  height: number;
  /** Edge of the card that faces the element, with the caret's offset along it. */
  caret: { side: 'top' | 'bottom'; offset: number } | null;
}

const MARGIN = 12;
const GAP = 14;

/** Where the card goes for an element (or centred without one). Size 0 means "not measured". */
export function placeCard(
  el: Box | null,
  measured: { width: number; height: number },
  vw: number,
  vh: number,
  placement: TourPlacement = 'below',
): CardPlace {
  const width = measured.width || Math.min(320, vw - 24);
  const height = measured.height || 160;
  if (!el || placement === 'center') {
    return { top: (vh - height) / 2, left: (vw - width) / 2, width, height, caret: null };
  }
  const bottom = el.top + el.height;
  const above = el.top - MARGIN;
  const below = vh - bottom - MARGIN;
  const goBelow =
    placement === 'above' ? !(above >= height + GAP || above > below) : below >= height + GAP || below >= above;
  const top = clamp(goBelow ? bottom + GAP : el.top - height - GAP, MARGIN, vh - height - MARGIN);
  const centre = el.left + el.width / 2;
  const left = clamp(centre - width / 2, MARGIN, vw - width - MARGIN);
  const offset = clamp(centre - left, 22, width - 22);
  return { top, left, width, height, caret: { side: goBelow ? 'top' : 'bottom', offset } };
}
