// The settings tour: each step's target, texts, placement and the tab it needs.
import type { SettingsTab } from './types';

export interface SettingsTourStep {
  selector?: string;
  title: string;
  description: string;
  placement: 'center' | 'below' | 'above';
  tab: SettingsTab | null;
}

export const SETTINGS_TOUR: readonly SettingsTourStep[] = [
  {
    title: 'Welcome to Settings',
    description:
      'This tour covers Settings only: Spaces, Universal Paste, shortcuts and appearance. Each feature is highlighted one by one.',
    placement: 'center',
    tab: null,
  },
  {
    selector: '[data-tour="settings-tabs"]',
    title: 'Sections',
    description: 'Jump between General, Spaces, and Shortcuts. We’ll visit each area next.',
    placement: 'below',
    tab: 'General',
  },
  {
    selector: '[data-tour="settings-appearance"]',
    title: 'Appearance',
    description: 'Choose light or dark for Quorvel.',
    placement: 'below',
    tab: 'General',
  },
  {
    selector: '[data-tour="settings-universal-paste"]',
    title: 'Universal Paste',
    description:
      'Turn this on to paste copied items one by one in the order you copied them — a fast queue for multi-step pasting.',
    placement: 'below',
    tab: 'General',
  },
  {
    selector: '[data-tour="settings-spaces"]',
    title: 'Spaces',
    description:
      'Rename spaces, change colors, hide built-ins, or create custom spaces. Changes show up on your dashboard strip.',
    placement: 'below',
    tab: 'Spaces',
  },
  {
    selector: '[data-tour="settings-shortcut"]',
    title: 'Global shortcuts',
    description:
      'Set the shortcut that opens Quorvel from anywhere. You can also change the Universal Paste Queue shortcut below.',
    placement: 'below',
    tab: 'Shortcuts',
  },
  {
    title: 'Settings tour complete',
    description: 'You’re set. Replay the dashboard or settings tour anytime from this Onboarding section.',
    placement: 'center',
    tab: 'General',
  },
];

export const TOUR_START_DELAY_MS = 500;
