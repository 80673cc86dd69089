// Where a clip picture comes from: the list text itself, or the content cache by id.
import { cachedContent, storable } from './clipContentCache';

/** The source to show at once, or null when the content must be fetched. */
export function immediateSource(id: number, text: string | null | undefined): string | null {
  if (storable(text)) return text;
  return cachedContent(id) ?? null;
}
