import { describe, expect, it } from 'vitest';
import {
  PICKER_START,
  padDots,
  padValueText,
  padValues,
  pickerFromHex,
  pickerHex,
  railFill,
  railHue,
} from '../../lib/colorPicker';

const box = { left: 10, top: 20, width: 200, height: 100 };

describe('colour picker model', () => {
  it.each([
    ['top-right corner', 210, 20, { s: 1, l: 1 }, '#ffffff'],
    ['bottom edge', 100, 120, { s: 0.45, l: 0 }, '#000000'],
    ['beyond the pad', 500, -50, { s: 1, l: 1 }, '#ffffff'],
  ])('the pad at its %s', (_name, x, y, values, hex) => {
    const v = padValues(x, y, box);
    expect(v).toEqual(values);
    expect(pickerHex({ h: 0.3, ...v })).toBe(hex);
  });

  it('the rail has hue 1 at the top and 0 at the bottom', () => {
    expect(railHue(20, box)).toBe(1);
    expect(railHue(120, box)).toBe(0);
    expect(railHue(70, box)).toBe(0.5);
  });

  it('the colour wraps the hue at 360 degrees', () => {
    expect(pickerHex({ h: 1, s: 1, l: 0.5 })).toBe('#ff0000');
    expect(pickerHex({ h: 0, s: 1, l: 0.5 })).toBe('#ff0000');
  });

  it('opens on a hex colour; anything else keeps the previous values', () => {
    expect(pickerFromHex('#4a90d9', PICKER_START)).toEqual({ h: 211 / 360, s: 0.65, l: 0.57 });
    expect(pickerFromHex('rgb(1, 2, 3)', PICKER_START)).toBe(PICKER_START);
    expect(pickerFromHex('blue', PICKER_START)).toBe(PICKER_START);
  });

  it('the dot under the handle is the largest and most opaque; far dots are small', () => {
    const dots = padDots(0, 1); // handle at the top-left corner
    expect(dots).toHaveLength(196);
    expect(dots[0]).toEqual({ x: 0, y: 0, scale: 2.2, opacity: 1 });
    expect(dots[195]).toMatchObject({ x: 1, y: 1, scale: 0.35, opacity: 0.18 });
  });

  it('the rail fill is at least 8 % high', () => {
    expect(railFill({ h: 0.02, s: 0, l: 0 }).height).toBe(8);
    expect(railFill({ h: 0.5, s: 0, l: 0 }).height).toBe(50);
  });

  it('states the pad value in words', () => {
    expect(padValueText({ h: 0, s: 0.555, l: 0.124 })).toBe('Saturation 56%, lightness 12%');
  });
});
