// Shell operations the pages use: their own window, other windows by label, the app's
// version, the system URL opener and process exit. Each is checked against the calling
// window's permissions on the native side.
import { invoke, listen, type Unlisten } from './ipc';

export interface WindowHandle {
  readonly label: string | undefined;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  close(): Promise<void>;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  startDragging(): Promise<void>;
  isFocused(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  setIgnoreCursorEvents(ignore: boolean): Promise<void>;
}

function handle(label: string | undefined): WindowHandle {
  const op = <T>(name: string, args: Record<string, unknown> = {}) =>
    invoke<T>(`plugin:window|${name}`, label === undefined ? args : { label, ...args });
  return {
    label,
    show: () => op('show'),
    hide: () => op('hide'),
    setFocus: () => op('set_focus'),
    close: () => op('close'),
    minimize: () => op('minimize'),
    maximize: () => op('maximize'),
    unmaximize: () => op('unmaximize'),
    startDragging: () => op('start_dragging'),
    isFocused: () => op<boolean>('is_focused'),
    isMaximized: () => op<boolean>('is_maximized'),
    isVisible: () => op<boolean>('is_visible'),
    setIgnoreCursorEvents: (ignore) => op('set_ignore_cursor_events', { ignore }),
  };
}

/** The window whose page is running. */
export function currentWindow(): WindowHandle {
  return handle(undefined);
}

/** Another window, addressed by its label (`main`, `popup`, `settings`, `control`, `notch`). */
export function windowByLabel(label: string): WindowHandle {
  return handle(label);
}

/** Focus gained (true) or lost (false) by the page's own window. */
export function onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten> {
  return listen<unknown>('window:focus', (payload) => handler(payload === true));
}

export interface WindowSize {
  width: number;
  height: number;
}

/** Resizes of the page's own window, in physical pixels. */
export function onResized(handler: (size: WindowSize) => void): Promise<Unlisten> {
  return listen<WindowSize>('window:resized', (payload) => handler(payload));
}

export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

/** Opens an address with the system; refused for addresses outside the window's scope. */
export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url });
}

export function exitProcess(code = 0): Promise<void> {
  return invoke<void>('plugin:process|exit', { code });
}
