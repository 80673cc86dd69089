import { describe, expect, it } from 'vitest';
import { dialStartMinutes, formatRemaining, hasActiveTimer, islandTime, pausedNativeSecs, remainingSecs } from '../../lib/timers';

describe('remaining time', () => {
  it.each([
    [1000, undefined, 900, 100],
    [1000, undefined, 1200, 0],
    [null, undefined, 900, 0],
    [0, undefined, 900, 0],
    [-5, undefined, 900, 0],
    [1000, 125, 900, 125],
    [null, 40, 900, 40],
  ])('expires %j, paused %j, now %d: %d left', (expiresAt, paused, now, left) => {
    expect(remainingSecs(expiresAt, paused, now)).toBe(left);
  });

  it('a paused entry keeps the timer active even at 0; an expiry of 0 or less is no timer', () => {
    expect(hasActiveTimer(null, 0, 10)).toBe(true);
    expect(hasActiveTimer(0, undefined, 10)).toBe(false);
    expect(hasActiveTimer(-1, undefined, 10)).toBe(false);
    expect(hasActiveTimer(11, undefined, 10)).toBe(true);
    expect(hasActiveTimer(10, undefined, 10)).toBe(false);
  });
});

describe('texts of the remaining time', () => {
  it.each([
    [3725, '1h 02m 05s'],
    [59, '0:59'],
    [125, '2:05'],
    [3600, '1h 00m 00s'],
    [0, '0s'],
    [-3, '0s'],
  ])('menu value of %d s is %s', (s, text) => {
    expect(formatRemaining(s)).toBe(text);
  });

  it.each([
    [3725, '1:02:05'],
    [125, '02:05'],
    [59, '00:59'],
    [0, '00:00'],
    [86400, '24:00:00'],
  ])('badge time of %d s is %s', (s, text) => {
    expect(islandTime(s)).toBe(text);
  });
});

describe('dial start and pause arithmetic', () => {
  it.each([
    [90, 2],
    [0, 5],
    [600, 10],
    [20, 1],
    [-4, 5],
  ])('%d s left opens the dial at %d minutes', (left, minutes) => {
    expect(dialStartMinutes(left)).toBe(minutes);
  });

  it('a paused timer of 125 s is sent as 2,592,125 s', () => {
    expect(pausedNativeSecs(125)).toBe(2_592_125);
  });
});
