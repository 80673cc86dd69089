// Key capture and save/reset flow of the shortcut recorders (dashboard and settings copies).
import { CMD } from './commands';
import { DEFAULT_POPUP_SHORTCUT } from './shortcutDefaults';

export const MODIFIERS = ['Control', 'Alt', 'Shift', 'Super'] as const;

const MODIFIER_CODES = new Set([
  'ControlLeft',
  'ControlRight',
  'ShiftLeft',
  'ShiftRight',
  'AltLeft',
  'AltRight',
  'MetaLeft',
  'MetaRight',
  // Older engines' names for the Super keys.
  'OSLeft',
  'OSRight',
]);

export type KeyInput = Pick<KeyboardEvent, 'code' | 'key' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'> &
  Partial<Pick<KeyboardEvent, 'isComposing' | 'keyCode' | 'getModifierState'>>;

const SUPER_KEYS = new Set(['Meta', 'OS', 'Super', 'Hyper']);

/**
 * Whether a key event is a press or release of the Super (command) key. WebKitGTK on X11
 * reports Super as code "OSLeft", key "Super", and never sets metaKey for the keys pressed
 * with it, so the recorder follows the key itself.
 */
export function isSuperKey(e: Pick<KeyboardEvent, 'code' | 'key'>): boolean {
  return /^(Meta|OS)(Left|Right)$/.test(e.code) || SUPER_KEYS.has(e.key);
}

export type KeyOutcome =
  | { kind: 'ignored' } // nothing usable (composition, no physical code): keep recording
  | { kind: 'modifiers'; tokens: string[] } // modifiers only: keep recording
  | { kind: 'complete'; tokens: string[] }; // a key: recording ends

/** The held modifiers, in the order Control, Alt, Shift, Super. */
export function heldModifiers(e: KeyInput, superHeld = false): string[] {
  const held: string[] = [];
  if (e.ctrlKey) held.push('Control');
  if (e.altKey) held.push('Alt');
  if (e.shiftKey) held.push('Shift');
  if (e.metaKey || superHeld || e.getModifierState?.('Meta') || e.getModifierState?.('OS')) held.push('Super');
  return held;
}

/** What one key-down means while recording; `superHeld`: a Super key is down (see isSuperKey). */
export function recordKey(e: KeyInput, superHeld = false): KeyOutcome {
  if (e.isComposing || e.keyCode === 229 || e.key === 'Process') return { kind: 'ignored' };
  const mods = heldModifiers(e, superHeld || isSuperKey(e));
  // AltGr (Level 3 shift) is not a modifier of shortcuts; it only keeps the recording going.
  if (MODIFIER_CODES.has(e.code) || isSuperKey(e) || e.key === 'AltGraph') return { kind: 'modifiers', tokens: mods };
  if (!/^[A-Za-z][A-Za-z0-9]*$/.test(e.code) || e.code === 'Unidentified') return { kind: 'ignored' };
  return { kind: 'complete', tokens: [...mods, e.code] };
}

export interface RecorderCopy {
  noKeys: string;
  needsModifier: string;
  success: string;
  successMs: number;
  /** Shown when a save or reset fails without an error text. */
  saveFailed: string;
  resetFailed: string;
}

export function dashboardCopy(mac: boolean): RecorderCopy {
  return {
    noKeys: 'No keys recorded.',
    needsModifier: mac
      ? 'Shortcut must include at least one modifier (⌘, ⌥, or ⇧).'
      : 'Shortcut must include at least one modifier (Ctrl, Alt, Shift, or Win).',
    success: 'Shortcut updated successfully!',
    successMs: 3000,
    saveFailed: '',
    resetFailed: '',
  };
}

export function settingsCopy(mac: boolean): RecorderCopy {
  return {
    noKeys: 'No keys recorded.',
    needsModifier: mac
      ? 'Include at least one modifier (⌘, ⌥, or ⇧).'
      : 'Include at least one modifier (Ctrl, Alt, Shift, or Win).',
    success: 'Shortcut updated.',
    successMs: 2500,
    saveFailed: 'Failed to save shortcut.',
    resetFailed: 'Failed to reset shortcut.',
  };
}

/** Where a recorded shortcut goes. Both answer the shortcut to show. */
export interface ShortcutTarget {
  save(shortcut: string): Promise<string>;
  reset(): Promise<string>;
  /** The shortcut a reset gives, when known before the native side answers. */
  resetDefault?: string;
}

type Invoke = <T>(cmd: string, args: Record<string, unknown>) => Promise<T>;
type Broadcast = (change: { kind: 'shortcut' | 'paste-queue-shortcut'; shortcut: string }) => Promise<void>;

/** The popup shortcut; the settings copy also tells the other windows. */
export function popupShortcutTarget(invoke: Invoke, broadcast?: Broadcast): ShortcutTarget {
  const send = async (shortcut: string) => {
    await invoke<void>(CMD.update_shortcut, { shortcutStr: shortcut });
    if (broadcast) await broadcast({ kind: 'shortcut', shortcut });
    return shortcut;
  };
  return { save: send, reset: () => send(DEFAULT_POPUP_SHORTCUT), resetDefault: DEFAULT_POPUP_SHORTCUT };
}

