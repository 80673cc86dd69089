// Where a clip picture comes from: the list text itself when it holds the picture, else the
// program's own address for the clip's picture (the whole image, or a copy at card or row size).
import { storable } from './clipContentCache';

export type PictureSize = 'full' | 'card' | 'row';

/** The address of a stored clip's picture; null for an id no clip can have. */
export function clipPictureUrl(id: number, size: PictureSize = 'full'): string | null {
  if (!Number.isSafeInteger(id) || id <= 0) return null;
  return size === 'full' ? `/clip-image/${id}` : `/clip-image/${id}/${size}`;
}

/** The source to show: the given content text, or the clip's picture address. */
export function pictureSource(id: number, text: string | null | undefined, size: PictureSize): string | null {
  if (storable(text)) return text;
  return clipPictureUrl(id, size);
}
