// What the user does to cards, spaces and timers on the dashboard. Optimistic: the page
// changes at once, the command follows, a failure rolls back (or reloads).
import {
  clearAllClips,
  copyClipContent,
  deleteClip,
  downloadImage,
  revealFile,
  setClipTimer,
  togglePin,
  toggleSave,
  updateClipCategory,
} from '../../lib/commands';
import { copyClip, forgetContent, getClipContent } from '../../lib/clipContentCache';
import { wholeText } from '../../lib/clipRows';
import { downloadFileName, isExpired, reorderAfterDrop, manualOrder } from '../../lib/clipList';
import { newCustomSpaceId, nextSpaceLabel, randomPaletteColor } from '../../lib/board';
import { dialStartMinutes, pausedNativeSecs, remainingSecs } from '../../lib/timers';
import { KEYS, writeJson } from '../../lib/storage';
import type { DashboardState, ClipItem } from './state.svelte';

export interface DownloadStatus {
  run: number;
  filename: string;
  thumb: string;
  from: DOMRect | null;
  phase: 'saving' | 'done' | 'error';
  path: string;
}

const nowSecs = () => Math.floor(Date.now() / 1000);

export class DashboardActions {
  downloading = $state.raw<Set<number>>(new Set());
  download = $state.raw<DownloadStatus | null>(null);
  clearOpen = $state(false);
  clearError = $state('');
  private runs = 0;
  private copiedTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly s: DashboardState) {}

  // Copy ---------------------------------------------------------------------------------------

  async copy(clip: ClipItem): Promise<void> {
    const s = this.s;
    s.copied = String(clip.id);
    if (this.copiedTimer) clearTimeout(this.copiedTimer);
    this.copiedTimer = null;
    try {
      await copyClip(clip.id, wholeText(clip));
      const mark = String(clip.id);
      this.copiedTimer = setTimeout(() => {
        if (s.copied === mark) s.copied = null;
      }, 900);
    } catch (error) {
      console.error('Failed to copy:', error);
      s.copied = null;
    }
  }

  async copyFormat(clip: ClipItem, format: 'HEX' | 'RGB' | 'HSL', text: string): Promise<void> {
    const mark = `${clip.id}:${format}`;
    try {
      await copyClipContent(text);
      this.s.copied = mark;
      setTimeout(() => {
        if (this.s.copied === mark) this.s.copied = null;
      }, 1300);
    } catch (error) {
      console.error('Failed to copy format text:', error);
    }
  }

  // Save, pin, move -------------------------------------------------------------------------

  private async flip(id: number, field: 'saved' | 'pinned'): Promise<void> {
    const s = this.s;
    const clip = s.find(id);
    if (!clip) return;
    const before = clip[field];
    s.reload.suppress(1200);
    s.patch(id, { [field]: !before });
    try {
      await (field === 'saved' ? toggleSave(id) : togglePin(id));
      s.reload.suppress(400);
    } catch (error) {
      s.patch(id, { [field]: before });
      console.error(field === 'saved' ? 'Failed to toggle save:' : 'Failed to toggle pin:', error);
    }
  }

  toggleSaved(id: number): Promise<void> {
    return this.flip(id, 'saved');
  }

  togglePinned(id: number): Promise<void> {
    return this.flip(id, 'pinned');
  }

  async moveToSpace(id: number, target: string): Promise<void> {
    const s = this.s;
    const clip = s.find(id);
    if (!clip) return;
    if (target === 'saved' || target === 'pinned') {
      s.movePickerId = null;
      s.menuId = null;
      const field = target === 'saved' ? 'saved' : 'pinned';
      if (!clip[field]) await this.flip(id, field);
      return;
    }
    if (clip.category === target) {
      s.movePickerId = null;
      return;
    }
    s.movePickerId = null;
    s.menuId = null;
    const before = clip.category;
    s.reload.suppress(1200);
    s.patch(id, { category: target });
    try {
      await updateClipCategory(id, target);
      s.reload.suppress(400);
    } catch (error) {
      s.patch(id, { category: before });
      console.error('Failed to update clip category:', error);
    }
  }

  /** A new custom space with a random colour; answers its id. */
  addCustomSpace(label: string): string {
    const s = this.s;
    const id = newCustomSpaceId(Date.now(), s.spaces.custom);
    const dot = randomPaletteColor();
    s.writeSpaces({
      custom: [...s.spaces.custom, { id, label, dot }],
      labels: { ...s.spaces.labels, [id]: label },
      colors: { ...s.spaces.colors, [id]: dot },
    });
    s.broadcastCategories();
    return id;
  }

  async createAndMove(id: number, name: string): Promise<boolean> {
    const label = name.trim();
    if (!label) return false;
    const space = this.addCustomSpace(label);
    await this.moveToSpace(id, space);
    return true;
  }

  setSticker(id: number, sticker: string): void {
    this.s.setMapEntry(KEYS.customClipStickers, id, sticker === 'none' ? null : sticker);
    this.s.stickerPickerId = null;
  }

  rename(id: number, text: string): void {
    const t = text.trim().slice(0, 20);
    this.s.setMapEntry(KEYS.customClipTitles, id, t || null);
    this.s.renamingId = null;
  }

  // Download -----------------------------------------------------------------------------------

  async downloadImage(clip: ClipItem, picture: HTMLImageElement | null): Promise<void> {
    const s = this.s;
    if (!s.isImage(clip) || this.downloading.has(clip.id)) return;
    this.downloading = new Set([...this.downloading, clip.id]);
    const run = ++this.runs;
    const filename = downloadFileName(s.title(clip), clip.id);
    this.download = {
      run,
      filename,
      thumb: picture?.currentSrc || picture?.src || '',
      from: picture ? picture.getBoundingClientRect() : null,
      phase: 'saving',
      path: '',
    };
    const settle = (phase: 'done' | 'error', path = '') => {
      if (this.download?.run === run) this.download = { ...this.download, phase, path };
    };
    try {
      const content = await getClipContent(clip.id, clip.text);
      const path = await downloadImage(content, filename);
      settle('done', path);
    } catch (error) {
      console.error('Failed to download image:', error);
      settle('error');
    } finally {
      const next = new Set(this.downloading);
      next.delete(clip.id);
      this.downloading = next;
    }
  }

  async reveal(path: string): Promise<void> {
    try {
      await revealFile(path);
    } catch (error) {
      console.error('Failed to reveal file:', error);
    }
  }

  // Delete and clear ---------------------------------------------------------------------------

  /** Forgets a clip's page state: content, stickers, backup, title and paused entry. */
  private forget(id: number): void {
    const s = this.s;
    forgetContent(id);
    const key = String(id);
    if (key in s.stickers) s.setMapEntry(KEYS.customClipStickers, id, null);
    if (key in s.stickerBackup) s.setMapEntry(KEYS.timerStickerBackup, id, null);
    if (key in s.titles) s.setMapEntry(KEYS.customClipTitles, id, null);
    if (key in s.paused) s.setPaused(id, null);
    if (s.expandedTimer === id) s.expandedTimer = null;
  }

  async deleteClip(id: number): Promise<void> {
    const s = this.s;
    s.menuId = null;
    s.reload.suppress(800);
    s.remove(new Set([id]));
    this.forget(id);
    try {
      await deleteClip(id);
    } catch (error) {
      console.error('Failed to delete clip:', error);
      s.scheduleBoardReload(60);
    }
  }

  async clearHistory(): Promise<void> {
    const s = this.s;
    try {
      await clearAllClips();
    } catch (error) {
      console.error('Failed to clear clips:', error);
      this.clearError = "Couldn't clear the history. Try again.";
      return;
    }
    this.clearOpen = false;
    this.clearError = '';
    s.clearClipKeys();
    await s.loadBoard();
  }

  // Drag reorder ---------------------------------------------------------------------------------

  /** Stores the order after dropping `dragged` before (or after) `target`; true when it changed. */
  dropCard(dragged: number, target: number, after: boolean): boolean {
    const s = this.s;
    const sequence = manualOrder(
      s.list.map((c) => c.id),
      s.priority,
    );
    const next = reorderAfterDrop(sequence, dragged, target, after);
    if (!next) return false;
    s.priority = next;
    writeJson(KEYS.clipPriorityOrder, next);
    return true;
  }

  // Timers ---------------------------------------------------------------------------------------

  remaining(clip: ClipItem): number {
    return remainingSecs(clip.expiresAt, this.s.pausedOf(clip.id), nowSecs());
  }

  openDial(clip: ClipItem): void {
    const s = this.s;
    s.dialValue = dialStartMinutes(this.remaining(clip));
    s.dialId = clip.id;
    s.menuId = null;
  }

  private async sendTimer(id: number, durationSecs: number | null): Promise<boolean> {
    try {
      await setClipTimer(id, durationSecs);
      return true;
    } catch (error) {
      console.error('Failed to set timer:', error);
      this.s.scheduleBoardReload();
      return false;
    }
  }

  private setStickerAside(id: number): void {
    const s = this.s;
    const key = String(id);
    if (!(key in s.stickerBackup)) s.setMapEntry(KEYS.timerStickerBackup, id, s.stickers[key] ?? 'none');
    if (key in s.stickers) s.setMapEntry(KEYS.customClipStickers, id, null);
  }

  private restoreSticker(id: number): void {
    const s = this.s;
    const backup = s.stickerBackup[String(id)];
    if (backup === undefined) return;
    s.setMapEntry(KEYS.timerStickerBackup, id, null);
    if (backup !== 'none') s.setMapEntry(KEYS.customClipStickers, id, backup);
  }

  async setTimer(id: number, minutes: number): Promise<void> {
    const s = this.s;
    const secs = minutes * 60;
    if (s.pausedOf(id) !== undefined) s.setPaused(id, null);
    if (s.expandedTimer === id) s.expandedTimer = null;
    s.reload.suppress(800);
    s.patch(id, { expiresAt: secs === 0 ? null : nowSecs() + secs });
    if (secs === 0) {
      if (!(await this.sendTimer(id, null))) return;
      this.restoreSticker(id);
    } else {
      if (!(await this.sendTimer(id, secs))) return;
      this.setStickerAside(id);
      if (s.menuId === id) s.menuId = null;
      if (s.copied === String(id)) s.copied = null;
      if (s.renamingId === id) s.renamingId = null;
    }
    s.dialId = null;
  }

  async endTimer(id: number): Promise<void> {
    const s = this.s;
    if (s.pausedOf(id) !== undefined) s.setPaused(id, null);
    if (s.expandedTimer === id) s.expandedTimer = null;
    s.reload.suppress(800);
    s.patch(id, { expiresAt: null });
    await this.sendTimer(id, null);
    this.restoreSticker(id);
    s.dialId = null;
  }

  async pauseTimer(clip: ClipItem): Promise<void> {
    const s = this.s;
    const r = this.remaining(clip);
    if (r <= 0) return;
    s.setPaused(clip.id, r);
    s.reload.suppress(800);
    if (!(await this.sendTimer(clip.id, pausedNativeSecs(r)))) s.setPaused(clip.id, null);
  }

  async resumeTimer(id: number): Promise<void> {
    const s = this.s;
    const a = s.pausedOf(id);
    s.setPaused(id, null);
    if (a === undefined || a <= 0) return;
    s.reload.suppress(800);
    s.patch(id, { expiresAt: nowSecs() + a });
    await this.sendTimer(id, a);
  }

  /** The 1 s expiry sweep: expired, unpaused clips leave the board and are deleted. */
  sweep(): void {
    const s = this.s;
    const now = nowSecs();
    const expired = s.list.filter((c) => isExpired(c, now) && s.pausedOf(c.id) === undefined);
    if (expired.length === 0) return;
    const ids = new Set(expired.map((c) => c.id));
    s.remove(ids);
    for (const id of ids) this.forget(id);
    s.reload.suppress(600);
    s.sweeping += 1;
    void Promise.allSettled([...ids].map((id) => deleteClip(id))).then(() => {
      s.sweeping -= 1;
      s.reload.released();
      s.scheduleBoardReload(60);
    });
  }
}
