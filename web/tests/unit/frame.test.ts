import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ROUTES, windowForPath } from '../../lib/routes';
import { PAGES } from '../../routes/pages';
import { asSettingsChange } from '../../lib/settingsBus';
import ErrorPage from '../../routes/ErrorPage.svelte';
import RootLayout from '../../routes/RootLayout.svelte';
import Heading from './fixtures/Heading.svelte';
import Throws from './fixtures/Throws.svelte';

afterEach(() => cleanup());

describe('routes', () => {
  it.each([
    ['/', 'main'],
    ['/popup', 'popup'],
    ['/control', 'control'],
    ['/settings', 'settings'],
    ['/notch', 'notch'],
  ])('%s belongs to window %s', (path, window) => {
    expect(windowForPath(path)).toBe(window);
  });

  it.each(['/popup/', '/Popup', '/index.html', '/settings/x', ''])('%j has no route', (path) => {
    expect(windowForPath(path)).toBeUndefined();
  });

  // The real pages are large modules: their first transform takes seconds on a busy machine.
  it('loads a page module for every route', { timeout: 60_000 }, async () => {
    for (const route of ROUTES) expect(typeof (await PAGES[route.window]()).default).toBe('function');
  });
});

describe('RootLayout', () => {
  const contextMenu = () => {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event;
  };

  it('renders the page and blocks the context menu until unmounted', () => {
    const { getByRole, unmount } = render(RootLayout, { page: Heading });
    expect(getByRole('heading').textContent).toBe('A page');
    const inner = vi.fn();
    document.body.addEventListener('contextmenu', inner);
    expect(contextMenu().defaultPrevented).toBe(true);
    expect(inner).not.toHaveBeenCalled();
    unmount();
    expect(contextMenu().defaultPrevented).toBe(false);
    expect(inner).toHaveBeenCalledTimes(1);
    document.body.removeEventListener('contextmenu', inner);
  });

  it('shows the error page with its status and message', () => {
    const { container } = render(RootLayout, { props: { page: ErrorPage, props: { status: 404, message: 'Not Found' } } });
    expect(container.querySelector('h1')?.textContent).toBe('404');
    expect(container.querySelector('p')?.textContent).toBe('Not Found');
    expect(container.children).toHaveLength(2);
  });

  it('writes a render error to the console and shows the error page', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = render(RootLayout, { page: Throws });
    expect(container.querySelector('h1')?.textContent).toBe('500');
    expect(error).toHaveBeenCalledWith(expect.any(TypeError));
    error.mockRestore();
  });
});

describe('settings-changed payloads', () => {
  it.each([
    [{ kind: 'theme', theme: 'dark' }, { kind: 'theme', theme: 'dark' }],
    [{ kind: 'theme', theme: 'sepia' }, null],
    [{ kind: 'universal-paste', enabled: true, extra: 1 }, { kind: 'universal-paste', enabled: true }],
    [{ kind: 'universal-paste', enabled: 'yes' }, null],
    [{ kind: 'disabled', disabled: false }, { kind: 'disabled', disabled: false }],
    [{ kind: 'shortcut', shortcut: 'Alt+KeyQ' }, { kind: 'shortcut', shortcut: 'Alt+KeyQ' }],
    [{ kind: 'paste-queue-shortcut' }, null],
    [{ kind: 'replay-tour' }, { kind: 'replay-tour' }],
    [{ kind: 'clips-cleared' }, { kind: 'clips-cleared' }],
    [{ kind: 'unknown' }, null],
    ['theme', null],
    [null, null],
  ])('%j', (payload, change) => {
    expect(asSettingsChange(payload)).toEqual(change);
  });
});
