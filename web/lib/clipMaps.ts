// The per-clip maps in local storage (custom titles, stickers): the entries of clips that are
// gone are dropped after a list reload.
import { isWholeList } from './clipRows';
import { KEYS, writeJson } from './storage';

export type ClipMap = Record<string, string>;

/** Entries of `map` whose id is listed; null when nothing was dropped. */
export function prunedMap<T>(map: Record<string, T>, ids: ReadonlySet<number>): Record<string, T> | null {
  const out: Record<string, T> = {};
  let dropped = false;
  for (const [k, v] of Object.entries(map)) {
    if (ids.has(parseInt(k, 10))) out[k] = v;
    else dropped = true;
  }
  return dropped ? out : null;
}

export interface ClipMaps {
  titles: ClipMap;
  stickers: ClipMap;
}

/**
 * After a reload that listed `ids` (`length` rows): the maps without the entries of clips no
 * longer listed, each changed one written back; only the changed ones are answered. A list at
 * the cap may leave clips out, so nothing is dropped then.
 */
export function pruneClipMaps(maps: ClipMaps, ids: ReadonlySet<number>, length: number): Partial<ClipMaps> {
  if (!isWholeList(length)) return {};
  const out: Partial<ClipMaps> = {};
  const stickers = prunedMap(maps.stickers, ids);
  if (stickers) {
    writeJson(KEYS.customClipStickers, stickers);
    out.stickers = stickers;
  }
  const titles = prunedMap(maps.titles, ids);
  if (titles) {
    writeJson(KEYS.customClipTitles, titles);
    out.titles = titles;
  }
  return out;
}
