import { describe, expect, it } from 'vitest';
import { cardsInView, laterFrameCards, nextCardCost, stagedCards } from '../../routes/dashboard/boardDraw';

const cards = (ids: number[]) => ids.map((id) => ({ id }));

describe('cards drawn in one frame', () => {
  it.each([
    ['all new, within the budget', [1, 2, 3], [], 3, [1, 2, 3]],
    ['all new, over the budget: the first ones', [1, 2, 3, 4, 5], [], 2, [1, 2]],
    ['drawn cards after the cut stay drawn', [9, 1, 8, 2, 7, 3], [1, 2, 3], 1, [9, 1, 2, 3]],
    ['the budget counts new cards only', [1, 9, 2, 8, 3, 7], [1, 2, 3], 2, [1, 9, 2, 8, 3]],
    ['a reload with one new card draws all at once', [10, 1, 2, 3], [1, 2, 3, 4], 1, [10, 1, 2, 3]],
    ['nothing shown', [], [1, 2], 3, []],
  ])('%s', (_name, next, drawn, budget, expected) => {
    expect(stagedCards(cards(next), new Set(drawn), budget).map((c) => c.id)).toEqual(expected);
  });

  it('gives back the same list when nothing is held back', () => {
    const next = cards([5, 1, 2]);
    expect(stagedCards(next, new Set([1, 2]), 1)).toBe(next);
  });
});

describe('cards in view', () => {
  it.each([
    ['the window at its first size', 900, 429, 7],
    ['maximised on a full-HD screen', 1920, 889, 31],
    ['a narrow window still draws a row', 300, 200, 4],
    ['no layout yet (hidden)', 0, 0, 4],
  ])('%s', (_name, width, height, expected) => {
    expect(cardsInView(width, height)).toBe(expected);
  });
});

describe('new cards in a later frame', () => {
  it.each([
    ['nothing measured yet: a few', null, 4],
    ['fast cards: the most', 0.2, 14],
    ['cards of 1 ms: eight', 1, 8],
    ['cards of 2.5 ms: three', 2.5, 3],
    ['a card slower than the frame budget: still one', 40, 1],
    ['cards too fast for the clock: the most', 0, 14],
  ])('%s', (_name, msPerCard, expected) => {
    expect(laterFrameCards(msPerCard)).toBe(expected);
  });

  it.each([
    ['the first measure', null, 30, 10, 3],
    ['the mean with the last one', 3, 10, 10, 2],
    ['a frame that drew no new card keeps the last', 3, 50, 0, 3],
    ['a clock that went back keeps the last', 3, -5, 2, 3],
  ])('%s', (_name, last, ms, count, expected) => {
    expect(nextCardCost(last, ms, count)).toBe(expected);
  });
});
