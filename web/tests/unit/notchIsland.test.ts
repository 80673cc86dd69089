import { describe, expect, it } from 'vitest';
import {
  carsLeft,
  clipPath,
  fractionLeft,
  guessTextKind,
  itemColor,
  kindColor,
  kindLabel,
  linkParts,
  longTime,
  nextCars,
  panelCards,
  remainingSecs,
  shapeFor,
  shapeTransition,
  shortTime,
  showsCorners,
  toneOf,
  type Mode,
  type NotchMetrics,
  type NotchRecent,
  type NotchTimer,
} from '../../lib/notchIsland';

const M: NotchMetrics = { notchW: 200, notchH: 32, winW: 596, winH: 256, panelW: 540, panelH: 228 };
const noPrefs = { colors: {}, custom: [] };

describe('island shape table (200x32 notch)', () => {
  it.each<[Mode, number, number, number, number, number]>([
    ['idle', 196, 30, 0, 0, 9],
    ['retract', 196, 30, 0, 0, 9],
    ['live', 304, 32, 0, 0, 11],
    ['ears', 280, 32, 0, 0, 11],
    ['copy', 364, 98, 0, 0, 26],
    ['train', 456, 110, 0, 0, 26],
    ['peek', 392, 102, 0, 0, 26],
    ['panel', 540, 228, 0, 0, 30],
    ['dot', 36, 36, 39, 18, 18],
    ['tuck', 18, 46.8, 32 - 54.8, 9, 9],
  ])('%s', (mode, w, h, top, rt, rb) => {
    const s = shapeFor(mode, M);
    expect(s.w).toBe(w);
    expect(s.h).toBeCloseTo(h);
    expect(s.top).toBeCloseTo(top);
    expect([s.rt, s.rb]).toEqual([rt, rb]);
  });

  it('cuts the clip path from the window', () => {
    expect(clipPath(shapeFor('copy', M), M)).toBe('inset(0px 116px 158px 116px round 0px 0px 26px 26px)');
    expect(clipPath(shapeFor('dot', M), M)).toBe('inset(39px 280px 181px 280px round 18px 18px 18px 18px)');
    expect(clipPath(shapeFor('tuck', M), M)).toBe('inset(-22.8px 289px 232px 289px round 9px 9px 9px 9px)');
  });

  it('animates open modes with the overshoot, closing ones with the plain curve, idle not at all', () => {
    expect(shapeTransition('copy')).toContain('0.5s cubic-bezier(.22,1.16,.36,1)');
    for (const m of ['retract', 'dot', 'tuck'] as Mode[]) expect(shapeTransition(m)).toContain('0.34s cubic-bezier(.4,0,.2,1)');
    expect(shapeTransition('idle')).toBe('none');
  });

  it('shows the corner pieces only while touching the top edge and not idle', () => {
    expect(showsCorners('copy', M)).toBe(true);
    expect(showsCorners('retract', M)).toBe(true);
    expect(showsCorners('idle', M)).toBe(false);
    expect(showsCorners('dot', M)).toBe(false);
    expect(showsCorners('tuck', M)).toBe(false);
  });
});

describe('countdowns', () => {
  it.each([
    [0, '0:00', '0:00'],
    [9, '0:09', '0:09'],
    [125, '2:05', '2:05'],
    [3600, '1:00:00', '1h00'],
    [3725, '1:02:05', '1h02'],
    [90061, '25:01:01', '25h01'],
  ])('%i s -> %s / %s', (secs, long, short) => {
    expect(longTime(secs)).toBe(long);
    expect(shortTime(secs)).toBe(short);
  });

  it('rounds remaining seconds up and never below 0', () => {
    expect(remainingSecs(100, 99_100)).toBe(1);
    expect(remainingSecs(100, 99_000)).toBe(1);
    expect(remainingSecs(100, 98_999)).toBe(2);
    expect(remainingSecs(100, 200_000)).toBe(0);
  });

  it('clamps the fraction left and takes 1 without a filed total', () => {
    expect(fractionLeft(100, 50_000, 100)).toBe(0.5);
    expect(fractionLeft(100, 200_000, 100)).toBe(0);
    expect(fractionLeft(100, 0, 50)).toBe(1);
    expect(fractionLeft(100, 50_000, undefined)).toBe(1);
  });
});

