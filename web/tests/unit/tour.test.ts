import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  locateStep,
  nextIndex,
  placeCard,
  previousIndex,
  skipForwardIndex,
  spotlightFor,
  type TourEnv,
  type TourStep,
} from '../../lib/tour';
import OnboardingTour from '../../components/OnboardingTour.svelte';

const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height });

describe('spotlight', () => {
  it.each([
    ['pads the element by 8 px', box(100, 100, 50, 20), { top: 92, left: 92, width: 66, height: 36, radius: 14 }],
    ['keeps it inside the top left', box(0, 0, 30, 10), { top: 8, left: 8, width: 46, height: 26, radius: 13 }],
    ['keeps it inside the window', box(790, 590, 100, 100), { top: 576, left: 776, width: 24, height: 24, radius: 12 }],
    ['is at least 24 px', box(200, 200, 1, 1), { top: 192, left: 192, width: 24, height: 24, radius: 12 }],
  ])('%s', (_name, el, spot) => {
    expect(spotlightFor(el, 800, 600)).toEqual(spot);
  });
});

describe('card placement', () => {
  const size = { width: 300, height: 150 };
  it.each([
    ['below by default', box(100, 50, 200, 40), 'below', { top: 104, left: 50, side: 'top', offset: 150 }],
    ['above when below has no room and above has more', box(100, 500, 200, 40), 'below', { top: 336, left: 50, side: 'bottom', offset: 150 }],
    ['above when asked and there is room', box(100, 300, 200, 40), 'above', { top: 136, left: 50, side: 'bottom', offset: 150 }],
    ['below when asked above without room', box(100, 60, 200, 40), 'above', { top: 114, left: 50, side: 'top', offset: 150 }],
    ['clamped to the left edge with the caret at the element', box(0, 50, 20, 20), 'below', { top: 84, left: 12, side: 'top', offset: 22 }],
    ['clamped to the right edge', box(780, 50, 20, 20), 'below', { top: 84, left: 488, side: 'top', offset: 278 }],
  ] as const)('%s', (_name, el, placement, want) => {
    const p = placeCard(el, size, 800, 600, placement);
    expect({ top: p.top, left: p.left, side: p.caret!.side, offset: p.caret!.offset }).toEqual(want);
  });

  it('keeps the card 12 px inside the window when neither side has room', () => {
    const p = placeCard(box(100, 10, 200, 570), size, 800, 600, 'below');
    expect(p.top).toBe(600 - 150 - 12);
  });

  it('centres without an element or for centre placement, with default sizes', () => {
    expect(placeCard(null, { width: 0, height: 0 }, 800, 600)).toEqual({ top: 220, left: 240, width: 320, height: 160, caret: null });
    expect(placeCard(box(0, 0, 10, 10), { width: 0, height: 0 }, 300, 600, 'center')).toMatchObject({ width: 276, caret: null });
  });
});

function fakeEnv(present: Record<string, { width: number; height: number } | undefined>) {
  const sleeps: number[] = [];
  const env: TourEnv = {
    find: (sel) => {
      const size = present[sel];
      if (!size) return null;
      return { getBoundingClientRect: () => ({ ...size, top: 0, left: 0 }), scrollIntoView: () => {} } as unknown as Element;
    },
    sleep: async (ms) => void sleeps.push(ms),
    tick: async () => {},
    frame: async () => {},
  };
  return { env, sleeps };
}

const s = (selector: string | null, optional = false): TourStep => ({ selector, optional, title: String(selector), description: '' });

