import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../lib/ipc', () => ({ invoke: vi.fn(), listen: vi.fn(), emit: vi.fn() }));
const { default: UpdateDialog } = await import('../../components/UpdateDialog.svelte');

beforeEach(() => vi.useFakeTimers({ toFake: ['requestAnimationFrame'] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const props = (over: Record<string, unknown> = {}) => ({
  version: '2.3.0',
  readVersion: async () => '2.2.0',
  onUpdate: vi.fn(),
  onWhatsNew: vi.fn(),
  onDismiss: vi.fn(),
  ...over,
});

describe('UpdateDialog', () => {
  it('shows itself on the next frame with the focus on Update now', async () => {
    const { getByRole, getByText, container } = render(UpdateDialog, props({ notes: '<b>Bold</b> notes' }));
    const dialog = getByRole('dialog');
    expect(dialog.classList.contains('is-shown')).toBe(false);
    vi.advanceTimersToNextFrame();
    await tick();
    expect(dialog.classList.contains('is-shown')).toBe(true);
    expect(document.activeElement!.textContent!.trim()).toBe('Update now');
    expect(getByText('Quorvel 2.3.0 is ready').id).toBe(dialog.getAttribute('aria-labelledby'));
    expect(getByText('Software update')).toBeTruthy();
    expect(container.querySelector('.subtitle')!.textContent).toMatch(/^You have 2\.2\.0\. /);
    // Notes are text, never markup.
    expect(container.querySelector('.lead')!.textContent).toBe('<b>Bold</b> notes');
    expect(container.querySelector('.lead b')).toBeNull();
    expect(container.querySelectorAll('.list li')).toHaveLength(5);
  });

  it('leaves the running version out until it is read', () => {
    const { container } = render(UpdateDialog, props({ readVersion: () => new Promise(() => {}) }));
    expect(container.querySelector('.subtitle')!.textContent!.trim().startsWith('You have')).toBe(false);
  });

  it('calls its callbacks; Escape and the scrim dismiss', async () => {
    const p = props();
    const { getByText, getByRole, container } = render(UpdateDialog, p);
    await fireEvent.click(getByText('Update now'));
    await fireEvent.click(getByText("What's new"));
    await fireEvent.click(getByText('Later'));
    await fireEvent.keyDown(getByRole('dialog'), { key: 'Escape' });
    await fireEvent.click(container.querySelector('.update-scrim')!);
    await fireEvent.click(getByRole('dialog'));
    expect(p.onUpdate).toHaveBeenCalledTimes(1);
    expect(p.onWhatsNew).toHaveBeenCalledTimes(1);
    expect(p.onDismiss).toHaveBeenCalledTimes(3);
  });

  it('offers no Later without onDismiss', () => {
    const { queryByText } = render(UpdateDialog, props({ onDismiss: undefined }));
    expect(queryByText('Later')).toBeNull();
  });

  it('locks everything while updating and shows the error', async () => {
    const p = props({ updating: true, error: 'Could not open the download site' });
    const { getByText, getByRole, container } = render(UpdateDialog, p);
    const primary = getByText('Starting download…') as HTMLButtonElement;
    expect(primary.disabled).toBe(true);
    expect(container.querySelector('.stripe')).not.toBeNull();
    expect((getByText("What's new") as HTMLButtonElement).disabled).toBe(true);
    expect((getByText('Later') as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.keyDown(getByRole('dialog'), { key: 'Escape' });
    await fireEvent.click(container.querySelector('.update-scrim')!);
    expect(p.onDismiss).not.toHaveBeenCalled();
    expect(getByRole('alert').textContent).toBe('Could not open the download site');
  });
});
