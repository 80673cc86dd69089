import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../../lib/ipc', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { forgetContent } = await import('../../lib/clipContentCache');
const { default: LazyClipImage } = await import('../../components/LazyClipImage.svelte');

const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const marker = '__quorvel_image__:1234';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const settle = async () => {
  for (let i = 0; i < 4; i++) await tick();
};

afterEach(() => {
  cleanup();
  invoke.mockReset();
  for (const id of [1, 2, 3]) forgetContent(id);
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

  it('loads a marker row by id, dimmed while loading', async () => {
    const reply = deferred<string>();
    invoke.mockReturnValue(reply.promise);
    const { container } = render(LazyClipImage, { clipId: 2, text: marker, fallbackHeight: '100%', iconSize: 20 });
    const box = container.querySelector('.lazy-clip-fallback') as HTMLElement;
    expect(box.classList.contains('is-loading')).toBe(true);
    expect(box.style.height).toBe('100%');
    expect(box.querySelector('svg')!.getAttribute('width')).toBe('20px');
    expect(invoke).toHaveBeenCalledWith('get_clip_content', { id: 2 });
    reply.resolve(PNG);
    await settle();
    expect(container.querySelector('img')!.getAttribute('src')).toBe(PNG);
    expect(container.querySelector('img')!.alt).toBe('Clipboard image');
  });

  it.each([
    ['a failure', () => Promise.reject(new Error('gone'))],
    ['an empty answer', () => Promise.resolve('')],
    ['a marker answer', () => Promise.resolve(marker)],
  ])('shows the fallback box after %s', async (_name, answer) => {
    invoke.mockImplementation(answer);
    const { container } = render(LazyClipImage, { clipId: 3, text: marker });
    await settle();
    const box = container.querySelector('.lazy-clip-fallback')!;
    expect(box.getAttribute('data-state')).toBe('error');
    expect((box as HTMLElement).style.height).toBe('120px');
    expect(container.querySelector('img')).toBeNull();
  });

  it('ignores the answer of a superseded request', async () => {
    const first = deferred<string>();
    const second = deferred<string>();
    invoke.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { container, rerender } = render(LazyClipImage, { clipId: 1, text: marker });
    await rerender({ clipId: 2, text: marker });
    second.resolve('data:image/png;base64,SECOND');
    await settle();
    first.resolve('data:image/png;base64,FIRST');
    await settle();
    expect(container.querySelector('img')!.getAttribute('src')).toBe('data:image/png;base64,SECOND');
  });

  it('switches to the fallback box when the picture does not decode', async () => {
    const { container } = render(LazyClipImage, { clipId: 1, text: 'data:image/png;base64,broken' });
    await fireEvent.error(container.querySelector('img')!);
    expect(container.querySelector('.lazy-clip-fallback')!.getAttribute('data-state')).toBe('error');
  });
});
