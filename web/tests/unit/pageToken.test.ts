import { afterEach, describe, expect, it } from 'vitest';
import { withPageToken } from '../../lib/pageToken';

describe('withPageToken', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  it.each([
    ['', 'ws://h/__bridge?label=main', 'ws://h/__bridge?label=main'],
    ['?token=', 'ws://h/__bridge?label=main', 'ws://h/__bridge?label=main'],
    ['?token=ab12', 'ws://h/__bridge?label=main', 'ws://h/__bridge?label=main&token=ab12'],
    ['?x=1&token=ab12', 'ws://h/__bridge', 'ws://h/__bridge?token=ab12'],
    ['?token=a%26b', 'ws://h/__bridge', 'ws://h/__bridge?token=a%26b'],
  ])('page query %j: %s becomes %s', (search, url, expected) => {
    window.history.replaceState(null, '', `/popup${search}`);
    expect(withPageToken(url)).toBe(expected);
  });
});
