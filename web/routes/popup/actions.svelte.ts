// What the user does in the popup besides opening and closing it: filters and search, the row
// actions, rename, the drop of a dragged row, the queue, clearing the history and the expiry
// sweep. Optimistic: the page changes at once, the command follows, a failure rolls back.
import { tick } from 'svelte';
import { cardDragGhost } from '../../lib/cardDragGhost';
import { forgetContent, getClipContent } from '../../lib/clipContentCache';
import { downloadFileName, isExpired, manualOrder, reorderAfterDrop } from '../../lib/clipList';
import { clearAllClips, clearQueue, copyClipContent, deleteClip, downloadImage, revealFile, togglePin, toggleSave } from '../../lib/commands';
import type { DownloadStatus } from '../../lib/downloadWell';
import { invoke } from '../../lib/ipc';
import { PAGE_SIZE, createPressGuard, type PopupClip } from '../../lib/popupList';
import { toggleUniversalPaste } from '../../lib/queueToggle';
import { broadcastSettingsChange } from '../../lib/settingsBus';
import { KEYS, removeKey, writeJson, type StorageKey } from '../../lib/storage';
import type { DownloadState, RowAction } from './PopupRow.svelte';
import { startRowDrag, type RowDrag } from './rowDrag';
import type { PopupState } from './state.svelte';

const SHOW_MORE = 60;

