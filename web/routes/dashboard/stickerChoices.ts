// The choices of the card's sticker picker, in the order shown, with their captions.

export interface StickerChoice {
  id: string;
  caption: string;
}

const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const family = (name: string, variants: string[], suffix: string): StickerChoice[] =>
  variants.map((v) => ({ id: `${name}-${v}`, caption: `${cap(v)}${suffix}` }));

export const STICKER_CHOICES: readonly StickerChoice[] = [
  { id: 'none', caption: 'No Clip' },
  ...family('classic', ['black', 'silver', 'gold', 'bronze', 'blue', 'purple', 'pink', 'green'], ' Clip'),
  ...family('decor', ['heart', 'star', 'cloud', 'rainbow', 'avocado', 'paw', 'flower', 'cupcake'], ''),
  ...family('tape', ['beige', 'blue', 'pink', 'yellow', 'green', 'polka', 'grid', 'floral', 'stripe'], ' Tape'),
  ...family('paperclip', ['silver', 'purple', 'pink', 'green', 'yellow', 'heart', 'star'], ' Clip'),
  ...family('pin', ['red', 'blue', 'green', 'yellow', 'black', 'brass', 'silver'], ' Pin'),
  ...family('magnet', ['red', 'blue', 'black', 'white', 'green', 'heart', 'star'], ' Magnet'),
  { id: 'hook-metal', caption: 'Adhesive Hook' },
  { id: 'hook-wood', caption: 'Wooden Peg' },
  { id: 'specialty-wooden', caption: 'Wooden' },
  { id: 'specialty-spring', caption: 'Spring' },
];
