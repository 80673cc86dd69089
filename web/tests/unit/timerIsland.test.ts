// The timer badge's change of form animates its box: width, height and corners, 460 ms out
// and 400 ms back, with the curves of each direction.
import { cleanup, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import TimerIsland from '../../routes/dashboard/TimerIsland.svelte';

const animate = vi.fn();
beforeEach(() => {
  animate.mockReset();
  HTMLElement.prototype.animate = animate as unknown as HTMLElement['animate'];
  // The badge's box: 80 x 24 compact, 150 x 96 with its controls.
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const open = !!this.querySelector('.timer-panel');
    return { width: open ? 150 : 80, height: open ? 96 : 24, top: 0, left: 0, right: 0, bottom: 0, x: 0, y: 0, toJSON() {} } as DOMRect;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const props = { expiresAt: Math.floor(Date.now() / 1000) + 125, paused: false, size: 'medium' as const, onexpand() {}, oncollapse() {}, onpause() {}, onresume() {}, onend() {} };

describe('timer badge form changes', () => {
  it('expands and collapses by animating width, height and corner radius', async () => {
    const view = render(TimerIsland, { ...props, expanded: false });
    await tick();
    expect(animate).not.toHaveBeenCalled();
    await view.rerender({ ...props, expanded: true });
    await tick();
    expect(animate).toHaveBeenCalledTimes(1);
    const [frames, timing] = animate.mock.calls[0];
    expect(frames).toEqual([
      { width: '80px', height: '24px', borderRadius: '12px' },
      { width: '150px', height: '96px', borderRadius: '16px' },
    ]);
    expect(timing).toEqual({ duration: 460, easing: 'cubic-bezier(0.34, 1.2, 0.64, 1)' });
    for (const frame of frames) expect(frame).not.toHaveProperty('transform');

    await view.rerender({ ...props, expanded: false });
    await tick();
    expect(animate).toHaveBeenCalledTimes(2);
    expect(animate.mock.calls[1][0][1]).toEqual({ width: '80px', height: '24px', borderRadius: '12px' });
    expect(animate.mock.calls[1][1]).toEqual({ duration: 400, easing: 'cubic-bezier(0.34, 1.14, 0.64, 1)' });
  });

  it('does not animate with reduced motion', async () => {
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q.includes('reduce'), addEventListener() {}, removeEventListener() {} }));
    const view = render(TimerIsland, { ...props, expanded: false });
    await view.rerender({ ...props, expanded: true });
    await tick();
    expect(animate).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
