// Text and rolling-digit slots of the clip counter.

export type CounterSlot = { key: number; digit: number } | { key: number; sign: string };

export function formatCount(total: number, locale?: string): string {
  return new Intl.NumberFormat(locale).format(total);
}

/** One slot per character, keyed by its position counted from the right. */
export function counterSlots(formatted: string): CounterSlot[] {
  const chars = [...formatted];
  return chars.map((ch, i) => {
    const key = chars.length - 1 - i;
    return /^[0-9]$/.test(ch) ? { key, digit: Number(ch) } : { key, sign: ch };
  });
}

export function counterNoun(total: number): string {
  return total === 1 ? 'clip' : 'clips';
}

export function counterLabel(total: number, today: number, locale?: string): string {
  const base = `${formatCount(total, locale)} ${counterNoun(total)} in your history`;
  return today > 0 ? `${base} · ${formatCount(today, locale)} added today` : base;
}

/** Tracks growth of the total: each growth after the first value flips the pulse class. */
export class PulseTracker {
  private last: number | null = null;
  private pulses = 0;

  /** Feeds the next total; the pulse class to show ("" before the first growth). */
  see(total: number): string {
    if (this.last !== null && total > this.last) this.pulses += 1;
    this.last = total;
    return this.className;
  }

  get className(): string {
    if (this.pulses === 0) return '';
    return this.pulses % 2 === 1 ? 'pulse-a' : 'pulse-b';
  }
}
