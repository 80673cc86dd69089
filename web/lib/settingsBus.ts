// The `settings-changed` broadcast between windows, and `settings-open`.
import { emit, listen, type Unlisten } from './ipc';

export type SettingsChange =
  | { kind: 'theme'; theme: 'light' | 'dark' }
  | { kind: 'categories' }
  | { kind: 'universal-paste'; enabled: boolean }
  | { kind: 'disabled'; disabled: boolean }
  | { kind: 'clips-cleared' }
  | { kind: 'queue-cleared' }
  | { kind: 'shortcut'; shortcut: string }
  | { kind: 'paste-queue-shortcut'; shortcut: string }
  | { kind: 'replay-tour' };

export const SETTINGS_CHANGED = 'settings-changed';
export const SETTINGS_OPEN = 'settings-open';

/** A payload in one of the known forms, or null. */
export function asSettingsChange(payload: unknown): SettingsChange | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  switch (p.kind) {
    case 'theme':
      return p.theme === 'light' || p.theme === 'dark' ? { kind: 'theme', theme: p.theme } : null;
    case 'universal-paste':
      return typeof p.enabled === 'boolean' ? { kind: 'universal-paste', enabled: p.enabled } : null;
    case 'disabled':
      return typeof p.disabled === 'boolean' ? { kind: 'disabled', disabled: p.disabled } : null;
    case 'shortcut':
    case 'paste-queue-shortcut':
      return typeof p.shortcut === 'string' ? { kind: p.kind, shortcut: p.shortcut } : null;
    case 'categories':
    case 'clips-cleared':
    case 'queue-cleared':
    case 'replay-tour':
      return { kind: p.kind };
    default:
      return null;
  }
}

/** Sends a change to every window, this one included. Failures are ignored. */
export function broadcastSettingsChange(change: SettingsChange): Promise<void> {
  return emit(SETTINGS_CHANGED, change).catch(() => {});
}

/** Handles changes from every window (this one included); unknown forms are dropped. */
export function onSettingsChanged(handler: (change: SettingsChange) => void): Promise<Unlisten> {
  return listen(SETTINGS_CHANGED, (payload) => {
    const change = asSettingsChange(payload);
    if (change) handler(change);
  });
}

/** Fallback when the settings window cannot be shown by command. */
export function broadcastSettingsOpen(): Promise<void> {
  return emit(SETTINGS_OPEN, {}).catch(() => {});
}