describe('kinds', () => {
  it.each([
    ['#ff0000', 'color'],
    ['rgb(1, 2, 3)', 'color'],
    ['HTTPS://Example.com', 'link'],
    ['http://x', 'link'],
    ['a@b.co', 'email'],
    ['a@b', 'text'],
    ['a b@c.d', 'text'],
    ['const x = 1', 'code'],
    ['xs.map(x => x)', 'code'],
    ['letter to you', 'text'],
    ['  import os', 'code'],
    ['-12.5', 'number'],
    ['12 000', 'text'],
    ['hello', 'text'],
  ])('%s is %s', (t, kind) => expect(guessTextKind(t)).toBe(kind));

  it('labels custom spaces by their label and ignores the label overrides', () => {
    const prefs = { colors: { text: '#111111' }, custom: [{ id: 'custom-1', label: 'Work', dot: '#222222' }] };
    expect(kindLabel('custom-1', prefs)).toBe('Work');
    expect(kindLabel('code', prefs)).toBe('Code');
    expect(kindLabel('unknown', prefs)).toBe('Text');
    expect(kindColor('text', prefs)).toBe('#111111');
    expect(kindColor('custom-1', prefs)).toBe('#222222');
    expect(kindColor('link', prefs)).toBe('#2f96e8');
    expect(kindColor('unknown', prefs)).toBe('#6e8466');
  });

  it('colours a colour clip by its own colour without alpha', () => {
    expect(itemColor('color', '#11223380', noPrefs)).toBe('#112233');
    expect(itemColor('color', 'not a colour', noPrefs)).toBe('#e84393');
    expect(itemColor('text', '#112233', noPrefs)).toBe('#ff6b7c');
  });
});

describe('panel cards', () => {
  const recent = (id: number): NotchRecent => ({ id, category: 'text', preview: `r${id}`, pinned: true, position: id });
  const timer = (id: number): NotchTimer => ({ id, category: 'text', preview: `t${id}`, expiresAt: 1, position: id });

  it.each([
    ['4 recents + 2 timers: cards 3 and 4 become the timers', [1, 2, 3, 4], [10, 11], [1, 2, 10, 11]],
    ['1 recent + 2 timers: the recent becomes the second timer', [1], [10, 11], [11]],
    ['a timer among the recents is not added again', [1, 2, 3, 4], [2, 10], [1, 2, 3, 10]],
    ['at most two timers', [1, 2, 3, 4], [10, 11, 12], [1, 2, 10, 11]],
    ['no recents', [], [10], []],
  ])('%s', (_, recents, timers, ids) => {
    const cards = panelCards(recents.map(recent), timers.map(timer));
    expect(cards.map((c) => c.id)).toEqual(ids);
  });

  it('shows timer cards unpinned', () => {
    expect(panelCards([recent(1)], [timer(10)])[0]).toMatchObject({ id: 10, pinned: false, preview: 't10' });
  });

  it.each([
    ['https://www.x.com/docs/', { host: 'x.com', path: '/docs' }],
    ['https://x.com/', { host: 'x.com', path: '' }],
    ['http://a.b/c?q=1', { host: 'a.b', path: '/c?q=1' }],
    ['not a url', null],
  ])('link body of %s', (t, parts) => expect(linkParts(t)).toEqual(parts));
});

describe('queue cars', () => {
  const cars = (...texts: string[]) => texts.map((text, i) => ({ key: i + 1, text, kind: 'text' }));

  it.each([
    ['none left', ['a', 'b'], ['a', 'b', 'c'], 0],
    ['front pasted', ['a', 'b', 'c'], ['b', 'c'], 1],
    ['repeated texts', ['a', 'a', 'a'], ['a', 'a'], 1],
    ['repeated texts, the queue grew', ['a', 'a'], ['a', 'a', 'a'], 0],
    ['all gone', ['a', 'b'], [], 2],
    ['replaced', ['a', 'b'], ['c'], 2],
  ])('%s', (_, before, items, k) => expect(carsLeft(cars(...before), items)).toBe(k));

  it('keeps the keys of the cars that stay and gives new ones fresh keys', () => {
    let key = 100;
    const next = nextCars(cars('a', 'b'), ['b', 'https://x.y'], () => key++);
    expect(next).toEqual([
      { key: 2, text: 'b', kind: 'text' },
      { key: 100, text: 'https://x.y', kind: 'link' },
    ]);
  });
});

describe('tone', () => {
  const t = (category: string, preview = ''): NotchTimer => ({ id: 1, category, preview, expiresAt: 1, position: 1 });
  const copy = { id: 2, category: 'code', preview: 'x', thumb: null };
  it.each<[string, Parameters<typeof toneOf>[0], string]>([
    ['train: the first car', { mode: 'train', firstCar: { key: 1, text: 'a@b.cd', kind: 'email' }, nextTimer: undefined, peekTimer: undefined, copy }, '#49bd73'],
    ['train without cars', { mode: 'train', firstCar: undefined, nextTimer: undefined, peekTimer: undefined, copy }, '#6e8466'],
    ['live: the next timer', { mode: 'live', firstCar: undefined, nextTimer: t('link'), peekTimer: undefined, copy }, '#2f96e8'],
    ['peek: the peek timer', { mode: 'peek', firstCar: undefined, nextTimer: t('link'), peekTimer: t('color', '#abcdef'), copy }, '#abcdef'],
    ['dot after a copy', { mode: 'dot', firstCar: undefined, nextTimer: undefined, peekTimer: undefined, copy }, '#a452c5'],
    ['nothing', { mode: 'idle', firstCar: undefined, nextTimer: undefined, peekTimer: undefined, copy: null }, '#6e8466'],
  ])('%s', (_, input, tone) => expect(toneOf(input, noPrefs)).toBe(tone));
});
