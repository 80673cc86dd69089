import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { stickerDrawing } from '../../lib/stickers';
import Sticker from '../../components/Sticker.svelte';

afterEach(() => cleanup());

describe('sticker ids', () => {
  it.each([
    ['classic-black', { family: 'classic', front: '#252526' }],
    ['classic-gold', { family: 'classic', front: '#d4af37' }],
    ['classic-plaid', { family: 'classic', front: '#333' }],
    ['classic-constructor', { family: 'classic', front: '#333' }],
    ['decor-avocado', { family: 'decor', front: '#ff7b88', emoji: '🥑' }],
    ['decor-cupcake', { family: 'decor', front: '#ff7b88', emoji: '🧁' }],
    ['paperclip-heart', { family: 'paperclip', shape: 'heart', stroke: '#ff69b4' }],
    ['paperclip-star', { family: 'paperclip', shape: 'star', stroke: '#f2c94c' }],
    ['paperclip-yellow', { family: 'paperclip', shape: 'standard', stroke: '#f2c94c' }],
    ['paperclip-teal', { family: 'paperclip', shape: 'standard', stroke: '#b0b7bd' }],
    ['tape-floral', { family: 'tape', variant: 'floral', text: '🌸🌼🌸🌼' }],
    ['tape-grid', { family: 'tape', variant: 'grid', text: '' }],
    ['pin-brass', { family: 'pin', kind: 'thumbtack', metal: 'brass' }],
    ['pin-black', { family: 'pin', kind: 'push', color: '#1c1c1e' }],
    ['pin-gold', { family: 'pin', kind: 'push', color: '#ff3b30' }],
    ['magnet-star', { family: 'magnet', shape: 'star', color: '#ffcc00' }],
    ['magnet-white', { family: 'magnet', shape: 'round', color: '#f2f2f7' }],
    ['magnet-pink', { family: 'magnet', shape: 'round', color: '#007aff' }],
    ['hook-wood', { family: 'hook', kind: 'wood' }],
    ['hook-metal', { family: 'hook', kind: 'metal' }],
    ['hook-brass', { family: 'hook', kind: 'metal' }],
    ['specialty-wooden', { family: 'specialty', kind: 'wooden', grip: '#ff385c' }],
    ['specialty-x', { family: 'specialty', kind: 'spring', grip: '#ff385c' }],
  ])('%s draws %j', (id, drawing) => {
    expect(stickerDrawing(id)).toEqual(drawing);
  });

  it.each(['none', '', 'glitter-gold', 'Classic-black'])('%j draws nothing', (id) => {
    expect(stickerDrawing(id)).toBeNull();
  });
});

describe('Sticker', () => {
  it('marks its container with the size, family and id', () => {
    const { container } = render(Sticker, { sticker: 'pin-red', size: 'small' });
    const el = container.querySelector('.sticker-container')!;
    expect([...el.classList]).toEqual(expect.arrayContaining(['sticker-container', 'small', 'type-pin']));
    expect(el.getAttribute('data-sticker')).toBe('pin-red');
  });

  it('draws a washi strip with its variant and the floral text', () => {
    const { container } = render(Sticker, { sticker: 'tape-floral' });
    const strip = container.querySelector('.washi-tape-strip')!;
    expect(strip.classList.contains('floral')).toBe(true);
    expect(strip.textContent).toBe('🌸🌼🌸🌼');
    expect(container.querySelector('.sticker-container')!.classList.contains('normal')).toBe(true);
  });

  it('draws nothing for none', () => {
    const { container } = render(Sticker);
    expect(container.querySelector('.sticker-container')).toBeNull();
  });
});
