// The dial's saved time after a preset animation is interrupted by a wheel or a grab: what is
// saved is what the face shows.
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AutoDisappearDial from '../../routes/dashboard/AutoDisappearDial.svelte';
import { faceText } from '../../lib/dial';

let frames: FrameRequestCallback[] = [];
let clock = 0;

beforeEach(() => {
  frames = [];
  clock = 0;
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal('cancelAnimationFrame', () => (frames = []));
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Runs the animation frames of `ms` milliseconds, 16 ms apart. */
async function run(ms: number) {
  for (const end = clock + ms; clock < end; ) {
    clock += 16;
    const due = frames;
    frames = [];
    for (const f of due) f(clock);
  }
  await tick();
}

function mount(value: number) {
  const onsave = vi.fn();
  const view = render(AutoDisappearDial, { value, onsave, ondiscard: () => {} });
  const dial = view.container.querySelector<HTMLElement>('.dial')!;
  dial.setPointerCapture = () => {};
  dial.getBoundingClientRect = () => ({ left: 0, top: 0, width: 284, height: 284, right: 284, bottom: 284, x: 0, y: 0, toJSON() {} });
  const face = () => view.container.querySelector('.dial-big')!.textContent;
  const preset = (label: string) => fireEvent.click(view.getByText(label));
  return { dial, face, onsave, preset };
}

describe('the dial saves what its face shows', () => {
  const cases = [
    { name: 'preset 24h, then a touchpad scroll mid-way', from: 5, preset: '24h', midway: 120 },
    { name: 'preset 5m from 24h, then a grab at once', from: 1440, preset: '5m', midway: 0 },
    { name: 'preset 24h, then a grab mid-way', from: 5, preset: '24h', midway: 150 },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const { dial, face, onsave, preset } = mount(c.from);
      await tick();
      await preset(c.preset);
      await run(c.midway);
      if (c.name.includes('touchpad')) {
        await fireEvent.wheel(dial, { deltaY: 2.5, deltaMode: 0 });
      } else {
        // Grabbed and turned a little; Enter comes while the ring is still held.
        await fireEvent.pointerDown(dial, { pointerId: 1, clientX: 142, clientY: 0 });
        await fireEvent.pointerMove(dial, { pointerId: 1, clientX: 150, clientY: 0 });
      }
      await tick();
      const shown = face();
      await fireEvent.keyDown(dial, { key: 'Enter' });
      expect(onsave).toHaveBeenCalledTimes(1);
      const saved = onsave.mock.calls[0][0] as number;
      expect(faceText(saved).big).toBe(shown);
      // The interruption left the ring between the two ends: neither end was saved.
      expect(saved).not.toBe(c.preset === '24h' ? 1440 : 5);
    });
  }

  it('an uninterrupted preset saves the preset', async () => {
    const { dial, face, onsave, preset } = mount(5);
    await preset('6h');
    await run(800);
    expect(face()).toBe('6');
    await fireEvent.keyDown(dial, { key: 'Enter' });
    expect(onsave).toHaveBeenCalledWith(360);
  });
});
