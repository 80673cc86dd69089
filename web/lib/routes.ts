// The route table: the URL path alone picks the page and the window it belongs to.
import type { Component } from 'svelte';

export type WindowLabel = 'main' | 'popup' | 'control' | 'settings' | 'notch';

export interface Route {
  path: string;
  window: WindowLabel;
  load: () => Promise<{ default: Component }>;
}

export const ROUTES: readonly Route[] = [
  { path: '/', window: 'main', load: () => import('../routes/DashboardPage.svelte') },
  { path: '/control', window: 'control', load: () => import('../routes/ControlPage.svelte') },
  { path: '/notch', window: 'notch', load: () => import('../routes/NotchPage.svelte') },
  { path: '/popup', window: 'popup', load: () => import('../routes/PopupPage.svelte') },
  { path: '/settings', window: 'settings', load: () => import('../routes/SettingsPage.svelte') },
];

/** Exact path match; anything else has no route. */
export function routeFor(path: string): Route | undefined {
  return ROUTES.find((route) => route.path === path);
}
