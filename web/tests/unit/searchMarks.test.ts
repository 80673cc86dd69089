import { describe, expect, it } from 'vitest';
import { addressBreaks, searchMarks } from '../../lib/searchMarks';

/** The children of `p` as [text, marked] pairs. */
const runs = (p: HTMLElement) => [...p.childNodes].map((n) => [n.textContent, n.nodeName === 'MARK'] as const);

describe('search marks', () => {
  it.each([
    ['no search', 'Alpha beta', '', [['Alpha beta', false]]],
    ['no match', 'Alpha beta', 'gamma', [['Alpha beta', false]]],
    ['every match, any case', 'Beta alpha BETA', 'beta', [['Beta', true], [' alpha ', false], ['BETA', true]]],
    ['markup stays text', '<b>x</b> <script>', '<script>', [['<b>x</b> ', false], ['<script>', true]]],
  ])('%s', (_, text, query, expected) => {
    const p = document.createElement('p');
    searchMarks(p, [text, query]);
    expect(runs(p)).toEqual(expected);
    expect(p.querySelector('b, script')).toBeNull();
    for (const mark of p.querySelectorAll('mark')) expect(mark.className).toBe('search-highlight');
  });

  it('rebuilds the children only when the marked runs change', () => {
    const p = document.createElement('p');
    const action = searchMarks(p, ['alpha beta', 'x']);
    const plain = p.firstChild;
    action.update(['alpha beta', 'y']);
    expect(p.firstChild).toBe(plain);
    action.update(['alpha beta', 'be']);
    expect(runs(p)).toEqual([['alpha ', false], ['be', true], ['ta', false]]);
    const marked = p.childNodes[1];
    action.update(['alpha beta', 'be ']);
    expect(p.childNodes[1]).toBe(marked);
    action.update(['alpha beta', 'bet']);
    expect(runs(p)).toEqual([['alpha ', false], ['bet', true], ['a', false]]);
    action.update(['alpha beta', '']);
    expect(runs(p)).toEqual([['alpha beta', false]]);
  });
});

describe('address break points', () => {
  /** The text cut at its break points. */
  const pieces = (text: string) => {
    const out: string[] = [];
    let last = 0;
    for (const b of addressBreaks(text)) out.push(text.slice(last, (last = b)));
    return [...out, text.slice(last)];
  };
  it.each([
    ['an e-mail address', 'jane.doe@example.com', ['jane', '.doe@', 'example', '.com']],
    ['a URL', 'https://example.org/docs?lang=en', ['https://', 'example', '.org/', 'docs?', 'lang=', 'en']],
    ['a path', '/usr/share/fonts', ['/usr/', 'share/', 'fonts']],
    ['short words keep whole', 'e.g. a.b@c.d', ['e.g. a.b@c.d']],
    ['prose keeps whole', 'Buy milk, eggs and bread.', ['Buy milk, eggs and bread.']],
    ['runs of signs stay together', 'see ../../lib/a.ts...', ['see ../../lib/', 'a', '.ts...']],
  ])('%s', (_, text, expected) => {
    expect(pieces(text)).toEqual(expected);
  });

  it('draws the break points as <wbr>, inside marks too, the text unchanged', () => {
    const p = document.createElement('p');
    searchMarks(p, ['mail jane.doe@example.com', 'doe@exa']);
    expect(p.textContent).toBe('mail jane.doe@example.com');
    expect(p.querySelectorAll('wbr').length).toBe(3);
    expect(p.querySelector('mark')!.textContent).toBe('doe@exa');
    expect(p.querySelector('mark wbr')).not.toBeNull();
  });
});
