// Whether elements are in or near the view of their scroll area, kept by one intersection
// observer per area. An element counts as in view until the observer has said otherwise, and
// everything does where the engine has no observer.

/** The attribute that marks a scroll area as the view its descendants are watched against. */
export const VIEW_ROOT_ATTRIBUTE = 'data-view-root';
/** How far past the area's edges an element still counts as in view (about a row of cards). */
const NEAR = '320px 0px';

type Observe = (root: Element | null, report: (entries: readonly { target: Element; isIntersecting: boolean }[]) => void) => {
  observe(node: Element): void;
  unobserve(node: Element): void;
};

export interface ViewWatch {
  /** Watches `node`; `onEnter` runs when it comes into view. */
  watch(node: Element, onEnter: () => void): void;
  unwatch(node: Element): void;
  inView(node: Element): boolean;
}

const observeByDefault: Observe | null =
  typeof IntersectionObserver === 'undefined'
    ? null
    : (root, report) => new IntersectionObserver((entries) => report(entries), { root, rootMargin: NEAR });

export function viewWatch(observe: Observe | null = observeByDefault): ViewWatch {
  const out = new WeakSet<Element>();
  const entering = new WeakMap<Element, () => void>();
  // One observer per area (a weak key, so a page's area goes with it), and one for the viewport.
  const observers = new WeakMap<Element, ReturnType<Observe>>();
  let viewportObserver: ReturnType<Observe> | null = null;
  const rootOf = new WeakMap<Element, Element | null>();
  const observerOf = (root: Element | null): ReturnType<Observe> => {
    if (root === null) return (viewportObserver ??= observe!(null, report));
    let observer = observers.get(root);
    if (!observer) {
      observer = observe!(root, report);
      observers.set(root, observer);
    }
    return observer;
  };

  const report = (entries: readonly { target: Element; isIntersecting: boolean }[]) => {
    for (const { target, isIntersecting } of entries) {
      if (!isIntersecting) {
        out.add(target);
      } else if (out.delete(target)) {
        entering.get(target)?.();
      }
    }
  };

  return {
    watch(node, onEnter) {
      if (!observe) return;
      const root = node.parentElement?.closest(`[${VIEW_ROOT_ATTRIBUTE}]`) ?? null;
      rootOf.set(node, root);
      entering.set(node, onEnter);
      observerOf(root).observe(node);
    },
    unwatch(node) {
      if (!observe) return;
      observerOf(rootOf.get(node) ?? null).unobserve(node);
      entering.delete(node);
      out.delete(node);
    },
    inView(node) {
      return !out.has(node);
    },
  };
}
