import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePageBridge } from './fixtures/ipcMock';
import type { PageBridge } from './fixtures/pageBridge';

let bridge: PageBridge;
vi.mock('../../lib/ipc', () => import('./fixtures/ipcMock'));

import SettingsPage from '../../routes/SettingsPage.svelte';

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  await tick();
};

function setup(answers: Record<string, unknown> = {}) {
  bridge = usePageBridge();
  const defaults: Record<string, unknown> = {
    get_shortcut: 'Control+Shift+KeyB',
    get_paste_queue_shortcut: 'Command+Shift+KeyV',
    get_universal_paste: false,
    get_notch_island: [true, true],
    'plugin:app|version': '2.2.0',
    update_shortcut: null,
    update_paste_queue_shortcut: ({ shortcutStr }: Record<string, unknown>) => shortcutStr ?? 'Command+Shift+KeyV',
  };
  for (const [cmd, value] of Object.entries({ ...defaults, ...answers })) bridge.answer(cmd, value);
}

async function mount() {
  const view = render(SettingsPage);
  await flush();
  return view;
}

const changes = () => bridge.emitted.filter((e) => e.event === 'settings-changed').map((e) => e.payload);
const key = (init: KeyboardEventInit) => {
  window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
};

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('quorvel.v2_settings_tour_completed', 'true');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('settings: General', () => {
  it('shows the version; with no stored theme "Dark" is marked, choosing Light stores and broadcasts it', async () => {
    setup();
    const { getByTestId } = await mount();
    expect(getByTestId('version').textContent).toBe('Version 2.2.0');
    expect(getByTestId('theme-dark').getAttribute('aria-pressed')).toBe('true');
    await fireEvent.click(getByTestId('theme-light'));
    expect(localStorage.getItem('quorvel.theme')).toBe('light');
    expect(changes()).toEqual([{ kind: 'theme', theme: 'light' }]);
    await fireEvent.click(getByTestId('theme-light'));
    expect(changes()).toHaveLength(1);
  });

  it.each([
    ['universal-paste', 'set_universal_paste', false],
    ['notch-island', 'set_notch_island', true],
  ])('the %s switch flips at once and goes back when %s fails', async (id, cmd, initial) => {
    setup();
    let settle: (ok: boolean) => void = () => {};
    bridge.answer(cmd, () => new Promise((resolve, reject) => (settle = (ok) => (ok ? resolve(null) : reject('denied')))));
    const { getByTestId } = await mount();
    const sw = getByTestId(id);
    expect(sw.getAttribute('aria-checked')).toBe(String(initial));
    await fireEvent.click(sw);
    expect(sw.getAttribute('aria-checked')).toBe(String(!initial));
    expect(bridge.called(cmd)).toEqual([{ enable: !initial }]);
    settle(false);
    await flush();
    expect(sw.getAttribute('aria-checked')).toBe(String(initial));
    expect(console.error).toHaveBeenCalledWith(expect.stringMatching(/^Failed to set /), 'denied');
    expect(changes()).toEqual([]);
  });

  it('a Universal Paste switch that succeeds broadcasts; the Notch switch never does', async () => {
    setup({ set_universal_paste: null, set_notch_island: null });
    const { getByTestId } = await mount();
    await fireEvent.click(getByTestId('universal-paste'));
    await fireEvent.click(getByTestId('notch-island'));
    await flush();
    expect(changes()).toEqual([{ kind: 'universal-paste', enabled: true }]);
  });

  it('the Notch Island row is absent when unsupported; the Linux note names no pane to open', async () => {
    setup({ get_notch_island: [false, true] });
    const { queryByTestId, getAllByTestId } = await mount();
    expect(queryByTestId('notch-island')).toBeNull();
    const note = getAllByTestId('accessibility-note')[0];
    expect(note.textContent).toContain('XTEST');
    expect(note.querySelector('button')).toBeNull();
  });

  it('a paste that found no way to press keys turns the Linux note into what to install', async () => {
    setup();
    const { getAllByTestId } = await mount();
    bridge.fire('paste-queue-needs-accessibility');
    await flush();
    for (const note of getAllByTestId('accessibility-note')) {
      expect(note.textContent).toContain('no way to press keys');
      expect(note.textContent).toContain('xdg-desktop-portal-kde');
      expect(note.textContent).not.toContain('XTEST');
    }
  });

  it('replaying the dashboard tour broadcasts and hides the window', async () => {
    setup();
    const { getByTestId } = await mount();
    await fireEvent.click(getByTestId('replay-dashboard'));
    await flush();
    expect(changes()).toEqual([{ kind: 'replay-tour' }]);
    expect(bridge.called('plugin:window|hide')).toHaveLength(1);
  });

  it('follows native and broadcast changes', async () => {
    setup();
    const { getByTestId } = await mount();
    bridge.fire('universal-paste-changed', { enabled: true });
    await tick();
    expect(getByTestId('universal-paste').getAttribute('aria-checked')).toBe('true');
    bridge.fire('settings-changed', { kind: 'theme', theme: 'light' });
    await tick();
    expect(getByTestId('theme-light').getAttribute('aria-pressed')).toBe('true');
    bridge.answer('get_universal_paste', false);
    bridge.fire('settings-open');
    await flush();
    expect(getByTestId('universal-paste').getAttribute('aria-checked')).toBe('false');
    // settings-open reads the theme key again: still missing, so dark.
    expect(getByTestId('theme-dark').getAttribute('aria-pressed')).toBe('true');
  });
});

