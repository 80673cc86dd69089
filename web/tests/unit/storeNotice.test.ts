import { describe, expect, it } from 'vitest';
import { asStoreStatus, storeNoticeLines } from '../../lib/storeNotice';

describe('store notice', () => {
  it.each([
    ['all well', { readOnly: null, waiting: 0, dropped: 0, reason: '' }, []],
    ['read-only', { readOnly: 'the disk is full', waiting: 0, dropped: 0, reason: '' }, ['The history is read-only: the disk is full. New copies are not saved.']],
    ['one waiting', { readOnly: null, waiting: 1, dropped: 0, reason: 'the disk is full' }, ['1 copy waiting to be saved: the disk is full.']],
    [
      'several waiting, some let go',
      { readOnly: null, waiting: 3, dropped: 2, reason: 'the disk reported an error' },
      ['3 copies waiting to be saved: the disk reported an error.', '2 copies could not be kept while waiting.'],
    ],
  ])('%s', (_, payload, lines) => {
    expect(storeNoticeLines(asStoreStatus(payload))).toEqual(lines);
  });

  it('reads odd payloads as nothing to say', () => {
    expect(asStoreStatus(null)).toBeNull();
    expect(storeNoticeLines(asStoreStatus('x'))).toEqual([]);
    expect(storeNoticeLines(asStoreStatus({ waiting: -4, dropped: 'many', readOnly: 7 }))).toEqual([]);
  });
});
