import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { counterLabel, counterNoun, counterSlots, formatCount, PulseTracker } from '../../lib/clipCounter';
import ClipCounter from '../../components/ClipCounter.svelte';

afterEach(() => cleanup());

describe('counter text', () => {
  it.each([
    [0, '0 clips in your history'],
    [1, '1 clip in your history'],
    [2, '2 clips in your history'],
    [12345, '12,345 clips in your history'],
  ])('total %d reads %j', (total, label) => {
    expect(counterLabel(total, 0, 'en-US')).toBe(label);
  });

  it('adds the clips of today when there are some', () => {
    expect(counterLabel(1200, 3, 'en-US')).toBe('1,200 clips in your history · 3 added today');
  });

  it('uses the locale grouping', () => {
    expect(formatCount(1234567, 'en-US')).toBe('1,234,567');
    expect(formatCount(1234567, 'de-DE')).toBe('1.234.567');
  });

  it.each([
    [1, 'clip'],
    [0, 'clips'],
    [1000, 'clips'],
  ])('noun of %d is %s', (n, noun) => expect(counterNoun(n)).toBe(noun));
});

describe('digit slots', () => {
  it('keys slots from the right so digits keep their slot as the number grows', () => {
    expect(counterSlots('999')).toEqual([
      { key: 2, digit: 9 },
      { key: 1, digit: 9 },
      { key: 0, digit: 9 },
    ]);
    expect(counterSlots('1,000')).toEqual([
      { key: 4, digit: 1 },
      { key: 3, sign: ',' },
      { key: 2, digit: 0 },
      { key: 1, digit: 0 },
      { key: 0, digit: 0 },
    ]);
  });

  it('keeps non-ASCII grouping signs as plain characters', () => {
    expect(counterSlots('1\u202f000')[1]).toEqual({ key: 3, sign: '\u202f' });
  });
});

describe('pulse', () => {
  it('plays no pulse at the first value and alternates on each growth', () => {
    const t = new PulseTracker();
    expect([5, 5, 6, 4, 9, 10].map((n) => t.see(n))).toEqual(['', '', 'pulse-a', 'pulse-a', 'pulse-b', 'pulse-a']);
  });
});

describe('ClipCounter', () => {
  const digits = (c: HTMLElement) => [...c.querySelectorAll('.strip')].map((s) => s.getAttribute('data-digit')).join('');

  it('draws the pill with the today badge and the label', () => {
    const { container } = render(ClipCounter, { total: 1, today: 2 });
    const pill = container.querySelector('.clip-counter.pill')!;
    expect(pill.getAttribute('aria-label')).toBe('1 clip in your history · 2 added today');
    expect(pill.querySelector('.noun')!.textContent).toBe('clip');
    expect(pill.querySelector('.today')!.textContent).toBe('+2 today');
    expect((pill.querySelector('.strip') as HTMLElement).style.transform).toBe('translateY(-18px)');
  });

  it('adds a slot and a grouping sign from 999 to 1,000 and pulses on growth only', async () => {
    const { container, rerender } = render(ClipCounter, { total: 999 });
    const pill = () => container.querySelector('.clip-counter')!;
    expect(digits(container)).toBe('999');
    expect(pill().className).not.toMatch(/pulse/);
    await rerender({ total: 1000 });
    expect(digits(container)).toBe('1000');
    expect(container.querySelector('.sign')!.textContent).toMatch(/\D/);
    expect(container.querySelector('.count-width')!.textContent).toBe(formatCount(1000));
    expect(pill().classList.contains('pulse-a')).toBe(true);
    await rerender({ total: 1001 });
    expect(pill().classList.contains('pulse-b')).toBe(true);
  });

  it.each([
    [false, 'clips saved'],
    [true, 'clips'],
  ])('inline form (compact %s) reads %j', (compact, noun) => {
    const { container } = render(ClipCounter, { total: 7, variant: 'inline', compact });
    expect(container.querySelector('.clip-counter.inline .noun')!.textContent).toBe(noun);
    expect(container.querySelector('.today')).toBeNull();
    expect((container.querySelector('.strip') as HTMLElement).style.transform).toBe('translateY(-91px)');
  });
});
