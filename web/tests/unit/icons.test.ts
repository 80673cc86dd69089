import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { STROKES, strokeFor } from '../../lib/icons';
import * as icons from '../../components/icons';

afterEach(() => cleanup());

describe('icon stroke widths', () => {
  it.each([
    ['text', 12, 2.1],
    ['text', 13, 1.9],
    ['text', 16, 1.75],
    ['text', 40, 1.75],
    ['text', '1.2em', 1.75],
    ['image', 12, 1.55],
    ['image', 14, 1.4],
    ['image', 15, 1.3],
    ['pin', 14, 2],
    ['pin', 20, 1.85],
    ['pin', '2em', 2],
    ['save', 10, 2.2],
    ['save', '24px', 1.8],
    ['tray', 16, 1.7],
    ['tray', 18, 1.65],
    ['tray', '1em', 1.7],
    ['pasteQueue', 12, 2],
    ['pasteQueue', 14, 1.85],
  ] as const)('%s at size %j strokes %d', (steps, size, width) => {
    expect(strokeFor(STROKES[steps], size)).toBe(width);
  });

  it('takes an explicit stroke width over the table', () => {
    expect(strokeFor(STROKES.tray, 12, 1.5)).toBe(1.5);
  });
});

describe('icons', () => {
  const svg = (c: HTMLElement) => c.querySelector('svg')!;

  it('renders every icon as a hidden 24 × 24 line drawing of 16 px by default', () => {
    for (const [name, Icon] of Object.entries(icons)) {
      const { container, unmount } = render(Icon);
      const el = svg(container);
      expect(el.getAttribute('viewBox'), name).toBe('0 0 24 24');
      expect(el.getAttribute('aria-hidden'), name).toBe('true');
      expect(el.getAttribute('width'), name).toBe('16px');
      expect(el.getAttribute('stroke-linecap'), name).toBe('round');
      expect(el.getAttribute('stroke-linejoin'), name).toBe('round');
      unmount();
    }
  });

  it('takes a CSS length as the size', () => {
    const { container } = render(icons.TextIcon, { size: '2em' });
    expect(svg(container).getAttribute('height')).toBe('2em');
    expect(svg(container).getAttribute('stroke-width')).toBe('1.75');
  });

  it.each([
    [icons.PinIcon, { filled: true }, '#ff1744', '#ff1744'],
    [icons.PinIcon, {}, '#ffffff', '#000000'],
    [icons.SaveIcon, { filled: true }, '#000000', '#ffffff'],
    [icons.SaveIcon, {}, '#ffffff', '#000000'],
  ])('fills and strokes the pin and save icons by state', (Icon, props, fill, stroke) => {
    const { container } = render(Icon, props);
    expect(svg(container).getAttribute('fill')).toBe(fill);
    expect(svg(container).getAttribute('stroke')).toBe(stroke);
  });

  it('draws the image icon black and the tray icons in their colour', () => {
    expect(svg(render(icons.ImageIcon).container).getAttribute('stroke')).toBe('#000000');
    cleanup();
    expect(svg(render(icons.TrashIcon).container).getAttribute('stroke')).toBe('#3a3a3a');
    cleanup();
    expect(svg(render(icons.DownloadIcon, { color: 'red' }).container).getAttribute('stroke')).toBe('red');
    cleanup();
    expect(svg(render(icons.TextIcon).container).getAttribute('stroke')).toBe('currentColor');
  });

  it('sizes the colour dots by icon size', () => {
    const r = (size: number) => {
      const { container, unmount } = render(icons.ColorIcon, { size });
      const value = container.querySelector('circle')!.getAttribute('r');
      unmount();
      return value;
    };
    expect(r(14)).toBe('1.05');
    expect(r(15)).toBe('1.15');
  });
});
