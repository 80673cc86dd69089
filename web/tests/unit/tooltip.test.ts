import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { tooltip } from '../../lib/tooltip';

function element(rect: Partial<DOMRect>, title?: string): HTMLElement {
  const el = document.createElement('button');
  if (title !== undefined) el.setAttribute('title', title);
  el.getBoundingClientRect = () =>
    ({ top: 0, left: 0, bottom: 0, right: 0, width: 0, height: 0, x: 0, y: 0, ...rect, toJSON() {} }) as DOMRect;
  document.body.appendChild(el);
  return el;
}

const tip = () => document.querySelector<HTMLElement>('.modern-tooltip');

beforeEach(() => {
  vi.useFakeTimers();
  // jsdom has no layout: a tooltip of 100 x 20.
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(100);
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(20);
  window.innerWidth = 400;
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('tooltip', () => {
  it('shows the title text 250 ms after the pointer enters, above the element', () => {
    const el = element({ top: 100, bottom: 130, left: 150, width: 100 }, 'Pin clip');
    const action = tooltip(el);
    expect(el.hasAttribute('title')).toBe(false);
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(249);
    expect(tip()).toBeNull();
    vi.advanceTimersByTime(1);
    const shown = tip()!;
    expect(shown.textContent).toBe('Pin clip');
    expect(shown.className).toBe('modern-tooltip position-above');
    expect(shown.style.top).toBe('72px');
    expect(shown.style.left).toBe('150px');
    vi.advanceTimersToNextFrame();
    expect(shown.classList.contains('visible')).toBe(true);
    action.destroy();
    expect(el.getAttribute('title')).toBe('Pin clip');
    expect(tip()).toBeNull();
  });

  it.each([
    ['flips below near the top', { top: 10, bottom: 30, left: 150, width: 100 }, 'position-below', '38px', '150px'],
    ['keeps 8 px from the left edge', { top: 100, bottom: 120, left: 0, width: 20 }, 'position-above', '72px', '8px'],
    ['keeps 8 px from the right edge', { top: 100, bottom: 120, left: 380, width: 20 }, 'position-above', '72px', '292px'],
  ])('%s', (_case, rect, side, top, left) => {
    const el = element(rect);
    tooltip(el, 'Copy');
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(250);
    expect(tip()!.classList.contains(side)).toBe(true);
    expect(tip()!.style.top).toBe(top);
    expect(tip()!.style.left).toBe(left);
  });

  it('fades out when the pointer leaves', () => {
    const el = element({ top: 100 });
    tooltip(el, 'Save');
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(250);
    vi.advanceTimersToNextFrame();
    el.dispatchEvent(new Event('pointerleave'));
    expect(tip()!.classList.contains('visible')).toBe(false);
    vi.advanceTimersByTime(120);
    expect(tip()).toBeNull();
  });

  it('is suppressed after a press until the pointer leaves', () => {
    const el = element({ top: 100 });
    tooltip(el, 'Delete');
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(250);
    el.dispatchEvent(new Event('pointerdown'));
    expect(tip()).toBeNull();
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(500);
    expect(tip()).toBeNull();
    el.dispatchEvent(new Event('pointerleave'));
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(250);
    expect(tip()).not.toBeNull();
  });

  it('ends the suppression when the pointer moves over something else without a leave', () => {
    const el = element({ top: 100 });
    tooltip(el, 'Pin');
    el.dispatchEvent(new Event('pointerdown'));
    // The pointer moves over the element itself: still suppressed.
    el.dispatchEvent(new Event('pointermove', { bubbles: true }));
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(300);
    expect(tip()).toBeNull();
    // The element moved away from under the pointer (no leave); the pointer moves elsewhere.
    const other = document.createElement('div');
    document.body.append(other);
    other.dispatchEvent(new Event('pointermove', { bubbles: true }));
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(250);
    expect(tip()).not.toBeNull();
  });

  it('is removed at once by a scroll anywhere', () => {
    const el = element({ top: 100 });
    tooltip(el, 'Copy');
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(250);
    document.body.dispatchEvent(new Event('scroll'));
    expect(tip()).toBeNull();
  });

  it('uses the dark look inside a dark element and the element accent', () => {
    const wrapper = document.createElement('div');
    wrapper.className = 'dark';
    document.body.appendChild(wrapper);
    const el = element({ top: 100 });
    wrapper.appendChild(el);
    el.style.setProperty('--accent', '#ff0000');
    tooltip(el, 'Hi');
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(250);
    expect(tip()!.className).toBe('modern-tooltip dark position-above');
    expect(tip()!.style.getPropertyValue('--accent')).toBe('#ff0000');
  });

  it('shows nothing for an empty text and takes the title back on an empty update', () => {
    const el = element({ top: 100 }, '');
    const action = tooltip(el);
    el.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(250);
    expect(tip()).toBeNull();

    const titled = element({ top: 100 }, 'Original');
    const other = tooltip(titled, 'Given');
    other.update('');
    titled.dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(250);
    expect(tip()!.textContent).toBe('Original');
    other.update('Renamed');
    expect(tip()!.textContent).toBe('Renamed');
    action.destroy();
    expect(el.getAttribute('title')).toBe('');
  });
});
