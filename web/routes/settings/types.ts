// Names shared by the settings page's parts.
export type SettingsTab = 'General' | 'Spaces' | 'Shortcuts';
export const SETTINGS_TABS: readonly SettingsTab[] = ['General', 'Spaces', 'Shortcuts'];
export type RecorderTarget = 'popup' | 'queue';