/** The paste-queue shortcut: the native side answers what it stored (its default for null). */
export function queueShortcutTarget(invoke: Invoke, broadcast: Broadcast): ShortcutTarget {
  const send = async (shortcut: string | null) => {
    const stored = await invoke<string>(CMD.update_paste_queue_shortcut, { shortcutStr: shortcut });
    await broadcast({ kind: 'paste-queue-shortcut', shortcut: stored });
    return stored;
  };
  return { save: send, reset: () => send(null) };
}

export interface RecorderState {
  recording: boolean;
  recorded: string[];
  error: string;
  success: boolean;
  /** The shortcut shown when idle. */
  shortcut: string;
}

export interface RecorderOptions {
  target: ShortcutTarget;
  copy: RecorderCopy;
  shortcut?: string;
  /** Where key-downs are captured (the window). */
  keys?: EventTarget;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  onChange?: (state: RecorderState) => void;
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return '';
}

export class ShortcutRecorder {
  readonly state: RecorderState;
  private readonly opts: Required<Omit<RecorderOptions, 'shortcut'>>;
  private successTimer: unknown = null;
  private readonly onKey = (e: Event) => this.handleKey(e as KeyboardEvent);
  private readonly onKeyUp = (e: Event) => {
    if (isSuperKey(e as KeyboardEvent)) this.superHeld = false;
  };
  private superHeld = false;

  constructor(options: RecorderOptions) {
    this.state = { recording: false, recorded: [], error: '', success: false, shortcut: options.shortcut ?? '' };
    this.opts = {
      keys: options.keys ?? window,
      setTimer: options.setTimer ?? ((fn, ms) => setTimeout(fn, ms)),
      clearTimer: options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>)),
      onChange: options.onChange ?? (() => {}),
      target: options.target,
      copy: options.copy,
    };
  }

  /** The shown shortcut changed elsewhere (an event, another window). */
  setShortcut(shortcut: string): void {
    this.state.shortcut = shortcut;
    this.changed();
  }

  start(): void {
    this.stopListening();
    this.clearSuccess();
    Object.assign(this.state, { recording: true, recorded: [], error: '', success: false });
    this.superHeld = false;
    this.opts.keys.addEventListener('keydown', this.onKey, true);
    this.opts.keys.addEventListener('keyup', this.onKeyUp, true);
    this.changed();
  }

  handleKey(e: KeyboardEvent): void {
    if (!this.state.recording) return;
    e.preventDefault();
    e.stopPropagation();
    e.stopImmediatePropagation?.();
    if (isSuperKey(e)) this.superHeld = true;
    const outcome = recordKey(e, this.superHeld);
    if (outcome.kind === 'ignored') return;
    this.state.recorded = outcome.tokens;
    if (outcome.kind === 'complete') {
      this.state.recording = false;
      this.stopListening();
    }
    this.changed();
  }

  /** Sends the recorded shortcut; false when it was refused here or by the native side. */
  async save(): Promise<boolean> {
    const { copy, target } = this.opts;
    const tokens = this.state.recorded;
    if (tokens.length === 0) return this.fail(copy.noKeys);
    if (!tokens.some((t) => (MODIFIERS as readonly string[]).includes(t))) return this.fail(copy.needsModifier);
    const shortcut = tokens.join('+');
    try {
      const shown = await target.save(shortcut);
      this.state.shortcut = shown;
      this.state.recorded = [];
      this.succeed();
      return true;
    } catch (error) {
      // The recorded keys stay, so the user can save again.
      return this.fail(errorText(error) || copy.saveFailed);
    }
  }

  cancel(): void {
    this.stopListening();
    this.clearSuccess();
    Object.assign(this.state, { recording: false, recorded: [], error: '', success: false });
    this.changed();
  }

  async reset(): Promise<boolean> {
    this.cancel();
    const { copy, target } = this.opts;
    if (target.resetDefault !== undefined) this.setShortcut(target.resetDefault);
    try {
      this.state.shortcut = await target.reset();
      this.succeed();
      return true;
    } catch (error) {
      return this.fail(errorText(error) || copy.resetFailed);
    }
  }

  destroy(): void {
    this.stopListening();
    this.clearSuccess();
  }

  private stopListening(): void {
    this.opts.keys.removeEventListener('keydown', this.onKey, true);
    this.opts.keys.removeEventListener('keyup', this.onKeyUp, true);
  }

  private clearSuccess(): void {
    if (this.successTimer !== null) this.opts.clearTimer(this.successTimer);
    this.successTimer = null;
  }

  private succeed(): void {
    this.clearSuccess();
    this.state.error = '';
    this.state.success = true;
    this.successTimer = this.opts.setTimer(() => {
      this.successTimer = null;
      this.state.success = false;
      this.changed();
    }, this.opts.copy.successMs);
    this.changed();
  }

  private fail(message: string): false {
    this.clearSuccess();
    this.state.success = false;
    this.state.error = message;
    this.changed();
    return false;
  }

  private changed(): void {
    this.opts.onChange({ ...this.state, recorded: [...this.state.recorded] });
  }
}
