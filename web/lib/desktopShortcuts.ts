// What the desktop made of the two global shortcuts (get_shortcut_bindings): the keys it
// assigned, where the desktop assigns them (a Wayland desktop's shortcut portal), or its
// refusal, which says what to bind instead.
import { CMD } from './commands';

export interface DesktopBinding {
  trigger: string | null;
  error: string | null;
}
export interface DesktopBindings {
  popup: DesktopBinding | null;
  queue: DesktopBinding | null;
}

export const NO_DESKTOP_BINDINGS: DesktopBindings = { popup: null, queue: null };

function text(v: unknown): string | null {
  return typeof v === 'string' && v !== '' ? v : null;
}

function binding(v: unknown): DesktopBinding | null {
  if (!v || typeof v !== 'object') return null;
  const b = v as { trigger?: unknown; error?: unknown };
  return { trigger: text(b.trigger), error: text(b.error) };
}

export function parseDesktopBindings(v: unknown): DesktopBindings {
  if (!v || typeof v !== 'object') return NO_DESKTOP_BINDINGS;
  const b = v as { popup?: unknown; queue?: unknown };
  return { popup: binding(b.popup), queue: binding(b.queue) };
}

/** The line a shortcut panel shows under its keys; '' when the recorded keys are what work. */
export function desktopNote(b: DesktopBinding | null): string {
  if (!b) return '';
  if (b.error) return b.error;
  if (b.trigger) return `The desktop assigned ${b.trigger}.`;
  return '';
}

export async function readDesktopBindings(invoke: (cmd: string) => Promise<unknown>): Promise<DesktopBindings> {
  try {
    return parseDesktopBindings(await invoke(CMD.get_shortcut_bindings));
  } catch (error) {
    console.error('Failed to load shortcut bindings:', error);
    return NO_DESKTOP_BINDINGS;
  }
}
