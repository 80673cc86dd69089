// Key labels for shortcut strings such as "Control+Shift+KeyB".

export function isMacPlatform(): boolean {
  if (typeof navigator === 'undefined') return false;
  return /Mac|iPhone|iPad|iPod/i.test(navigator.userAgent);
}

const LABELS: Record<string, [mac: string, other: string]> = {
  control: ['⌘', 'Ctrl'],
  ctrl: ['⌘', 'Ctrl'],
  commandorcontrol: ['⌘', 'Ctrl'],
  super: ['⌘', 'Win'],
  meta: ['⌘', 'Win'],
  command: ['⌘', 'Win'],
  cmd: ['⌘', 'Win'],
  alt: ['⌥', 'Alt'],
  option: ['⌥', 'Alt'],
  shift: ['⇧', 'Shift'],
  backspace: ['⌫', '⌫'],
  delete: ['⌫', '⌫'],
  enter: ['↵', 'Enter'],
  return: ['↵', 'Enter'],
  escape: ['⎋', 'Esc'],
  esc: ['⎋', 'Esc'],
};

export function keyLabel(name: string, mac: boolean = isMacPlatform()): string {
  const lower = name.toLowerCase();
  const known = LABELS[lower];
  if (known) return mac ? known[0] : known[1];
  if (name.length === 4 && lower.startsWith('key') && /[a-z]/i.test(name[3])) return name[3].toUpperCase();
  if (name.length === 6 && lower.startsWith('digit') && /\d/.test(name[5])) return name[5];
  if (name.length === 1) return name.toUpperCase();
  return name;
}

export function shortcutKeys(text: string | null | undefined, mac: boolean = isMacPlatform()): string[] {
  if (!text) return ['None'];
  return text.split('+').map((part) => keyLabel(part.trim(), mac));
}

export function formatShortcut(text: string | null | undefined, mac: boolean = isMacPlatform()): string {
  const keys = shortcutKeys(text, mac);
  if (keys.length === 1 && keys[0] === 'None') return 'None';
  return keys.join(mac ? '' : '+');
}
