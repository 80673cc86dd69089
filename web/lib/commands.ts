// The native commands the pages call: their names, and one typed wrapper each. Answers are
// typed as the native side sends them; pages still check what they read from them.
import { invoke } from './ipc';
import type { ClipRow } from './clipRows';

export const CMD = {
  get_clips: 'get_clips',
  get_clips_by_category: 'get_clips_by_category',
  get_clip_content: 'get_clip_content',
  get_clip_stats: 'get_clip_stats',
  toggle_pin: 'toggle_pin',
  toggle_save: 'toggle_save',
  update_clip_category: 'update_clip_category',
  set_clip_timer: 'set_clip_timer',
  delete_clip: 'delete_clip',
  clear_all_clips: 'clear_all_clips',
  get_clipboard_paused: 'get_clipboard_paused',
  set_clipboard_paused: 'set_clipboard_paused',
  get_store_status: 'get_store_status',
  download_image: 'download_image',
  reveal_file: 'reveal_file',
  copy_clip: 'copy_clip',
  copy_clip_by_id: 'copy_clip_by_id',
  show_settings_window: 'show_settings_window',
  fit_control_height: 'fit_control_height',
  get_titlebar_metrics: 'get_titlebar_metrics',
  get_shortcut: 'get_shortcut',
  update_shortcut: 'update_shortcut',
  get_paste_queue_shortcut: 'get_paste_queue_shortcut',
  update_paste_queue_shortcut: 'update_paste_queue_shortcut',
  get_universal_paste: 'get_universal_paste',
  set_universal_paste: 'set_universal_paste',
  get_queue_items: 'get_queue_items',
  clear_queue: 'clear_queue',
  get_shortcut_bindings: 'get_shortcut_bindings',
  get_notch_metrics: 'get_notch_metrics',
  get_notch_island: 'get_notch_island',
  set_notch_island: 'set_notch_island',
  notch_open: 'notch_open',
  notch_restore_focus: 'notch_restore_focus',
  get_notch_thumb: 'get_notch_thumb',
  get_notch_timers: 'get_notch_timers',
  get_notch_snapshot: 'get_notch_snapshot',
  get_notch_queue: 'get_notch_queue',
  notch_copy_clip: 'notch_copy_clip',
  get_available_update: 'get_available_update',
  check_app_update: 'check_app_update',
  install_app_update: 'install_app_update',
} as const;

export type CommandName = (typeof CMD)[keyof typeof CMD];

/** A call of one command by name, for modules that are handed their bridge. */
export type Invoke = <T = unknown>(cmd: CommandName, args?: Record<string, unknown>) => Promise<T>;

export type ClipStatsReply = [number, number];

// Clips.
export const getClips = () => invoke<ClipRow[]>(CMD.get_clips);
export const getClipContent = (id: number) => invoke<string>(CMD.get_clip_content, { id });
export const getClipStats = () => invoke<ClipStatsReply>(CMD.get_clip_stats);
export const togglePin = (id: number) => invoke<void>(CMD.toggle_pin, { id });
export const toggleSave = (id: number) => invoke<void>(CMD.toggle_save, { id });
export const updateClipCategory = (id: number, category: string) => invoke<void>(CMD.update_clip_category, { id, category });
export const setClipTimer = (id: number, durationSecs: number | null) => invoke<void>(CMD.set_clip_timer, { id, durationSecs });
export const deleteClip = (id: number) => invoke<void>(CMD.delete_clip, { id });
export const clearAllClips = () => invoke<void>(CMD.clear_all_clips);
export const copyClipContent = (content: string) => invoke<void>(CMD.copy_clip, { content });
export const copyClipById = (id: number) => invoke<void>(CMD.copy_clip_by_id, { id });
export const downloadImage = (content: string, filename: string) => invoke<string>(CMD.download_image, { content, filename });
export const revealFile = (path: string) => invoke<void>(CMD.reveal_file, { path });

// Capture and the store.
export const getClipboardPaused = () => invoke<unknown>(CMD.get_clipboard_paused);
export const setClipboardPaused = (paused: boolean) => invoke<unknown>(CMD.set_clipboard_paused, { paused });
export const getStoreStatus = () => invoke<unknown>(CMD.get_store_status);

// Windows.
export const showSettingsWindow = () => invoke<void>(CMD.show_settings_window);
export const fitControlHeight = (height: number) => invoke<void>(CMD.fit_control_height, { height });
export const getTitlebarMetrics = () => invoke<[number, number] | null>(CMD.get_titlebar_metrics);

// Shortcuts and the paste queue.
export const getShortcut = () => invoke<string>(CMD.get_shortcut);
export const updateShortcut = (shortcutStr: string) => invoke<void>(CMD.update_shortcut, { shortcutStr });
export const getPasteQueueShortcut = () => invoke<string>(CMD.get_paste_queue_shortcut);
export const updatePasteQueueShortcut = (shortcutStr: string) =>
  invoke<string>(CMD.update_paste_queue_shortcut, { shortcutStr });
export const getShortcutBindings = () => invoke<unknown>(CMD.get_shortcut_bindings);
export const getUniversalPaste = () => invoke<boolean>(CMD.get_universal_paste);
export const setUniversalPaste = (enable: boolean) => invoke<void>(CMD.set_universal_paste, { enable });
export const getQueueItems = () => invoke<string[]>(CMD.get_queue_items);
export const clearQueue = () => invoke<void>(CMD.clear_queue);

// The notch island.
export const getNotchIsland = () => invoke<unknown>(CMD.get_notch_island);
export const setNotchIsland = (enable: boolean) => invoke<void>(CMD.set_notch_island, { enable });

// Updates.
export const getAvailableUpdate = () => invoke<unknown>(CMD.get_available_update);
export const installAppUpdate = () => invoke<void>(CMD.install_app_update, {});
