import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import ShortcutRecorder from '../../components/ShortcutRecorder.svelte';

afterEach(() => cleanup());

const press = (code: string, init: KeyboardEventInit = {}) =>
  window.dispatchEvent(new KeyboardEvent('keydown', { code, key: code, cancelable: true, ...init }));

describe('ShortcutRecorder (dashboard copy)', () => {
  it('records, saves and shows the new shortcut', async () => {
    const save = vi.fn(async (s: string) => s);
    const onrecordingchange = vi.fn();
    const { container, getByText } = render(ShortcutRecorder, {
      shortcut: 'Control+Shift+KeyB',
      mac: false,
      shortcutTarget: { save, reset: async () => 'Control+Shift+KeyB' },
      onrecordingchange,
    });
    const caps = () => [...container.querySelectorAll('.caps .cap')].map((c) => c.textContent);
    expect(getByText('Popup shortcut:')).toBeTruthy();
    expect(caps()).toEqual(['Ctrl', 'Shift', 'B']);
    await fireEvent.click(getByText('Record new'));
    expect(getByText('Press keys combination...')).toBeTruthy();
    expect(onrecordingchange).toHaveBeenLastCalledWith(true);
    press('AltLeft', { altKey: true });
    await tick();
    expect([...container.querySelectorAll('.hint .cap')].map((c) => c.textContent)).toEqual(['Alt']);
    press('KeyK', { altKey: true });
    await tick();
    expect(onrecordingchange).toHaveBeenLastCalledWith(false);
    expect(caps()).toEqual(['Alt', 'K']);
    await fireEvent.click(getByText('Save'));
    await tick();
    expect(save).toHaveBeenCalledWith('Alt+KeyK');
    expect(getByText('Shortcut updated successfully!')).toBeTruthy();
    expect(container.querySelector('.caps')!.getAttribute('data-shortcut')).toBe('Alt+KeyK');
  });

  it('explains Reset with the formatted default', async () => {
    vi.useFakeTimers();
    try {
      const { getByText } = render(ShortcutRecorder, { mac: true });
      await fireEvent.pointerEnter(getByText('Reset'));
      vi.advanceTimersByTime(300);
      expect(document.querySelector('.modern-tooltip')!.textContent).toBe('Reset to ⌘⇧B');
    } finally {
      vi.useRealTimers();
    }
  });
});
