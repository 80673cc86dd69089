// The dashboard's guided tour.

import type { TourStep } from '../../lib/tour';

export function tourSteps(mac: boolean): TourStep[] {
  const keys = mac ? '⌘, (Command + Comma)' : 'Ctrl+, (Control + Comma)';
  return [
    {
      title: 'Welcome to Quorvel',
      description:
        'A quick tour of your clipboard dashboard. We’ll highlight each area one by one — take a moment with every step.',
      placement: 'center',
    },
    { selector: '[data-tour="brand"]', title: 'Quorvel', description: 'Your clipboard home. Everything you copy is organized here.', placement: 'below' },
    {
      selector: '[data-tour="search"]',
      title: 'Search',
      description: 'Type to filter your history instantly — text, links, code, colors, and more.',
      placement: 'below',
    },
    {
      selector: '[data-tour="spaces-strip"]',
      title: 'Spaces',
      description: 'Filter by space like Text, Links, Code, Images, and Colors. Drag tabs to reorder. Tap Add to create your own.',
      placement: 'below',
    },
    {
      selector: '[data-tour="cards"]',
      title: 'Clipboard history',
      description: 'Every capture lands here as a card. Open a card to pin, save, rename, add stickers, or set an auto-expire timer.',
      placement: 'above',
    },
    { selector: '[data-tour="theme-toggle"]', title: 'Appearance', description: 'Switch between light and dark themes anytime.', placement: 'below' },
    {
      selector: '[data-tour="clear-history"]',
      title: 'Clear history',
      description: 'Wipe the visible clipboard history when you want a clean slate.',
      placement: 'below',
    },
    {
      title: 'You’re ready',
      description: `Open Settings anytime: click the Quorvel tray icon → Control → Settings, or press ${keys}. That’s where you’ll find Spaces, Universal Paste, shortcuts, and more.`,
      placement: 'center',
    },
  ];
}
