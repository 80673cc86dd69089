import { describe, expect, it, vi } from 'vitest';
import { frameSlices } from '../../lib/frameSlices';
import { markedText } from '../../lib/searchMarks';
import { viewWatch } from '../../lib/viewWatch';

/** Scheduled slices run by hand; a clock that each job moves on by its own cost. */
function rig(budgetMs = 4) {
  const queued: (() => void)[] = [];
  let t = 0;
  const slices = frameSlices((fn) => queued.push(fn), () => t, budgetMs);
  const ran: string[] = [];
  const job = (name: string, cost: number) => () => {
    ran.push(name);
    t += cost;
  };
  /** Runs the slice scheduled now; answers the jobs it ran. */
  const slice = () => {
    expect(queued).toHaveLength(1);
    const before = ran.length;
    queued.shift()!();
    return ran.slice(before);
  };
  return { slices, job, slice, queued, ran };
}

describe('frame slices', () => {
  it.each([
    ['cheap jobs share a slice until the budget is spent', [1, 1, 1, 1, 1, 1], [['a', 'b', 'c', 'd'], ['e', 'f']]],
    ['a job over the budget still runs, alone', [9, 1, 1], [['a'], ['b', 'c']]],
    ['a job ending exactly at the budget ends the slice', [2, 2, 1], [['a', 'b'], ['c']]],
  ])('%s', (_, costs, expected) => {
    const r = rig();
    costs.forEach((cost, i) => r.slices.add({}, r.job('abcdef'[i], cost)));
    const got: string[][] = [];
    while (r.queued.length > 0) got.push(r.slice());
    expect(got).toEqual(expected);
    expect(r.slices.pending).toBe(0);
  });

  it('a job queued again under its key replaces the waiting one and keeps its place', () => {
    const r = rig();
    const [k1, k2] = [{}, {}];
    r.slices.add(k1, r.job('old 1', 0));
    r.slices.add(k2, r.job('2', 0));
    r.slices.add(k1, r.job('new 1', 0));
    expect(r.queued).toHaveLength(1);
    expect(r.slice()).toEqual(['new 1', '2']);
  });

  it('flush runs a waiting job at once and only once; drop forgets one', () => {
    const r = rig();
    const [k1, k2, k3] = [{}, {}, {}];
    r.slices.add(k1, r.job('1', 0));
    r.slices.add(k2, r.job('2', 0));
    r.slices.add(k3, r.job('3', 0));
    expect(r.slices.flush(k2)).toBe(true);
    expect(r.ran).toEqual(['2']);
    expect(r.slices.flush(k2)).toBe(false);
    r.slices.drop(k3);
    expect(r.slice()).toEqual(['1']);
    expect(r.queued).toHaveLength(0);
  });

  it('schedules nothing when the queue empties before its slice, and again for later work', () => {
    const r = rig();
    const k = {};
    r.slices.add(k, r.job('1', 0));
    r.slices.drop(k);
    expect(r.slice()).toEqual([]);
    expect(r.queued).toHaveLength(0);
    r.slices.add(k, r.job('2', 0));
    expect(r.slice()).toEqual(['2']);
  });
});

/** An observer run by hand: `report` as the engine would, after `observe`. */
function fakeObserver() {
  const made: { root: Element | null; watched: Set<Element>; report: (e: { target: Element; isIntersecting: boolean }[]) => void }[] = [];
  const observe = (root: Element | null, report: (e: readonly { target: Element; isIntersecting: boolean }[]) => void) => {
    const o = { root, watched: new Set<Element>(), report };
    made.push(o);
    return { observe: (n: Element) => o.watched.add(n), unobserve: (n: Element) => o.watched.delete(n) };
  };
  return { made, observe };
}

describe('view watch', () => {
  it('an element is in view until reported out, and its enter hook runs when it comes back', () => {
    const o = fakeObserver();
    const w = viewWatch(o.observe);
    const node = document.createElement('p');
    const onEnter = vi.fn();
    w.watch(node, onEnter);
    expect(w.inView(node)).toBe(true);
    o.made[0].report([{ target: node, isIntersecting: false }]);
    expect(w.inView(node)).toBe(false);
    expect(onEnter).not.toHaveBeenCalled();
    o.made[0].report([{ target: node, isIntersecting: true }]);
    expect(w.inView(node)).toBe(true);
    expect(onEnter).toHaveBeenCalledTimes(1);
    // The first report of an element already counted in view is no entry.
    o.made[0].report([{ target: node, isIntersecting: true }]);
    expect(onEnter).toHaveBeenCalledTimes(1);
  });

  it('watches against the nearest marked scroll area, one observer per area', () => {
    const o = fakeObserver();
    const w = viewWatch(o.observe);
    const area = document.createElement('div');
    area.setAttribute('data-view-root', '');
    const [a, b, loose] = [document.createElement('p'), document.createElement('p'), document.createElement('p')];
    area.append(a, b);
    w.watch(a, () => {});
    w.watch(b, () => {});
    w.watch(loose, () => {});
    expect(o.made.map((m) => [m.root, [...m.watched]])).toEqual([
      [area, [a, b]],
      [null, [loose]],
    ]);
    o.made[0].report([{ target: a, isIntersecting: false }]);
    w.unwatch(a);
    expect([...o.made[0].watched]).toEqual([b]);
    expect(w.inView(a)).toBe(true);
  });

  it('without an observer everything is in view', () => {
    const w = viewWatch(null);
    const node = document.createElement('p');
    w.watch(node, () => {});
    expect(w.inView(node)).toBe(true);
  });
});

describe('search marks out of view', () => {
  const marks = (p: HTMLElement) => [...p.querySelectorAll('mark')].map((m) => m.textContent);

  function cards() {
    const queued: (() => void)[] = [];
    const slices = frameSlices((fn) => queued.push(fn), () => 0);
    const o = fakeObserver();
    const action = markedText(slices, viewWatch(o.observe));
    const shown = document.createElement('p');
    const hidden = document.createElement('p');
    const a = action(shown, ['alpha beta', '']);
    const b = action(hidden, ['alpha beta', '']);
    o.made[0].report([{ target: hidden, isIntersecting: false }]);
    return { queued, o, shown, hidden, a, b };
  }

  it('a text in view is marked at once, one out of view in a later slice', () => {
    const c = cards();
    c.a.update(['alpha beta', 'bet']);
    c.b.update(['alpha beta', 'bet']);
    expect(marks(c.shown)).toEqual(['bet']);
    expect(marks(c.hidden)).toEqual([]);
    c.queued.shift()!();
    expect(marks(c.hidden)).toEqual(['bet']);
  });

  it('a waiting text is drawn with the latest query, at once when it comes into view', () => {
    const c = cards();
    c.b.update(['alpha beta', 'al']);
    c.b.update(['alpha beta', 'alp']);
    c.o.made[0].report([{ target: c.hidden, isIntersecting: true }]);
    expect(marks(c.hidden)).toEqual(['alp']);
    c.queued.shift()!();
    expect(marks(c.hidden)).toEqual(['alp']);
  });

  it('an update in view overtakes a waiting one; a destroyed text is not drawn', () => {
    const c = cards();
    c.b.update(['alpha beta', 'al']);
    c.o.made[0].report([{ target: c.hidden, isIntersecting: true }]);
    c.b.update(['alpha beta', 'be']);
    expect(marks(c.hidden)).toEqual(['be']);
    c.o.made[0].report([{ target: c.hidden, isIntersecting: false }]);
    c.b.update(['alpha beta', 'a']);
    c.b.destroy();
    c.queued.shift()?.();
    expect(marks(c.hidden)).toEqual(['be']);
  });
});
