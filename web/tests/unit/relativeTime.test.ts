import { describe, expect, it } from 'vitest';
import { relativeTime } from '../../lib/relativeTime';

const STAMP = '2024-03-10 12:00:00';
const AT = Date.UTC(2024, 2, 10, 12, 0, 0);

describe('relativeTime', () => {
  it.each([
    [0, 'just now'],
    [59, 'just now'],
    [60, '1m ago'],
    [61, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [3 * 3600 + 5 * 60, '3h ago'],
    [86399, '23h ago'],
    [-120, 'just now'],
  ])('%i s old gives %s', (seconds, text) => {
    expect(relativeTime(STAMP, AT + seconds * 1000)).toBe(text);
  });

  it('reads the stamp as UTC and shows the locale date from a day on', () => {
    const text = relativeTime(STAMP, AT + 86400 * 1000);
    expect(text).toBe(new Date(AT).toLocaleDateString());
  });

  it('counts partial seconds down', () => {
    expect(relativeTime(STAMP, AT + 59_999)).toBe('just now');
  });
});
