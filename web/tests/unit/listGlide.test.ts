import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { glide, readPlaces } from '../../lib/listGlide';

// jsdom lays nothing out: each child answers the top given in its data-top.
const rect = (top: number) => ({ left: 0, top, width: 100, height: 40, right: 100, bottom: top + 40, x: 0, y: top }) as DOMRect;

let box: HTMLElement;
let started: { id: string; from: string; duration: number; cancelled: boolean }[];
const realAnimate = Element.prototype.animate;
const realRect = Element.prototype.getBoundingClientRect;

beforeEach(() => {
  started = [];
  Element.prototype.getBoundingClientRect = function (this: HTMLElement) {
    return rect(Number(this.dataset.top ?? 0));
  };
  Element.prototype.animate = function (this: HTMLElement, frames: Keyframe[], options?: KeyframeAnimationOptions) {
    const entry = { id: this.dataset.wrapId ?? '?', from: String(frames[0].transform), duration: Number(options?.duration), cancelled: false };
    started.push(entry);
    return { cancel: () => (entry.cancelled = true), onfinish: null } as unknown as Animation;
  } as typeof Element.prototype.animate;
  box = document.createElement('div');
});
afterEach(() => {
  Element.prototype.animate = realAnimate;
  Element.prototype.getBoundingClientRect = realRect;
});

/** Children `id:top`; a child without an id stands for the list's other elements. */
function fill(spec: string) {
  box.replaceChildren(
    ...spec.split(' ').map((part) => {
      const [id, top] = part.split(':');
      const el = document.createElement('div');
      if (id !== '-') el.dataset.wrapId = id;
      el.dataset.top = top;
      return el;
    }),
  );
}

describe('readPlaces', () => {
  it('maps each numbered child to its place and skips the others', () => {
    fill('3:0 -:40 7:80');
    const places = readPlaces(box, 'wrapId');
    expect([...places].map(([id, r]) => [id, r.top])).toEqual([
      [3, 0],
      [7, 80],
    ]);
  });
});

describe('glide', () => {
  it.each([
    { name: 'a moved row glides from its old place', before: '1:0 2:40 3:80', after: '2:0 1:40 3:80', want: [['2', 'translate(0px, 40px)'], ['1', 'translate(0px, -40px)']] },
    { name: 'rows in place and new rows do not glide', before: '1:0 2:40', after: '9:0 1:40 2:80', want: [['1', 'translate(0px, -40px)'], ['2', 'translate(0px, -40px)']] },
    { name: 'a move under half a pixel is no move', before: '1:0 2:40', after: '1:0.3 2:40.4', want: [] },
    { name: 'nothing moved', before: '1:0 2:40', after: '1:0 2:40', want: [] },
  ])('$name', ({ before, after, want }) => {
    fill(before);
    const places = readPlaces(box, 'wrapId');
    fill(after);
    glide(box, 'wrapId', places, 200);
    expect(started.map((s) => [s.id, s.from])).toEqual(want);
    expect(started.every((s) => s.duration === 200)).toBe(true);
  });

  it('a glide still running is cancelled when the next one starts on that row', () => {
    fill('1:0 2:40');
    const first = readPlaces(box, 'wrapId');
    const rows = [...box.children] as HTMLElement[];
    rows[0].dataset.top = '40';
    rows[1].dataset.top = '0';
    glide(box, 'wrapId', first, 200);
    expect(started.map((s) => s.cancelled)).toEqual([false, false]);
    const second = readPlaces(box, 'wrapId');
    rows[0].dataset.top = '0';
    rows[1].dataset.top = '40';
    glide(box, 'wrapId', second, 200);
    expect(started.map((s) => [s.id, s.from, s.cancelled])).toEqual([
      ['1', 'translate(0px, -40px)', true],
      ['2', 'translate(0px, 40px)', true],
      ['1', 'translate(0px, 40px)', false],
      ['2', 'translate(0px, -40px)', false],
    ]);
  });
});
