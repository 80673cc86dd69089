// The page's own bridge modules, bundled for the browser tests and loaded into a page of the
// test host (same origin), so the tests drive the real client over the real server.
export { emit, invoke, listen } from '../../lib/ipc';
export { appVersion, currentWindow, openUrl, windowByLabel } from '../../lib/shell';
export { broadcastSettingsChange, onSettingsChanged } from '../../lib/settingsBus';
