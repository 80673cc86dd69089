// Default global shortcuts, the same on the native side and in every page.
export const DEFAULT_POPUP_SHORTCUT = 'Control+Shift+KeyB';
export const DEFAULT_QUEUE_SHORTCUT = 'Command+Shift+KeyV';
