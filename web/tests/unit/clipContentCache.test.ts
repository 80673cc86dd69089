import { beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../../lib/ipc', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const cache = await import('../../lib/clipContentCache');
const { CONTENT_LIMIT, cachedContent, copyClip, forgetContent, formatBytes, getClipContent, imageByteSize, isImageMarker, pruneContentCache } = cache;

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const marker = (bytes: number | string) => `__quorvel_image__:${bytes}`;

describe('image markers and sizes', () => {
  it.each([
    [marker(2048), '2 KB'],
    [marker(1572864), '1.5 MB'],
    [marker(15728640), '15 MB'],
    [marker(1023), '1023 B'],
    [marker(0), '0 B'],
    [marker('abc'), '0 B'],
    ['x'.repeat(100), '75 B'],
    ['', '0 B'],
  ])('formatBytes(%j) is %s', (text, expected) => {
    expect(formatBytes(text)).toBe(expected);
  });

  it('recognises only texts that start with the marker', () => {
    expect(isImageMarker(marker(5))).toBe(true);
    expect(isImageMarker(` ${marker(5)}`)).toBe(false);
    expect(isImageMarker('')).toBe(false);
    expect(imageByteSize(marker(77))).toBe(77);
  });
});

describe('getClipContent', () => {
  beforeEach(() => {
    invoke.mockReset();
    pruneContentCache([]);
  });

  it('merges concurrent requests for one id into one', async () => {
    const reply = deferred<string>();
    invoke.mockReturnValueOnce(reply.promise);
    const first = getClipContent(7);
    const second = getClipContent(7, marker(10));
    reply.resolve('data:image/png;base64,AAAA');
    await expect(first).resolves.toBe('data:image/png;base64,AAAA');
    await expect(second).resolves.toBe('data:image/png;base64,AAAA');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('get_clip_content', { id: 7 });
    await expect(getClipContent(7)).resolves.toBe('data:image/png;base64,AAAA');
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('passes a failure to every waiter and asks again next time', async () => {
    invoke.mockRejectedValueOnce('failed to read clip');
    const a = getClipContent(3);
    const b = getClipContent(3);
    await expect(a).rejects.toBe('failed to read clip');
    await expect(b).rejects.toBe('failed to read clip');
    invoke.mockResolvedValueOnce('hello');
    await expect(getClipContent(3)).resolves.toBe('hello');
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('does not cache a marker answer', async () => {
    invoke.mockResolvedValue(marker(9));
    await getClipContent(4);
    await getClipContent(4);
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('stores a given text without asking', async () => {
    await expect(getClipContent(5, 'plain')).resolves.toBe('plain');
    await expect(getClipContent(5)).resolves.toBe('plain');
    expect(invoke).not.toHaveBeenCalled();
  });

  it('does not cache the answer for a clip forgotten while it was asked for', async () => {
    const reply = deferred<string>();
    invoke.mockReturnValueOnce(reply.promise);
    const asked = getClipContent(8);
    forgetContent(8);
    reply.resolve('late content');
    await expect(asked).resolves.toBe('late content');
    invoke.mockResolvedValueOnce('fresh content');
    await expect(getClipContent(8)).resolves.toBe('fresh content');
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('forgets and prunes entries', async () => {
    await getClipContent(1, 'one');
    await getClipContent(2, 'two');
    await getClipContent(3, 'three');
    pruneContentCache([1, 3]);
    forgetContent(3);
    invoke.mockResolvedValue('fetched');
    await expect(getClipContent(1)).resolves.toBe('one');
    await expect(getClipContent(2)).resolves.toBe('fetched');
    await expect(getClipContent(3)).resolves.toBe('fetched');
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('holds at most the limit, dropping the least recently used first', async () => {
    const third = 'x'.repeat(Math.floor(CONTENT_LIMIT / 3) - 1);
    await getClipContent(1, `1${third}`);
    await getClipContent(2, `2${third}`);
    await getClipContent(3, `3${third}`);
    expect(cachedContent(1)).toBeDefined(); // 1 is now the most recently used
    await getClipContent(4, `4${third}`);
    const held = () => [1, 2, 3, 4].filter((id) => cachedContent(id) !== undefined);
    expect(held()).toEqual([1, 3, 4]); // read in this order: 1 is the least recently used now
    invoke.mockResolvedValue(`2${third}`);
    expect((await getClipContent(2))[0]).toBe('2');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(held()).toEqual([2, 3, 4]);
  });

  it('keeps a text longer than the limit, and forgetting it frees its share', async () => {
    const huge = 'y'.repeat(CONTENT_LIMIT + 1);
    await getClipContent(1, huge);
    expect(cachedContent(1) === huge).toBe(true);
    forgetContent(1);
    const half = 'z'.repeat(Math.floor(CONTENT_LIMIT / 2));
    await getClipContent(2, half);
    await getClipContent(3, half);
    expect(cachedContent(2) === half && cachedContent(3) === half).toBe(true);
  });
});

describe('copyClip', () => {
  beforeEach(() => {
    invoke.mockReset();
    invoke.mockResolvedValue(null);
    pruneContentCache([]);
  });

  it.each([
    ['a given text', 'hello', undefined, ['copy_clip', { content: 'hello' }]],
    ['cached content for a marker', marker(4), 'data:image/png;base64,QQ==', ['copy_clip', { content: 'data:image/png;base64,QQ==' }]],
    ['the id when nothing is known', marker(4), undefined, ['copy_clip_by_id', { id: 11 }]],
    ['the id for an empty text', '', undefined, ['copy_clip_by_id', { id: 11 }]],
  ])('copies by %s', async (_case, text, cached, call) => {
    if (cached) await getClipContent(11, cached);
    await copyClip(11, text);
    expect(invoke).toHaveBeenCalledWith(...call);
  });

  it('passes a failure to the caller', async () => {
    invoke.mockRejectedValueOnce('clipboard unavailable');
    await expect(copyClip(1, 'x')).rejects.toBe('clipboard unavailable');
  });
});
