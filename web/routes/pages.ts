// The page of each window, loaded on demand so a window only loads its own page.
import type { Component } from 'svelte';
import type { WindowLabel } from '../lib/routes';

export const PAGES: Record<WindowLabel, () => Promise<{ default: Component }>> = {
  main: () => import('./DashboardPage.svelte'),
  control: () => import('./ControlPage.svelte'),
  notch: () => import('./NotchPage.svelte'),
  popup: () => import('./PopupPage.svelte'),
  settings: () => import('./SettingsPage.svelte'),
};