describe('step order', () => {
  const steps = [s(null), s('#a', true), s('#b'), s('#c', true), s('#d', true)];
  const { env } = fakeEnv({ '#b': { width: 1, height: 1 }, '#d': { width: 0, height: 0 } });

  it.each([
    [0, 2],
    [2, 4], // #c is missing; the last step is reached anyway
    [3, 4],
  ])('continue from %d goes to %d', (from, to) => expect(nextIndex(steps, from, env)).toBe(to));

  it.each([
    [0, null],
    [2, 0],
    [4, 2],
  ])('back from %d goes to %s', (from, to) => expect(previousIndex(steps, from, env)).toBe(to));

  it('skips forward to the next usable step, or ends', () => {
    expect(skipForwardIndex(steps, 1, env)).toBe(2);
    expect(skipForwardIndex(steps, 2, env)).toBeNull(); // #c missing, #d has no size
  });
});

describe('locateStep', () => {
  it.each([
    ['no selector centres', s(null), {}, { kind: 'center' }, []],
    ['a missing optional step is skipped after 2 retries', s('#x', true), {}, { kind: 'skip' }, [40, 40]],
    ['a missing required step is centred after 10 retries', s('#x'), {}, { kind: 'center' }, Array(10).fill(50)],
    ['a sizeless optional step is skipped after 2 tries', s('#z', true), { '#z': { width: 0, height: 5 } }, { kind: 'skip' }, [50, 50]],
  ])('%s', async (_name, step, present, outcome, sleeps) => {
    const fake = fakeEnv(present);
    expect(await locateStep(step, fake.env)).toEqual(outcome);
    expect(fake.sleeps).toEqual(sleeps);
  });

  it('prepares first, ignoring failures, then finds the element', async () => {
    const fake = fakeEnv({ '#y': { width: 10, height: 10 } });
    const prepare = vi.fn(async () => {
      throw new Error('tab missing');
    });
    const got = await locateStep({ ...s('#y'), prepare }, fake.env);
    expect(prepare).toHaveBeenCalled();
    expect(got.kind).toBe('element');
    expect(fake.sleeps).toEqual([60]);
  });
});

describe('OnboardingTour', () => {
  afterEach(() => {
    cleanup();
    document.body.innerHTML = '';
  });

  const settle = async () => {
    for (let i = 0; i < 20; i++) await tick();
  };

  it('walks with the keyboard, passes a missing optional step and completes', async () => {
    const onComplete = vi.fn();
    const steps = [s(null), s('#missing', true), s(null), s(null)];
    const { container } = render(OnboardingTour, { show: true, steps, onComplete });
    await settle();
    const current = () => container.querySelector('.tour-card')?.getAttribute('data-step');
    expect(current()).toBe('0');
    expect(container.querySelector('.counter')!.textContent).toBe('1 / 4');
    expect(container.querySelectorAll('.dot')).toHaveLength(4);
    await fireEvent.keyDown(window, { key: 'ArrowRight' });
    await settle();
    expect(current()).toBe('2');
    await fireEvent.keyDown(window, { key: 'ArrowLeft' });
    await settle();
    expect(current()).toBe('0');
    await fireEvent.keyDown(window, { key: 'Enter' });
    await settle();
    await fireEvent.keyDown(window, { key: 'Enter' });
    await settle();
    expect(container.querySelector('.btn.primary')!.textContent).toBe('Done');
    await fireEvent.keyDown(window, { key: 'Enter' });
    await settle();
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(container.querySelector('.tour-card')).toBeNull();
  });

  it('dismisses with Escape and the close button', async () => {
    const onDismiss = vi.fn();
    const { container, rerender, getByLabelText } = render(OnboardingTour, { show: true, steps: [s(null), s(null)], onDismiss });
    await settle();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onDismiss).toHaveBeenCalledTimes(1);
    await rerender({ show: true });
    await settle();
    await fireEvent.click(getByLabelText('Close tour'));
    expect(onDismiss).toHaveBeenCalledTimes(2);
    expect(container.querySelector('.tour-layer')).toBeNull();
  });

  it('moves an index beyond the last step back to the last', async () => {
    const { container } = render(OnboardingTour, { show: true, currentStep: 9, steps: [s(null), s(null)] });
    await settle();
    expect(container.querySelector('.tour-card')!.getAttribute('data-step')).toBe('1');
  });
});
