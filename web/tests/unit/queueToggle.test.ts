import { afterEach, describe, expect, it, vi } from 'vitest';
import { toggleUniversalPaste } from '../../lib/queueToggle';

afterEach(() => vi.restoreAllMocks());

/** A bridge whose listed commands fail. */
function deps(failing: string[], broadcastFails = false) {
  const calls: string[] = [];
  return {
    calls,
    invoke: async <T,>(cmd: string): Promise<T> => {
      calls.push(cmd);
      if (failing.includes(cmd)) throw new Error(`${cmd} failed`);
      return (cmd === 'get_queue_items' ? ['one', 2] : null) as T;
    },
    broadcast: async () => {
      calls.push('broadcast');
      if (broadcastFails) throw new Error('no bus');
    },
  };
}

describe('the Universal Paste toggle', () => {
  it.each([
    ['on', true, [], false, { mode: true, items: ['one', '2'] }, null],
    ['on, the queue read fails', true, ['get_queue_items'], false, { mode: true, items: null }, 'Failed to load queue:'],
    ['on, the broadcast fails', true, [], true, { mode: true, items: ['one', '2'] }, null],
    ['on, the switch fails', true, ['set_universal_paste'], false, { mode: false, items: null }, 'Failed to toggle queue mode:'],
    ['off', false, [], false, { mode: false, items: [] }, null],
    ['off, the switch fails', false, ['set_universal_paste'], false, { mode: true, items: null }, 'Failed to toggle queue mode:'],
  ] as const)('%s', async (_, enable, failing, broadcastFails, expected, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const d = deps([...failing], broadcastFails);
    expect(await toggleUniversalPaste(enable, d)).toEqual(expected);
    if (logged) expect(log).toHaveBeenCalledWith(logged, expect.any(Error));
    else expect(log).not.toHaveBeenCalled();
    if (!failing.includes('set_universal_paste' as never)) expect(d.calls.slice(0, 2)).toEqual(['set_universal_paste', 'broadcast']);
  });
});
