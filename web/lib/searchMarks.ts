// A text with its search marks as the children of an element (a Svelte action): text nodes and
// <mark> elements made through the DOM, never parsed as HTML. The children are rebuilt only when
// the marked runs change, so a keystroke leaves a card whose text it does not mark untouched.
// A change to an element out of view waits for a later frame's slice (or for the element to
// come into view), so a keystroke redraws only the texts on screen at once.
import { highlightSegments, type Segment } from './board';
import { frameSlices, type FrameSlices } from './frameSlices';
import { viewWatch, type ViewWatch } from './viewWatch';

export type MarkedText = readonly [text: string, query: string];

const LONG_WORD = 12;
const BREAK_AFTER = new Set(['/', '@', '?', '&', '=', '#', '_', '-', ':', ',', ';']);

/**
 * Where a line may break inside the long words of an address (a URL, an e-mail address, a
 * path): after / @ ? & = # _ - : , ; and before a point, never inside a run of these signs
 * nor before the word's first letter or digit.
 * Answers the offsets in `text` before which a break is allowed.
 */
export function addressBreaks(text: string): number[] {
  const out: number[] = [];
  for (const word of text.matchAll(/\S+/g)) {
    const w = word[0];
    if (w.length < LONG_WORD) continue;
    const at = word.index ?? 0;
    const sign = (c: string | undefined) => c === undefined || BREAK_AFTER.has(c) || c === '.';
    // No break before the first letter or digit: a piece never holds signs alone.
    const first = w.search(/[\p{L}\p{N}]/u);
    if (first < 0) continue;
    for (let i = first + 1; i < w.length; i++) {
      const prev = w[i - 1];
      const cur = w[i];
      if ((BREAK_AFTER.has(prev) && !sign(cur)) || (cur === '.' && !sign(prev) && !sign(w[i + 1]))) out.push(at + i);
    }
  }
  return out;
}

/** A text as nodes: its runs with <wbr> at the address break points. */
function textNodes(text: string, from: number, breaks: readonly number[]): Node[] {
  const out: Node[] = [];
  let last = 0;
  for (const b of breaks) {
    const at = b - from;
    if (at <= last || at >= text.length) continue;
    out.push(document.createTextNode(text.slice(last, at)), document.createElement('wbr'));
    last = at;
  }
  out.push(document.createTextNode(text.slice(last)));
  return out;
}

const same = (a: readonly Segment[], b: readonly Segment[]) =>
  a.length === b.length && a.every((s, i) => s.text === b[i].text && s.mark === b[i].mark);

export type MarksAction = (node: HTMLElement, initial: MarkedText) => { update(next: MarkedText): void; destroy(): void };

/** The action drawing through `slices` what `watch` says is out of view. */
export function markedText(slices: FrameSlices, watch: ViewWatch): MarksAction {
  return (node, initial) => {
    let shown: Segment[] = [];
    // The address breaks of the last text drawn: a keystroke changes the query, not the text.
    let breaksOf: string | null = null;
    let breaks: number[] = [];
    let latest = initial;
    const draw = () => {
      const [text, query] = latest;
      const segments = highlightSegments(text, query);
      if (same(segments, shown)) return;
      shown = segments;
      if (breaksOf !== text) {
        breaksOf = text;
        breaks = addressBreaks(text);
      }
      let from = 0;
      node.replaceChildren(
        ...segments.flatMap((s) => {
          const nodes = textNodes(s.text, from, breaks);
          from += s.text.length;
          if (!s.mark) return nodes;
          const mark = document.createElement('mark');
          mark.className = 'search-highlight';
          mark.replaceChildren(...nodes);
          return [mark];
        }),
      );
    };
    draw();
    watch.watch(node, () => slices.flush(node));
    return {
      update(next) {
        latest = next;
        if (watch.inView(node)) {
          slices.drop(node);
          draw();
        } else {
          slices.add(node, draw);
        }
      },
      destroy() {
        slices.drop(node);
        watch.unwatch(node);
      },
    };
  };
}

export const searchMarks: MarksAction = markedText(frameSlices(), viewWatch());
