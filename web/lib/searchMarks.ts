// A text with its search marks as the children of an element (a Svelte action): text nodes and
// <mark> elements made through the DOM, never parsed as HTML. The children are rebuilt only when
// the marked runs change, so a keystroke leaves a card whose text it does not mark untouched.
import { highlightSegments, type Segment } from './board';

export type MarkedText = readonly [text: string, query: string];

const same = (a: readonly Segment[], b: readonly Segment[]) =>
  a.length === b.length && a.every((s, i) => s.text === b[i].text && s.mark === b[i].mark);

export function searchMarks(node: HTMLElement, initial: MarkedText): { update(next: MarkedText): void } {
  let shown: Segment[] = [];
  const draw = ([text, query]: MarkedText) => {
    const segments = highlightSegments(text, query);
    if (same(segments, shown)) return;
    shown = segments;
    node.replaceChildren(
      ...segments.map((s) => {
        if (!s.mark) return document.createTextNode(s.text);
        const mark = document.createElement('mark');
        mark.className = 'search-highlight';
        mark.textContent = s.text;
        return mark;
      }),
    );
  };
  draw(initial);
  return { update: draw };
}
