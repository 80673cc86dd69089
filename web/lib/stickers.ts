// Sticker ids ("family-variant") and what each one draws.

export type StickerFamily = 'classic' | 'decor' | 'paperclip' | 'tape' | 'pin' | 'magnet' | 'hook' | 'specialty';

export type StickerDrawing =
  | { family: 'classic'; front: string }
  | { family: 'decor'; front: string; emoji: string }
  | { family: 'paperclip'; shape: 'heart' | 'star' | 'standard'; stroke: string }
  | { family: 'tape'; variant: string; text: string }
  | { family: 'pin'; kind: 'thumbtack'; metal: 'brass' | 'silver' }
  | { family: 'pin'; kind: 'push'; color: string }
  | { family: 'magnet'; shape: 'heart' | 'star' | 'round'; color: string }
  | { family: 'hook'; kind: 'wood' | 'metal' }
  | { family: 'specialty'; kind: 'wooden' | 'spring'; grip: string };

export const CLASSIC_COLORS: Record<string, string> = {
  black: '#252526',
  silver: '#b8c0c8',
  gold: '#d4af37',
  bronze: '#a87c53',
  blue: '#4a90e2',
  purple: '#9b51e0',
  pink: '#ff69b4',
  green: '#27ae60',
};
export const DECOR_FRONT = '#ff7b88';
export const DECOR_EMOJI: Record<string, string> = {
  heart: '❤️',
  star: '⭐',
  cloud: '☁️',
  rainbow: '🌈',
  avocado: '🥑',
  paw: '🐾',
  flower: '🌼',
  cupcake: '🧁',
};
export const PAPERCLIP_COLORS: Record<string, string> = {
  silver: '#b0b7bd',
  purple: '#9b51e0',
  pink: '#ff69b4',
  green: '#27ae60',
  yellow: '#f2c94c',
};
export const TAPE_VARIANTS = ['beige', 'blue', 'pink', 'yellow', 'green', 'polka', 'grid', 'floral', 'stripe'] as const;
export const PUSH_PIN_COLORS: Record<string, string> = {
  red: '#ff3b30',
  blue: '#007aff',
  green: '#34c759',
  yellow: '#ffcc00',
  black: '#1c1c1e',
};
export const MAGNET_COLORS: Record<string, string> = {
  red: '#ff3b30',
  blue: '#007aff',
  black: '#1c1c1e',
  white: '#f2f2f7',
  green: '#34c759',
};
export const SPRING_GRIP = '#ff385c';

const FAMILIES: readonly StickerFamily[] = ['classic', 'decor', 'paperclip', 'tape', 'pin', 'magnet', 'hook', 'specialty'];

const own = (table: Record<string, string>, key: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

/** The family and variant of an id: the text before the first "-" and the rest. */
export function splitSticker(id: string | null | undefined): { family: StickerFamily; variant: string } | null {
  if (!id || id === 'none') return null;
  const dash = id.indexOf('-');
  const family = (dash < 0 ? id : id.slice(0, dash)) as StickerFamily;
  if (!FAMILIES.includes(family)) return null;
  return { family, variant: dash < 0 ? '' : id.slice(dash + 1) };
}

/** What a sticker id draws, or null for "none" and unknown families. */
export function stickerDrawing(id: string | null | undefined): StickerDrawing | null {
  const parts = splitSticker(id);
  if (!parts) return null;
  const { family, variant } = parts;
  switch (family) {
    case 'classic':
      return { family, front: own(CLASSIC_COLORS, variant) ?? '#333' };
    case 'decor':
      return { family, front: DECOR_FRONT, emoji: own(DECOR_EMOJI, variant) ?? '' };
    case 'paperclip':
      if (variant === 'heart') return { family, shape: 'heart', stroke: '#ff69b4' };
      if (variant === 'star') return { family, shape: 'star', stroke: '#f2c94c' };
      return { family, shape: 'standard', stroke: own(PAPERCLIP_COLORS, variant) ?? PAPERCLIP_COLORS.silver };
    case 'tape':
      return { family, variant, text: variant === 'floral' ? '🌸🌼🌸🌼' : '' };
    case 'pin':
      if (variant === 'brass' || variant === 'silver') return { family, kind: 'thumbtack', metal: variant };
      return { family, kind: 'push', color: own(PUSH_PIN_COLORS, variant) ?? PUSH_PIN_COLORS.red };
    case 'magnet':
      if (variant === 'heart') return { family, shape: 'heart', color: '#ff3b30' };
      if (variant === 'star') return { family, shape: 'star', color: '#ffcc00' };
      return { family, shape: 'round', color: own(MAGNET_COLORS, variant) ?? MAGNET_COLORS.blue };
    case 'hook':
      return { family, kind: variant === 'wood' ? 'wood' : 'metal' };
    case 'specialty':
      return { family, kind: variant === 'wooden' ? 'wooden' : 'spring', grip: SPRING_GRIP };
  }
}
