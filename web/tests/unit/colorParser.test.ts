import { describe, expect, it } from 'vitest';
import { hslToRgb, parseColor, rgbToHsl } from '../../lib/colorParser';

describe('parseColor', () => {
  it.each([
    ['  #ABC  ', { original: '#ABC', hex: '#aabbcc', rgb: 'rgb(170, 187, 204)', hsl: 'hsl(210, 25%, 73%)' }],
    ['#ff000080', { hex: '#ff000080', rgb: 'rgba(255, 0, 0, 0.5)', hsl: 'hsla(0, 100%, 50%, 0.5)' }],
    ['#F008', { hex: '#ff000088', rgb: 'rgba(255, 0, 0, 0.53)' }],
    ['#2f96e8', { hex: '#2f96e8', rgb: 'rgb(47, 150, 232)' }],
    ['rgb(100%, 0%, 0%)', { rgb: 'rgb(255, 0, 0)', hex: '#ff0000' }],
    ['rgba(0, 0, 0, 50%)', { rgb: 'rgba(0, 0, 0, 0.5)', hex: '#00000080', hsl: 'hsla(0, 0%, 0%, 0.5)' }],
    ['RGB( 10 20 30 / 0.25 )', { rgb: 'rgba(10, 20, 30, 0.25)', hex: '#0a141e40' }],
    ['rgba(1,2,3,1)', { rgb: 'rgb(1, 2, 3)', hex: '#010203' }],
    ['hsl(360, 100%, 50%)', { hsl: 'hsl(0, 100%, 50%)', hex: '#ff0000', rgb: 'rgb(255, 0, 0)' }],
    ['hsl(120 100% 25% / 50%)', { hsl: 'hsla(120, 100%, 25%, 0.5)', rgb: 'rgba(0, 128, 0, 0.5)' }],
    ['hsla(480, 0%, 50%, .5)', { hsl: 'hsla(120, 0%, 50%, 0.5)', rgb: 'rgba(128, 128, 128, 0.5)' }],
  ])('%s', (text, expected) => {
    expect(parseColor(text)).toMatchObject(expected);
  });

  it('keeps the alpha unrounded in rgbaArray', () => {
    expect(parseColor('rgba(0, 0, 0, 50%)')?.rgbaArray).toEqual([0, 0, 0, 0.5]);
    expect(parseColor('#ff000080')?.rgbaArray[3]).toBeCloseTo(128 / 255);
    expect(parseColor('#abc')?.rgbaArray).toEqual([170, 187, 204, 1]);
  });

  it.each([
    'red',
    '#12',
    '#12345',
    '#ggg',
    'rgb(256, 0, 0)',
    'rgb(0, 0, 0, 1.5)',
    'rgba(0, 0, 0, 1.2.3)',
    'rgb(1.5, 0, 0)',
    'rgb(0, 0)',
    'rgb(0 0, 0)',
    'rgb(0, 0, 0) trailing',
    'hsl(10, 50, 50)',
    'hsl(-30, 50%, 50%)',
    'hsl(10deg, 50%, 50%)',
    'hsl(10, 101%, 50%)',
    'hsl(10, 50%, 50%, 2)',
    '',
  ])('rejects %j', (text) => {
    expect(parseColor(text)).toBeNull();
  });
});

describe('colour conversions', () => {
  it.each([
    [[255, 255, 255], { h: 0, s: 0, l: 100 }],
    [[0, 255, 0], { h: 120, s: 100, l: 50 }],
    [[0, 0, 255], { h: 240, s: 100, l: 50 }],
    [[255, 0, 255], { h: 300, s: 100, l: 50 }],
    [[200, 100, 50], { h: 20, s: 60, l: 49 }],
  ])('rgbToHsl %j', ([r, g, b], hsl) => {
    expect(rgbToHsl(r, g, b)).toEqual(hsl);
  });

  it.each([
    [[0, 0, 40], { r: 102, g: 102, b: 102 }],
    [[240, 100, 50], { r: 0, g: 0, b: 255 }],
    [[60, 100, 75], { r: 255, g: 255, b: 128 }],
    [[300, 50, 60], { r: 204, g: 102, b: 204 }],
  ])('hslToRgb %j', ([h, s, l], rgb) => {
    expect(hslToRgb(h, s, l)).toEqual(rgb);
  });
});
