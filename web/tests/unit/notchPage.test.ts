import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePageBridge } from './fixtures/ipcMock';
import type { PageBridge } from './fixtures/pageBridge';

let bridge: PageBridge;
vi.mock('../../lib/ipc', () => import('./fixtures/ipcMock'));

import NotchPage from '../../routes/NotchPage.svelte';

const flush = async () => {
  for (let i = 0; i < 8; i++) await Promise.resolve();
  await tick();
};

beforeEach(() => {
  localStorage.clear();
  bridge = usePageBridge();
  bridge.answer('get_notch_metrics', { notchW: 200, notchH: 32, winW: 596, winH: 256, panelW: 540, panelH: 228 });
  bridge.answer('get_notch_queue', { items: [], len: 0 });
  bridge.answer('get_notch_timers', []);
  bridge.answer('get_universal_paste', false);
  bridge.answer('get_paste_queue_shortcut', 'Command+Shift+KeyV');
});
afterEach(() => cleanup());

describe('NotchPage', () => {
  it('draws nothing without metrics', async () => {
    bridge.fail('get_notch_metrics', 'no island');
    const { container } = render(NotchPage);
    await flush();
    expect(container.querySelector('.island')).toBeNull();
    expect(container.querySelector('[data-testid="notch"]')).not.toBeNull();
  });

  it('cuts the idle shape and announces a copy with its text as text', async () => {
    const { container } = render(NotchPage);
    await flush();
    const island = () => container.querySelector('.island')!;
    expect(island().getAttribute('data-mode')).toBe('idle');
    expect(container.querySelector('.shape')!.getAttribute('data-clip')).toBe('inset(0px 200px 226px 200px round 0px 0px 9px 9px)');

    bridge.fire('notch-copy', { id: 4, category: 'text', preview: '<img src=x onerror="boom()">  hi\nthere', thumb: null });
    await flush();
    expect(island().getAttribute('data-mode')).toBe('copy');
    expect(container.querySelector('.copy .preview')!.textContent).toBe('<img src=x onerror="boom()"> hi there');
    expect(container.querySelector('.copy img')).toBeNull();
    expect((island() as HTMLElement).style.getPropertyValue('--tone')).toBe('#ff6b7c');
  });

  it('opens the panel on hover, copies a card and hands the focus back, and removes its listeners', async () => {
    bridge.answer('get_notch_snapshot', {
      recents: [{ id: 9, category: 'link', preview: 'https://www.x.com/docs/', pinned: true, position: 1 }],
      total: 1, today: 1, universalPaste: false, paused: true,
    });
    const { container, unmount } = render(NotchPage);
    await flush();
    bridge.fire('notch-hover', true);
    await flush();
    expect(container.querySelector('.island')!.getAttribute('data-mode')).toBe('panel');
    const card = container.querySelector<HTMLButtonElement>('[data-hot="clip-9"]')!;
    expect(card.querySelector('.host')!.textContent).toBe('x.com');
    expect(card.querySelector('.sub')!.textContent).toBe('/docs');
    expect(container.querySelector('[data-hot="capture"] .value')!.textContent).toBe('Paused');
    expect(container.querySelector('.panel .total')!.textContent).toMatch(/ clip$/);

    await fireEvent.click(card);
    await flush();
    expect(bridge.calls.map((c) => c.cmd).slice(-2)).toEqual(['notch_copy_clip', 'notch_restore_focus']);
    expect(card.querySelector('.mark')!.textContent).toBe('Copied');

    await fireEvent.click(container.querySelector('[data-hot="settings"]')!);
    expect(bridge.called('notch_open')).toEqual([{ target: 'settings' }]);

    bridge.fire('notch-hover', false);
    await flush();
    expect(container.querySelector('.island')!.getAttribute('data-mode')).toBe('retract');
    unmount();
    expect(bridge.listenerCount()).toBe(0);
  });
});
