import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePageBridge } from './fixtures/ipcMock';
import type { PageBridge } from './fixtures/pageBridge';

let bridge: PageBridge;
vi.mock('../../lib/ipc', () => import('./fixtures/ipcMock'));

import ControlPage from '../../routes/ControlPage.svelte';

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  await tick();
};

function setup(answers: Record<string, unknown> = {}) {
  bridge = usePageBridge();
  const defaults: Record<string, unknown> = {
    get_clipboard_paused: false,
    get_universal_paste: false,
    get_notch_island: [false, true],
    get_clips: [],
    get_queue_items: [],
    get_available_update: null,
    'plugin:window|is_focused': false,
  };
  for (const [cmd, value] of Object.entries({ ...defaults, ...answers })) bridge.answer(cmd, value);
}

async function mount() {
  const view = render(ControlPage);
  await flush();
  const item = (id: string) => view.getByTestId(id) as HTMLButtonElement;
  return { ...view, item };
}

const settingsChanges = () => bridge.emitted.filter((e) => e.event === 'settings-changed').map((e) => e.payload);

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('control menu', () => {
  it('shows the refreshed state', async () => {
    setup({ get_clips: [[], [], [], [], []], get_queue_items: ['a', 'b'], get_universal_paste: true });
    const { item, getByTestId } = await mount();
    expect(getByTestId('clip-count').textContent).toBe('5');
    expect(getByTestId('queue-count').textContent).toBe('2');
    expect(item('clear-history').disabled).toBe(false);
    expect(item('universal-paste').getAttribute('aria-checked')).toBe('true');
    expect(item('capture').textContent).toContain('Disable Quorvel');
    expect(item('quit').textContent).toContain('Alt+F4');
    expect(item('open-settings').textContent).toContain('Ctrl+,');
    expect(localStorage.getItem('quorvel.controlDisabled')).toBe('false');
  });

  it('with no clips the clear item is disabled and shows no count; the notch item is absent when unsupported', async () => {
    setup();
    const { item, queryByTestId } = await mount();
    expect(item('clear-history').disabled).toBe(true);
    expect(queryByTestId('clip-count')).toBeNull();
    expect(item('clear-queue').disabled).toBe(true);
    expect(queryByTestId('notch')).toBeNull();
  });

  it('refresh failures: paused from the mirror, no notch, queue 0, the rest kept', async () => {
    setup({ get_notch_island: [true, false], get_queue_items: ['a'], get_universal_paste: true, get_clips: [[]] });
    const { item, queryByTestId, getByTestId } = await mount();
    expect(getByTestId('notch').textContent).toContain('Off');
    expect(localStorage.getItem('quorvel.controlDisabled')).toBe('false');
    localStorage.setItem('quorvel.controlDisabled', 'true');
    for (const cmd of ['get_clipboard_paused', 'get_universal_paste', 'get_notch_island', 'get_clips', 'get_queue_items', 'get_available_update'])
      bridge.fail(cmd, 'down');
    bridge.fire('control-open');
    await flush();
    expect(item('capture').textContent).toContain('Enable Quorvel');
    expect(queryByTestId('notch')).toBeNull();
    expect(queryByTestId('queue-count')).toBeNull();
    expect(getByTestId('clip-count').textContent).toBe('1');
    expect(item('universal-paste').getAttribute('aria-checked')).toBe('true');
  });

  it('while paused the Universal Paste item is dimmed and inert', async () => {
    setup({ get_clipboard_paused: true });
    const { item } = await mount();
    expect(item('universal-paste').disabled).toBe(true);
    expect(item('universal-paste').classList.contains('dimmed')).toBe(true);
    await fireEvent.click(item('universal-paste'));
    expect(bridge.called('set_universal_paste')).toEqual([]);
  });

  it('toggles take the native answer and broadcast it; a failed one changes nothing', async () => {
    setup({ set_clipboard_paused: ({ paused }: Record<string, unknown>) => paused, get_notch_island: [true, true] });
    const { item } = await mount();
    await fireEvent.click(item('capture'));
    await flush();
    expect(bridge.called('set_clipboard_paused')).toEqual([{ paused: true }]);
    expect(item('capture').textContent).toContain('Enable Quorvel');
    expect(localStorage.getItem('quorvel.controlDisabled')).toBe('true');
    expect(settingsChanges()).toContainEqual({ kind: 'disabled', disabled: true });

    await fireEvent.click(item('capture'));
    await flush();
    await fireEvent.click(item('universal-paste'));
    await flush();
    expect(item('universal-paste').getAttribute('aria-checked')).toBe('true');
    expect(settingsChanges()).toContainEqual({ kind: 'universal-paste', enabled: true });

    bridge.fail('set_notch_island', 'write failed');
    await fireEvent.click(item('notch'));
    await flush();
    expect(item('notch').getAttribute('aria-checked')).toBe('true');
    expect(console.error).toHaveBeenCalledWith('Failed to toggle Notch Island:', 'write failed');
  });

  it('clear history clears without asking and tells the other pages', async () => {
    setup({ get_clips: [[], [], [], [], []] });
    const { item, queryByTestId } = await mount();
    await fireEvent.click(item('clear-history'));
    await flush();
    expect(bridge.called('clear_all_clips')).toHaveLength(1);
    expect(queryByTestId('clip-count')).toBeNull();
    expect(settingsChanges()).toContainEqual({ kind: 'clips-cleared' });
  });

  it('a failed clear keeps the count', async () => {
    setup({ get_queue_items: ['a'] });
    bridge.fail('clear_queue', 'no');
    const { getByTestId, item } = await mount();
    await fireEvent.click(item('clear-queue'));
    await flush();
    expect(getByTestId('queue-count').textContent).toBe('1');
    expect(settingsChanges()).toEqual([]);
  });

  it('open settings hides the menu first, and falls back to showing the window', async () => {
    setup();
    bridge.fail('show_settings_window', 'gone');
    const { item } = await mount();
    await fireEvent.click(item('open-settings'));
    await flush();
    const order = bridge.calls.map((c) => `${c.cmd}${c.args.label ? ':' + c.args.label : ''}`);
    const from = order.indexOf('plugin:window|hide');
    expect(order.slice(from)).toEqual([
      'plugin:window|hide',
      'show_settings_window',
      'plugin:window|show:settings',
      'plugin:window|set_focus:settings',
    ]);
    expect(bridge.emitted).toContainEqual({ event: 'settings-open', payload: {} });
    expect(console.error).toHaveBeenCalledWith('Failed to open settings:', 'gone');
  });

  it('open dashboard hides the menu, then shows and focuses main', async () => {
    setup();
    const { item } = await mount();
    await fireEvent.click(item('open-dashboard'));
    await flush();
    const ops = bridge.calls.filter((c) => c.cmd.startsWith('plugin:window|')).map((c) => [c.cmd, c.args.label]);
    expect(ops).toEqual([
      ['plugin:window|hide', undefined],
      ['plugin:window|show', 'main'],
      ['plugin:window|set_focus', 'main'],
    ]);
  });

  it.each([
    ['Linux', { key: 'F4', altKey: true }, 'quit'],
    ['Linux', { key: ',', ctrlKey: true }, 'settings'],
    ['Linux', { key: ',', ctrlKey: true, shiftKey: true }, null],
    ['Macintosh', { key: 'q', metaKey: true }, 'quit'],
    ['Macintosh', { key: 'Q', metaKey: true, shiftKey: true }, null],
    ['Macintosh', { key: 'x', code: 'Comma', metaKey: true }, 'settings'],
    ['Macintosh', { key: 'F4', altKey: true }, null],
  ])('on %s the key %j does %s', async (platform, init, action) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(`Mozilla/5.0 (${platform})`);
    setup();
    await mount();
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    document.body.dispatchEvent(event);
    await flush();
    expect(bridge.called('plugin:process|exit').length > 0).toBe(action === 'quit');
    expect(bridge.called('show_settings_window').length > 0).toBe(action === 'settings');
    expect(event.defaultPrevented).toBe(action !== null);
  });

  it('control-open reports the height again, shows and focuses the window', async () => {
    setup();
    await mount();
    bridge.calls.length = 0;
    bridge.fire('control-open');
    await flush();
    const cmds = bridge.calls.map((c) => c.cmd);
    expect(cmds).toContain('get_clipboard_paused');
    expect(cmds.indexOf('plugin:window|show')).toBeLessThan(cmds.indexOf('plugin:window|set_focus'));
  });

  it('update events drive the item', async () => {
    setup();
    const { item } = await mount();
    bridge.fire('app-update-available', { version: '2.3.0', currentVersion: '2.2.0', notes: null });
    await tick();
    expect(item('update').textContent).toContain('Update to v2.3.0');
    bridge.fire('app-update-progress', { downloaded: 512, total: 2048 });
    await tick();
    expect(item('update').textContent).toContain('Downloading update… 25%');
    expect(item('update').disabled).toBe(true);
    expect(item('update').classList.contains('dimmed')).toBe(false);
    bridge.fire('app-update-installed');
    await tick();
    expect(item('update').textContent).toContain('Restarting…');
  });

  it('a refresh that finds a pending update offers it', async () => {
    setup({ get_available_update: { version: '3.0.0', currentVersion: '2.2.0', notes: 'n' } });
    const { item } = await mount();
    expect(item('update').textContent).toContain('Update to v3.0.0');
  });

  it('Universal Paste follows native and broadcast changes', async () => {
    setup();
    const { item } = await mount();
    bridge.fire('universal-paste-changed', { enabled: true });
    await tick();
    expect(item('universal-paste').getAttribute('aria-checked')).toBe('true');
    bridge.fire('settings-changed', { kind: 'universal-paste', enabled: false });
    await tick();
    expect(item('universal-paste').getAttribute('aria-checked')).toBe('false');
  });

  it('removes every listener when destroyed', async () => {
    setup();
    const { unmount } = await mount();
    expect(bridge.listenerCount()).toBe(7);
    unmount();
    expect(bridge.listenerCount()).toBe(0);
  });
});