describe('settings: Shortcuts', () => {
  it.each([
    // [keys pressed, saved text or error]
    [[{ code: 'ShiftLeft', key: 'Shift', shiftKey: true }], null],
    [[{ code: 'ControlLeft', key: 'Control', ctrlKey: true }, { code: 'KeyK', key: 'K', ctrlKey: true, shiftKey: true }], 'Control+Shift+KeyK'],
    [[{ code: 'KeyK', key: 'k' }], 'Include at least one modifier (Ctrl, Alt, Shift, or Win).'],
    [[{ code: 'KeyB', key: 'B', metaKey: true, shiftKey: true }], 'Shift+Super+KeyB'], // order Control, Alt, Shift, Super
  ])('recording %j', async (presses, outcome) => {
    setup();
    const { getByTestId, queryByTestId } = await mount();
    await fireEvent.click(getByTestId('popup-record'));
    expect(getByTestId('popup-display').textContent).toContain('Press keys…');
    for (const p of presses) key(p);
    await tick();
    if (outcome === null) {
      expect(getByTestId('popup-display').textContent).toContain('Shift');
      expect(queryByTestId('popup-cancel')).not.toBeNull();
      expect(queryByTestId('popup-save')).toBeNull();
      return;
    }
    await fireEvent.click(getByTestId('popup-save'));
    await flush();
    if (outcome.includes('+')) {
      expect(bridge.called('update_shortcut')).toEqual([{ shortcutStr: outcome }]);
      expect(getByTestId('popup-feedback').textContent?.trim()).toBe('Shortcut updated.');
      expect(changes()).toContainEqual({ kind: 'shortcut', shortcut: outcome });
    } else {
      expect(bridge.called('update_shortcut')).toEqual([]);
      expect(getByTestId('popup-feedback').textContent?.trim()).toBe(outcome);
    }
  });

  it('a native refusal shows its text under the group and keeps the keys', async () => {
    setup();
    bridge.fail('update_paste_queue_shortcut', 'That shortcut already opens Quorvel. Pick a different one.');
    const { getByTestId, queryByTestId } = await mount();
    await fireEvent.click(getByTestId('queue-record'));
    key({ code: 'KeyB', key: 'B', ctrlKey: true, shiftKey: true });
    await tick();
    await fireEvent.click(getByTestId('queue-save'));
    await flush();
    expect(getByTestId('queue-feedback').textContent?.trim()).toBe('That shortcut already opens Quorvel. Pick a different one.');
    expect(queryByTestId('popup-feedback')).toBeNull();
    expect(queryByTestId('queue-save')).not.toBeNull();
  });

  it('a failure without a text says so', async () => {
    setup();
    bridge.fail('update_shortcut', '');
    const { getByTestId } = await mount();
    await fireEvent.click(getByTestId('popup-reset'));
    await flush();
    expect(getByTestId('popup-feedback').textContent?.trim()).toBe('Failed to reset shortcut.');
  });

  it('the success text goes after 2500 ms', async () => {
    vi.useFakeTimers();
    setup();
    const { getByTestId, queryByTestId } = await mount();
    await fireEvent.click(getByTestId('popup-reset'));
    await flush();
    expect(bridge.called('update_shortcut')).toEqual([{ shortcutStr: 'Control+Shift+KeyB' }]);
    expect(queryByTestId('popup-feedback')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(2499);
    expect(queryByTestId('popup-feedback')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(queryByTestId('popup-feedback')).toBeNull();
  });

  it('reset of the queue shortcut sends null and shows the native default with its badge', async () => {
    setup({ get_paste_queue_shortcut: 'Alt+KeyQ' });
    const { getByTestId, queryByTestId } = await mount();
    expect(queryByTestId('queue-default')).toBeNull();
    expect(getByTestId('queue-display').textContent).toContain('Alt');
    await fireEvent.click(getByTestId('queue-reset'));
    await flush();
    expect(bridge.called('update_paste_queue_shortcut')).toEqual([{ shortcutStr: null }]);
    expect(getByTestId('queue-display').textContent).toMatch(/Win.*Shift.*V/);
    expect(queryByTestId('queue-default')).not.toBeNull();
    expect(changes()).toContainEqual({ kind: 'paste-queue-shortcut', shortcut: 'Command+Shift+KeyV' });
  });

  it('Record on one target cancels the other; Cancel clears', async () => {
    setup();
    const { getByTestId, queryByTestId } = await mount();
    await fireEvent.click(getByTestId('popup-record'));
    await fireEvent.click(getByTestId('queue-record'));
    expect(queryByTestId('popup-record')).not.toBeNull();
    key({ code: 'KeyJ', key: 'J', altKey: true });
    await tick();
    expect(getByTestId('queue-display').textContent).toMatch(/Alt.*J/);
    await fireEvent.click(getByTestId('queue-cancel'));
    expect(queryByTestId('queue-record')).not.toBeNull();
    expect(getByTestId('queue-display').textContent).toMatch(/Win.*Shift.*V/);
  });

  it('says what the desktop made of each shortcut, read again after a change', async () => {
    const advice = 'This desktop gives programs no global shortcuts: bind a key to "quorvel --paste-next" in its keyboard settings.';
    setup({ get_shortcut_bindings: { popup: { trigger: 'Ctrl+Alt+B', error: null }, queue: { trigger: null, error: advice } } });
    const { getByTestId, queryByTestId } = await mount();
    expect(getByTestId('popup-desktop').textContent).toBe('The desktop assigned Ctrl+Alt+B.');
    expect(getByTestId('queue-desktop').textContent).toBe(advice);
    expect(getByTestId('queue-desktop').classList.contains('refused')).toBe(true);

    // Where the recorded keys are what works, nothing is added.
    bridge.answer('get_shortcut_bindings', { popup: { trigger: null, error: null }, queue: null });
    bridge.fire('shortcut-changed', { shortcut: 'Alt+KeyP' });
    await flush();
    expect(queryByTestId('popup-desktop')).toBeNull();
    expect(queryByTestId('queue-desktop')).toBeNull();
    expect(bridge.called('get_shortcut_bindings')).toHaveLength(2);
  });

  it('takes shortcuts changed elsewhere', async () => {
    setup();
    const { getByTestId } = await mount();
    bridge.fire('shortcut-changed', { shortcut: 'Alt+KeyP' });
    bridge.fire('paste-queue-shortcut-changed', { shortcut: 'Alt+KeyO' });
    await tick();
    expect(getByTestId('popup-display').textContent).toMatch(/Alt.*P/);
    expect(getByTestId('queue-display').textContent).toMatch(/Alt.*O/);
  });
});

describe('settings: Spaces', () => {
  const stored = (k: string) => JSON.parse(localStorage.getItem(k) ?? 'null');

  it('New opens the name for editing; Enter confirms and saves all four keys', async () => {
    setup();
    const { getByTestId, container } = await mount();
    await fireEvent.click(getByTestId('tab-spaces'));
    await fireEvent.click(getByTestId('space-new'));
    const field = container.querySelector<HTMLInputElement>('input.name-field')!;
    expect(field.value).toBe('Space 1');
    expect(changes()).toEqual([{ kind: 'categories' }]);
    await fireEvent.input(field, { target: { value: '  Work ' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    const [space] = stored('quorvel.customCategories');
    expect(space.label).toBe('Work');
    expect(stored('quorvel.categoryLabels')[space.id]).toBe('Work');
    expect(stored('quorvel.categoryColors')[space.id]).toBe(space.dot);
    expect(stored('quorvel.hiddenCategories')).toEqual([]);
    expect(changes()).toEqual([{ kind: 'categories' }, { kind: 'categories' }]);
  });

  it('Escape ends a rename without a change', async () => {
    setup();
    const { getByTestId, container } = await mount();
    await fireEvent.click(getByTestId('space-new'));
    const field = container.querySelector<HTMLInputElement>('input.name-field')!;
    await fireEvent.input(field, { target: { value: 'Other' } });
    await fireEvent.keyDown(field, { key: 'Escape' });
    expect(container.querySelector('input.name-field')).toBeNull();
    expect(stored('quorvel.customCategories')[0].label).toBe('Space 1');
  });

  it('hiding Images writes ["image"] and dims its row', async () => {
    setup();
    const { container } = await mount();
    const row = container.querySelector<HTMLElement>('[data-space="image"]')!;
    await fireEvent.click(row.querySelector('[title="Hide"]')!);
    expect(stored('quorvel.hiddenCategories')).toEqual(['image']);
    expect(row.classList.contains('hidden-space')).toBe(true);
    expect(row.querySelector('[title="Show"]')?.textContent).toBe('○');
  });

  it('the colour picker shows picks at once and saves when it closes', async () => {
    setup();
    const { container, getByRole, getByText } = await mount();
    const row = container.querySelector<HTMLElement>('[data-space="text"]')!;
    await fireEvent.click(row.querySelector('[title="Color"]')!);
    expect(getByRole('dialog').getAttribute('aria-label')).toBe('Choose space color');
    // The stored colour through whole-number hue, saturation and lightness.
    expect(container.querySelector('[data-testid="color-hex"]')?.textContent).toBe('#4a8fd9');
    const pad = container.querySelector<HTMLElement>('[data-testid="color-pad"]')!;
    pad.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 100, right: 100, bottom: 100, x: 0, y: 0, toJSON() {} });
    pad.dispatchEvent(new MouseEvent('pointerdown', { clientX: 100, clientY: 0, bubbles: true, cancelable: true }));
    pad.dispatchEvent(new MouseEvent('pointerup', { clientX: 100, clientY: 0, bubbles: true }));
    await tick();
    expect(row.querySelector<HTMLElement>('.dot')?.style.background).toBe('rgb(255, 255, 255)');
    expect(localStorage.getItem('quorvel.categoryColors')).toBeNull();
    await fireEvent.click(getByText('Done'));
    expect(stored('quorvel.categoryColors').text).toBe('#ffffff');
    expect(container.querySelector('[role="dialog"]')).toBeNull();
  });
});

describe('settings: tour', () => {
  it('starts 500 ms after load when never completed; its steps pick their tabs; closing stores completion', async () => {
    vi.useFakeTimers();
    localStorage.removeItem('quorvel.v2_settings_tour_completed');
    setup();
    const { getByTestId, queryByText, getByText, getByLabelText } = await mount();
    await vi.advanceTimersByTimeAsync(499);
    expect(queryByText('Welcome to Settings')).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(queryByText('Welcome to Settings')).not.toBeNull();
    for (let i = 0; i < 4; i++) {
      await fireEvent.click(getByText('Continue'));
      await vi.advanceTimersByTimeAsync(800); // zero-sized targets in this DOM are retried, then centred
    }
    expect(queryByText(/Rename spaces, change colors/)).not.toBeNull();
    expect(getByTestId('tab-spaces').getAttribute('aria-selected')).toBe('true');
    await fireEvent.click(getByLabelText('Close tour'));
    await vi.advanceTimersByTimeAsync(100);
    expect(localStorage.getItem('quorvel.v2_settings_tour_completed')).toBe('true');
    expect(getByTestId('tab-general').getAttribute('aria-selected')).toBe('true');
    expect(queryByText('Welcome to Settings')).toBeNull();

    bridge.fire('settings-open');
    await vi.advanceTimersByTimeAsync(1000);
    expect(queryByText('Welcome to Settings')).toBeNull();
    await fireEvent.click(getByTestId('replay-settings'));
    await vi.advanceTimersByTimeAsync(200);
    expect(localStorage.getItem('quorvel.v2_settings_tour_completed')).toBeNull();
    expect(queryByText('Welcome to Settings')).not.toBeNull();
  });
});

describe('settings: lifecycle', () => {
  it('removes every listener when destroyed', async () => {
    setup();
    const { unmount } = await mount();
    expect(bridge.listenerCount()).toBeGreaterThan(0);
    unmount();
    expect(bridge.listenerCount()).toBe(0);
  });
});
