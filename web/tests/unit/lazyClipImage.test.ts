import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../../lib/ipc', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { default: LazyClipImage } = await import('../../components/LazyClipImage.svelte');
const { clipPictureUrl } = await import('../../lib/lazyImage');

const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const marker = '__quorvel_image__:1234';

afterEach(() => {
  cleanup();
  invoke.mockReset();
});

describe('clipPictureUrl', () => {
  it.each([
    [7, 'full', '/clip-image/7'],
    [7, 'card', '/clip-image/7/card'],
    [123456789, 'row', '/clip-image/123456789/row'],
    [0, 'full', null],
    [-3, 'card', null],
    [1.5, 'row', null],
    [Number.NaN, 'full', null],
  ] as const)('id %s at size %s is %s', (id, size, expected) => {
    expect(clipPictureUrl(id, size)).toBe(expected);
  });
});

describe('LazyClipImage', () => {
  it('shows a given content text at once without asking', () => {
    const { container } = render(LazyClipImage, { clipId: 1, text: PNG, class: 'image-preview', alt: 'Pic' });
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe(PNG);
    expect(img.className).toContain('lazy-clip-image');
    expect(img.className).toContain('image-preview');
    expect(img.alt).toBe('Pic');
    expect(invoke).not.toHaveBeenCalled();
  });

  it('loads a marker row by address at its size, dimmed until the picture has loaded', async () => {
    const { container } = render(LazyClipImage, {
      clipId: 2,
      text: marker,
      size: 'row',
      fallbackHeight: '100%',
      iconSize: 20,
    });
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('/clip-image/2/row');
    expect(img.classList.contains('is-pending')).toBe(true);
    const box = container.querySelector('.lazy-clip-fallback') as HTMLElement;
    expect(box.classList.contains('is-loading')).toBe(true);
    expect(box.style.height).toBe('100%');
    expect(box.querySelector('svg')!.getAttribute('width')).toBe('20px');
    await fireEvent.load(img);
    expect(container.querySelector('.lazy-clip-fallback')).toBeNull();
    expect(container.querySelector('img')!.classList.contains('is-pending')).toBe(false);
    expect(container.querySelector('img')!.alt).toBe('Clipboard image');
    // The content is never fetched over the bridge to be shown.
    expect(invoke).not.toHaveBeenCalled();
  });

  it('asks for the whole picture when no size is given', () => {
    const { container } = render(LazyClipImage, { clipId: 9, text: marker });
    expect(container.querySelector('img')!.getAttribute('src')).toBe('/clip-image/9');
  });

  it('shows the fallback box at once for an id no clip can have', () => {
    const { container } = render(LazyClipImage, { clipId: -3, text: marker });
    const box = container.querySelector('.lazy-clip-fallback')!;
    expect(box.getAttribute('data-state')).toBe('error');
    expect((box as HTMLElement).style.height).toBe('120px');
    expect(container.querySelector('img')).toBeNull();
  });

  it('starts over, dimmed, when it is given another clip', async () => {
    const { container, rerender } = render(LazyClipImage, { clipId: 1, text: marker, size: 'card' });
    await fireEvent.load(container.querySelector('img')!);
    await rerender({ clipId: 2, text: marker, size: 'card' });
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('/clip-image/2/card');
    expect(img.classList.contains('is-pending')).toBe(true);
    expect(container.querySelector('.lazy-clip-fallback')!.getAttribute('data-state')).toBe('loading');
  });

  it.each([
    ['a content text', { clipId: 1, text: 'data:image/png;base64,broken' }],
    ['an address', { clipId: 4, text: marker }],
  ])('switches to the fallback box when %s does not load', async (_name, props) => {
    const { container } = render(LazyClipImage, props);
    await fireEvent.error(container.querySelector('img')!);
    expect(container.querySelector('.lazy-clip-fallback')!.getAttribute('data-state')).toBe('error');
    expect(container.querySelector('img')).toBeNull();
  });
});
