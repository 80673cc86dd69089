// Card text against the colour the card body is actually painted with, over the built-in dots,
// the custom-space palette and a set of dark and light custom colours, in both themes.
import { describe, expect, it } from 'vitest';
import { SPACE_PALETTE, cardColors, relativeLuminance } from '../../lib/board';
import { BUILTIN_SPACES } from '../../lib/spaces';

type Rgb = [number, number, number];
const hex = (c: string): Rgb => {
  const v = parseInt(c.slice(1), 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
};
/** A CSS colour of the card variables (#rrggbb or rgba()) laid over an opaque background. */
function over(color: string, bg: Rgb): Rgb {
  if (color.startsWith('#')) return hex(color);
  const [r, g, b, a] = color.match(/[\d.]+/g)!.map(Number);
  return [r, g, b].map((c, i) => Math.round(c * a + bg[i] * (1 - a))) as Rgb;
}
function ratio(a: Rgb, b: Rgb): number {
  const [x, y] = [relativeLuminance(a), relativeLuminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}
const vars = (v: string) => Object.fromEntries(v.split('; ').map((kv) => kv.split(': ')));

const DARK_CUSTOM = ['#000000', '#1a237e', '#3e2723', '#0d47a1', '#311b92', '#004d40', '#212121', '#4a148c', '#7c4dff', '#b71c1c'];
const LIGHT_CUSTOM = ['#ffffff', '#fff59d', '#e0f7fa', '#ffe0b2', '#c8e6c9', '#f8bbd0', '#ffeb3b', '#9e9e9e', '#808080'];
const COLOURS = [...new Set([...BUILTIN_SPACES.map((s) => s.dot), ...SPACE_PALETTE, '#6e8466', ...DARK_CUSTOM, ...LIGHT_CUSTOM])];

describe('card body text contrast', () => {
  for (const theme of ['light', 'dark'] as const) {
    it(`${theme} theme: text and muted text at least 4.5:1 on the painted body`, () => {
      const rows = COLOURS.map((base) => {
        const v = vars(cardColors(base, theme === 'dark').vars);
        expect(v['--card-body'], `${base}: painted body colour`).toMatch(/^#[0-9a-f]{6}$/);
        const body = hex(v['--card-body']);
        return { base, text: ratio(over(v['--card-text'], body), body), muted: ratio(over(v['--card-muted'], body), body) };
      });
      const low = rows.filter((r) => r.text < 4.5 || r.muted < 4.5).map((r) => `${r.base} ${r.text.toFixed(2)}/${r.muted.toFixed(2)}`);
      expect(low).toEqual([]);
    });
  }

  it('paints the body as 24 % of the space colour over the theme ground', () => {
    expect(vars(cardColors('#1a237e', false).vars)['--card-body']).toBe('#c8cae0');
    expect(vars(cardColors('#1a237e', true).vars)['--card-body']).toBe('#171a31');
    // A dark space colour in the light theme keeps dark text on its pale body.
    expect(vars(cardColors('#1a237e', false).vars)['--card-text']).toBe('#111111');
  });
});
