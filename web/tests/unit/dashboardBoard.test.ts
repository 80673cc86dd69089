import { describe, expect, it } from 'vitest';
import {
  cardColors,
  cardSizeClass,
  cardTilt,
  chipIsLight,
  footerText,
  highlightSegments,
  isDarkColor,
  luminance,
  mixColor,
  moveInOrder,
  newCustomSpaceId,
  nextSpaceLabel,
  stripOrder,
} from '../../lib/board';
import { downloadFileName } from '../../lib/clipList';

describe('card size class', () => {
  it.each([
    ['short', 'text', 'card-mini'],
    ['x'.repeat(35), 'text', 'card-mini'],
    ['x'.repeat(36), 'text', 'card-small'],
    ['x'.repeat(109), 'code', 'card-small'],
    ['x'.repeat(110), 'text', 'card-medium'],
    ['x'.repeat(259), 'link', 'card-medium'],
    ['x'.repeat(260), 'text', 'card-tall'],
    [`   ${'x'.repeat(30)}      `, 'text', 'card-mini'],
    ['#fff', 'color', 'card-medium'],
    ['__quorvel_image__:12', 'image', 'card-tall'],
    ['x'.repeat(300), 'color', 'card-tall'],
  ])('%j in %s is %s', (text, category, expected) => {
    expect(cardSizeClass(text, category)).toBe(expected);
  });
});

describe('card colours and contrast', () => {
  it('mixes channel by channel with rounding', () => {
    expect(mixColor('#ff0000', '#ffffff', 0.72)).toBe('#ff4747');
    expect(mixColor('#2f96e8', '#161719', 0.24)).toBe('#1c354b');
    expect(mixColor('nope', '#ffffff', 0.5)).toBe('nope');
  });

  it.each([
    ['#000000', true],
    ['#ffffff', false],
    ['#595959', true],
    ['#767676', false],
    ['#808080', false],
    ['#ff6b7c', false],
    ['#a452c5', false],
    ['#6e3fa0', true],
    ['not a colour', false],
  ])('%s is dark: %s', (color, dark) => {
    expect(isDarkColor(color)).toBe(dark);
  });

  it('counts an unparsable colour as white', () => {
    expect(luminance('rgb(0,0,0)')).toBe(1);
  });

  it('light theme: pale body with dark text, header choice from the base', () => {
    const c = cardColors('#6e3fa0', false);
    expect(c.darkCard).toBe(false);
    expect(c.darkHeader).toBe(true);
    expect(c.vars).toContain('--card-text: #111111');
    expect(c.vars).toContain('--card-header-text: #ffffff');
    expect(c.vars).toContain('--dot: #6e3fa0');
  });

  it('dark theme: dark body with white text', () => {
    const c = cardColors('#badd3c', true);
    expect(c.darkCard).toBe(true);
    expect(c.darkHeader).toBe(false);
    expect(c.vars).toContain('--card-muted: rgba(255, 255, 255, 0.78)');
    expect(c.vars).toContain('--card-header-muted: rgba(17, 17, 17, 0.68)');
  });

  it.each([
    [0, '-0.70deg'],
    [2, '0.00deg'],
    [4, '0.70deg'],
    [5, '-0.70deg'],
    [7, '0.00deg'],
  ])('the card at place %i rests tilted %s', (index, tilt) => {
    expect(cardTilt(index)).toBe(tilt);
  });

  it.each([
    [[255, 255, 255, 1], false, true],
    [[20, 20, 20, 1], false, false],
    [[255, 255, 255, 0.1], true, false],
    [[0, 0, 0, 0.1], false, true],
  ])('colour chip %j over the %s page is light: %s', (rgba, dark, light) => {
    expect(chipIsLight(rgba, dark as boolean)).toBe(light);
  });
});

describe('search marks', () => {
  it.each([
    ['Hello hello', 'hello', [['Hello', true], [' ', false], ['hello', true]]],
    ['a+b=c', ' +b ', [['a', false], ['+b', true], ['=c', false]]],
    ['<b>&amp;</b>', 'amp', [['<b>&', false], ['amp', true], [';</b>', false]]],
    ['nothing', 'zz', [['nothing', false]]],
    ['text', '   ', [['text', false]]],
    ['(x)', '(', [['(', true], ['x)', false]]],
  ])('%j marked by %j', (text, q, expected) => {
    expect(highlightSegments(text, q).map((s) => [s.text, s.mark])).toEqual(expected);
  });
});

describe('download file name', () => {
  it.each([
    ['My Screenshot!', 42, 'quorvel_my_screenshot__42.png'],
    ['Images', 7, 'quorvel_images_7.png'],
    ['', 3, 'quorvel_image_3.png'],
    ['Été/..', 9, 'quorvel__t_____9.png'],
    ['a-b_c', 1, 'quorvel_a-b_c_1.png'],
    ['Cat 🐈 pic', 5, 'quorvel_cat___pic_5.png'],
    ['𝒳👍🏽', 6, 'quorvel_____6.png'],
  ])('%j with id %d', (title, id, expected) => {
    expect(downloadFileName(title, id)).toBe(expected);
  });
});

describe('spaces strip', () => {
  const spaces = ['all', 'saved', 'image', 'text', 'custom-1'].map((id) => ({ id }));

  it('puts the stored ids first, in stored order, then the rest; unknown ids are skipped', () => {
    expect(stripOrder(spaces, ['text', 'gone', 'all', 'text']).map((s) => s.id)).toEqual(['text', 'all', 'saved', 'image', 'custom-1']);
    expect(stripOrder(spaces, []).map((s) => s.id)).toEqual(['all', 'saved', 'image', 'text', 'custom-1']);
  });

  it('moves a chip to the place of the one under the pointer', () => {
    expect(moveInOrder(['a', 'b', 'c', 'd'], 'a', 'c')).toEqual(['b', 'c', 'a', 'd']);
    expect(moveInOrder(['a', 'b', 'c', 'd'], 'd', 'b')).toEqual(['a', 'd', 'b', 'c']);
    expect(moveInOrder(['a', 'b'], 'a', 'x')).toEqual(['a', 'b']);
  });

  it.each([
    [[], 'Space 1'],
    [['Space 2', 'Space 3'], 'Space 4'],
    [['Work'], 'Space 2'],
    [['Space 2'], 'Space 3'],
  ])('with custom labels %j the next space is %s', (labels, expected) => {
    const custom = labels.map((label, i) => ({ id: `custom-${i}`, label, dot: '#ffffff' }));
    expect(nextSpaceLabel(custom)).toBe(expected);
  });

  it('never reuses the id of a space made in the same millisecond', () => {
    const custom = [{ id: 'custom-100', label: 'A', dot: '#000000' }, { id: 'custom-101', label: 'B', dot: '#000000' }];
    expect(newCustomSpaceId(100, custom)).toBe('custom-102');
    expect(newCustomSpaceId(5, custom)).toBe('custom-5');
  });
});

describe('card footer', () => {
  it.each([
    ['hello', 'text', false, null, '', '5 characters'],
    ['#ff000080', 'color', false, 0.5, '', '50% opacity'],
    ['#ff0000', 'color', false, 1, '', 'Solid colour'],
    ['not a colour', 'color', false, null, '', '12 characters'],
    ['__quorvel_image__:2048', 'image', true, null, '2 KB', 'Image · 2 KB'],
  ])('%j (%s)', (text, category, image, alpha, bytes, expected) => {
    expect(footerText(text, category, image, alpha, bytes)).toBe(expected);
  });
});
