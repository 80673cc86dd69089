// The route table: the URL path alone picks the window's page.

export type WindowLabel = 'main' | 'popup' | 'control' | 'settings' | 'notch';

export const ROUTES: readonly { path: string; window: WindowLabel }[] = [
  { path: '/', window: 'main' },
  { path: '/control', window: 'control' },
  { path: '/notch', window: 'notch' },
  { path: '/popup', window: 'popup' },
  { path: '/settings', window: 'settings' },
];

/** The window whose page a path shows (exact match), or undefined for the error page. */
export function windowForPath(path: string): WindowLabel | undefined {
  return ROUTES.find((route) => route.path === path)?.window;
}
