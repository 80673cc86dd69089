import { describe, expect, it } from 'vitest';
import { searchMarks } from '../../lib/searchMarks';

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