export class PopupActions {
  clearOpen = $state(false);
  downloads = $state.raw<Record<number, DownloadState>>({});
  download = $state.raw<DownloadStatus | null>(null);
  colorDone = $state.raw<{ id: number; button: string } | null>(null);
  private downloadRun = 0;
  private readonly pressGuard = createPressGuard(180);
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private drag: RowDrag | null = null;
  private dropTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly s: PopupState,
    private readonly focusSearch: () => void,
    /** A copy or a close runs. */
    private readonly busy: () => boolean,
  ) {}

  private later(ms: number, fn: () => void) {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
    return t;
  }

  dispose() {
    if (this.dropTimer !== null) clearTimeout(this.dropTimer);
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.drag?.cancel();
  }

  // Paging, filter and search.
  showMore() {
    const s = this.s;
    const drawn = s.drawnIds();
    s.pageSize += SHOW_MORE;
    s.stageRows(drawn);
  }

  setFilter(id: string) {
    const s = this.s;
    const drawn = s.drawnIds();
    s.filter = id;
    s.selection = 0;
    s.pageSize = PAGE_SIZE;
    this.closeSheet();
    s.stageRows(drawn);
  }
  // The sheet's chip (or the dock button) that had the focus goes away or stays behind: typing
  // goes back to the search field.
  closeSheet() {
    this.s.sheetOpen = false;
    this.focusSearch();
  }
  toggleFilter(id: 'saved' | 'pinned') {
    this.setFilter(this.s.filter === id ? 'all' : id);
  }
  setSearch(text: string) {
    const s = this.s;
    const drawn = s.drawnIds();
    s.search = text;
    s.pageSize = PAGE_SIZE;
    // The selection stays where it was, but on a row that is still listed.
    s.selection = Math.min(s.selection, Math.max(0, s.visible.length - 1));
    s.stageRows(drawn);
  }

  // Row actions.
  private replaceClip(id: number, change: Partial<PopupClip>) {
    this.s.list = this.s.list.map((c) => (c.id === id ? { ...c, ...change } : c));
  }
  private async followSelection(id: number) {
    await tick();
    const at = this.s.visible.findIndex((c) => c.id === id);
    if (at >= 0) this.s.selection = at;
  }

  onAction(action: RowAction, clip: PopupClip, row: HTMLElement) {
    if (!this.pressGuard(action, clip.id)) return;
    if (action === 'pin') void this.togglePin(clip);
    else if (action === 'save') void this.toggleSave(clip);
    else if (action === 'delete') void this.deleteClip(clip);
    else void this.downloadImage(clip, row);
  }

  async togglePin(clip: PopupClip) {
    const s = this.s;
    s.reloads.suppress(1800);
    const was = s.list.find((c) => c.id === clip.id)?.pinned ?? clip.pinned;
    this.replaceClip(clip.id, { pinned: !was });
    void this.followSelection(clip.id);
    try {
      await togglePin(clip.id);
    } catch (error) {
      this.replaceClip(clip.id, { pinned: was });
      void this.followSelection(clip.id);
      console.error('Failed to toggle pin:', error);
    }
    s.reloads.suppress(500);
  }

  async toggleSave(clip: PopupClip) {
    const s = this.s;
    s.savesInFlight += 1;
    s.rowAnimations = false;
    s.reloads.suppress(2000);
    const was = s.list.find((c) => c.id === clip.id)?.saved ?? clip.saved;
    this.replaceClip(clip.id, { saved: !was });
    try {
      await toggleSave(clip.id);
    } catch (error) {
      this.replaceClip(clip.id, { saved: was });
      console.error('Failed to toggle save:', error);
    }
    s.savesInFlight = Math.max(0, s.savesInFlight - 1);
    s.reloads.suppress(s.savesInFlight > 0 ? 2000 : 600);
    this.later(280, () => {
      if (s.savesInFlight === 0 && s.shown) s.rowAnimations = true;
    });
    if (s.savesInFlight === 0) s.reloads.released();
  }

  private dropEntry(map: Record<string, string>, id: number, key: StorageKey): Record<string, string> {
    if (!(String(id) in map)) return map;
    const next = { ...map };
    delete next[String(id)];
    writeJson(key, next);
    return next;
  }

  async deleteClip(clip: PopupClip) {
    const s = this.s;
    forgetContent(clip.id);
    s.reloads.suppress(800);
    s.list = s.list.filter((c) => c.id !== clip.id);
    s.selection = Math.min(s.selection, Math.max(0, s.visible.length - 1));
    s.stickers = this.dropEntry(s.stickers, clip.id, KEYS.customClipStickers);
    s.stickerBackup = this.dropEntry(s.stickerBackup, clip.id, KEYS.timerStickerBackup);
    s.titles = this.dropEntry(s.titles, clip.id, KEYS.customClipTitles);
    try {
      await deleteClip(clip.id);
    } catch (error) {
      console.error('Failed to delete clip:', error);
      s.reloads.clearSuppression();
      s.reloads.run();
    }
  }

  async downloadImage(clip: PopupClip, row: HTMLElement) {
    if (this.downloads[clip.id] === 'running') return;
    this.downloads = { ...this.downloads, [clip.id]: 'running' };
    const picture = row.querySelector<HTMLImageElement>('img.lazy-clip-image');
    const run = ++this.downloadRun;
    const filename = downloadFileName(this.s.titleOf(clip), clip.id);
    this.download = {
      run,
      filename,
      thumb: picture?.currentSrc || picture?.src || '',
      from: rectOf(picture ?? row),
      phase: 'saving',
      path: '',
    };
    try {
      const content = await getClipContent(clip.id, clip.text);
      const path = await downloadImage(content, filename);
      if (this.download?.run === run) this.download = { ...this.download, phase: 'done', path };
      this.downloads = { ...this.downloads, [clip.id]: 'done' };
      this.later(1500, () => {
        if (this.downloads[clip.id] === 'done') this.downloads = { ...this.downloads, [clip.id]: 'idle' };
      });
    } catch (error) {
      if (this.download?.run === run) this.download = { ...this.download, phase: 'error' };
      this.downloads = { ...this.downloads, [clip.id]: 'idle' };
      console.error('Failed to download image:', error);
    }
  }

  async reveal(path: string) {
    try {
      await revealFile(path);
    } catch (error) {
      console.error('Failed to reveal file:', error);
    }
  }

  async colorCopy(clip: PopupClip, text: string, button: string) {
    try {
      await copyClipContent(text);
      const mark = { id: clip.id, button };
      this.colorDone = mark;
      this.later(1300, () => {
        if (this.colorDone === mark) this.colorDone = null;
      });
    } catch (error) {
      console.error('Failed to copy format text:', error);
    }
  }

  renameEnd(clip: PopupClip, text: string | null) {
    const s = this.s;
    if (s.renaming !== clip.id) return;
    s.renaming = null;
    if (text === null) return;
    const title = text.trim().slice(0, 20);
    const next = { ...s.titles };
    if (title) next[String(clip.id)] = title;
    else delete next[String(clip.id)];
    s.titles = next;
    writeJson(KEYS.customClipTitles, next);
  }

  // Row drag reorder.
  onRowPress(clip: PopupClip, event: PointerEvent, row: HTMLElement, listBox: HTMLElement) {
    const s = this.s;
    if (event.button !== 0 || this.busy() || this.drag) return;
    const target = event.target as HTMLElement;
    if (target.closest('button, input, a, label, .row-action-zone, .color-controls, .title')) return;
    this.drag = startRowDrag({
      event,
      row,
      listBox,
      ghost: cardDragGhost,
      rendered: () => tick(),
      started() {
        s.dragId = clip.id;
        // Row clicks are off from here until 150 ms after the drop (the release over the
        // dragged row itself would otherwise click it).
        s.suppressClicksUntil = Number.POSITIVE_INFINITY;
        document.body.classList.add('is-clip-dragging');
      },
      dropped: (targetId, after) => {
        this.dropRow(clip.id, targetId, after);
      },
      finished: () => {
        this.drag = null;
        document.body.classList.remove('is-clip-dragging');
        if (s.dragId === null) return;
        s.dragId = null;
        s.recentlyDropped = true;
        s.suppressClicksUntil = Date.now() + 150;
        if (this.dropTimer !== null) clearTimeout(this.dropTimer);
        this.dropTimer = setTimeout(() => {
          this.dropTimer = null;
          s.recentlyDropped = false;
          s.reloads.released();
        }, 3000);
      },
    });
  }

  /** A dragged row was dropped before or after the target row. */
  dropRow(draggedId: number, targetId: number | null, after: boolean) {
    const s = this.s;
    if (targetId === null) return;
    const order = manualOrder(
      s.list.map((c) => c.id),
      s.priority,
    );
    const next = reorderAfterDrop(order, draggedId, targetId, after);
    if (!next) return;
    s.movedAnimationUntil = Date.now() + 450;
    this.later(450, () => (s.movedAnimationUntil = 0));
    s.priority = next;
    writeJson(KEYS.clipPriorityOrder, next);
  }

  // Queue mode.
  async toggleQueue() {
    const s = this.s;
    const enable = !s.queueMode;
    s.queueMode = enable;
    if (!enable) s.queueItems = [];
    const out = await toggleUniversalPaste(enable, {
      invoke,
      broadcast: (enabled) => broadcastSettingsChange({ kind: 'universal-paste', enabled }),
    });
    s.queueMode = out.mode;
    if (out.items) s.queueItems = out.items;
  }
  async clearQueue() {
    try {
      await clearQueue();
      this.s.queueItems = [];
    } catch (error) {
      console.error('Failed to clear queue:', error);
    }
  }

  async clearHistory() {
    const s = this.s;
    try {
      await clearAllClips();
    } catch (error) {
      console.error('Failed to clear history:', error);
      return;
    }
    this.clearOpen = false;
    removeKey(KEYS.customClipStickers);
    removeKey(KEYS.timerStickerBackup);
    removeKey(KEYS.customClipTitles);
    s.stickers = {};
    s.stickerBackup = {};
    s.titles = {};
    s.reloads.run();
  }

  // Expiry sweep.
  sweep() {
    const s = this.s;
    const now = Math.floor(Date.now() / 1000);
    // Hidden rows need no new time: an open takes it (sessionView), and nothing redraws meanwhile.
    if (s.shown) s.nowSecs = now;
    const expired = s.list.filter((c) => isExpired(c, now));
    if (expired.length === 0) return;
    const gone = new Set(expired.map((c) => c.id));
    s.list = s.list.filter((c) => !gone.has(c.id));
    for (const id of gone) {
      forgetContent(id);
      deleteClip(id).catch(() => {});
    }
  }
}

function rectOf(el: Element) {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}
