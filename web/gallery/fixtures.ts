// Fixtures of the component gallery.
import {
  CLASSIC_COLORS,
  DECOR_EMOJI,
  MAGNET_COLORS,
  PAPERCLIP_COLORS,
  PUSH_PIN_COLORS,
  TAPE_VARIANTS,
} from '../lib/stickers';
import type { ShortcutTarget } from '../lib/shortcutRecorder';
import type { TourStep } from '../lib/tour';

/** Every sticker id of the tables, plus one unknown variant per family where it has a fallback. */
export const STICKERS: string[] = [
  ...Object.keys(CLASSIC_COLORS).map((v) => `classic-${v}`),
  'classic-plaid',
  ...Object.keys(DECOR_EMOJI).map((v) => `decor-${v}`),
  'paperclip-heart',
  'paperclip-star',
  ...Object.keys(PAPERCLIP_COLORS).map((v) => `paperclip-${v}`),
  'paperclip-teal',
  ...TAPE_VARIANTS.map((v) => `tape-${v}`),
  'pin-brass',
  'pin-silver',
  ...Object.keys(PUSH_PIN_COLORS).map((v) => `pin-${v}`),
  'pin-gold',
  'magnet-heart',
  'magnet-star',
  ...Object.keys(MAGNET_COLORS).map((v) => `magnet-${v}`),
  'magnet-pink',
  'hook-wood',
  'hook-metal',
  'specialty-wooden',
  'specialty-spring',
];

/** A 24 × 16 PNG: green and cream stripes. */
export const SAMPLE_PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABgAAAAQCAIAAACDRijCAAAAIUlEQVR42mPIa0mDo/9/vsMRqeIMowaNGjRq0KhBlBkEAOUxN640UIHIAAAAAElFTkSuQmCC';

/** Data that is no picture: the image fails to decode. */
export const BROKEN_IMAGE = 'data:image/png;base64,bm90IGFuIGltYWdl';

/** Saves nothing: answers the shortcut as the native side would. */
export const galleryShortcutTarget: ShortcutTarget = {
  save: async (shortcut) => shortcut,
  reset: async () => 'Control+Shift+KeyB',
  resetDefault: 'Control+Shift+KeyB',
};

export const TOUR_STEPS: TourStep[] = [
  { selector: null, title: 'Welcome to the gallery', description: 'Every shared component, one section each.', placement: 'center' },
  { selector: '[data-tour="counter"]', title: 'Clip counter', description: 'Rolling digits in a pill or inline.' },
  { selector: '[data-tour="missing"]', title: 'Never shown', description: 'An optional step without element.', optional: true },
  { selector: '[data-tour="recorder"]', title: 'Shortcut recorder', description: 'Record a key combination.', placement: 'above' },
  { selector: null, title: 'Done', description: 'That is all.', placement: 'center' },
];
