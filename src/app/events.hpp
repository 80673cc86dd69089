/*
 * ALL holds the same 21 names in declaration order, so code that needs every event can iterate it
 * instead of naming each constant.
 */
#pragma once
// Names of the events the native side sends to the pages.
namespace app::events {

inline constexpr const char* CLIPS_CHANGED = "clips-changed";
inline constexpr const char* QUEUE_UPDATED = "queue-updated";
inline constexpr const char* QUEUE_EMPTY = "queue-empty";
inline constexpr const char* PASTE_QUEUE_NEEDS_ACCESSIBILITY = "paste-queue-needs-accessibility";
inline constexpr const char* POPUP_OPEN = "popup-open";
inline constexpr const char* POPUP_CLOSE = "popup-close";
inline constexpr const char* CONTROL_OPEN = "control-open";
inline constexpr const char* SETTINGS_OPEN = "settings-open";
// set_clipboard_paused sends this one with {"kind":"disabled","disabled":paused} alongside
// CLIPBOARD_PAUSED_CHANGED.
inline constexpr const char* SETTINGS_CHANGED = "settings-changed";
// Payload {"paused": bool}, sent only after the setting is stored.
inline constexpr const char* CLIPBOARD_PAUSED_CHANGED = "clipboard-paused-changed";
inline constexpr const char* SHORTCUT_CHANGED = "shortcut-changed";
inline constexpr const char* PASTE_QUEUE_SHORTCUT_CHANGED = "paste-queue-shortcut-changed";
inline constexpr const char* UNIVERSAL_PASTE_CHANGED = "universal-paste-changed";
inline constexpr const char* NOTCH_METRICS = "notch-metrics";
inline constexpr const char* NOTCH_HOVER = "notch-hover";
inline constexpr const char* NOTCH_POINTER = "notch-pointer";
inline constexpr const char* NOTCH_COPY = "notch-copy";
inline constexpr const char* APP_UPDATE_AVAILABLE = "app-update-available";
inline constexpr const char* APP_UPDATE_PROGRESS = "app-update-progress";
inline constexpr const char* APP_UPDATE_INSTALLED = "app-update-installed";
inline constexpr const char* STORE_STATUS_CHANGED = "store-status-changed";

// A new event name must also be added here, or ALL stops being the complete set.
inline constexpr const char* ALL[] = {
    CLIPS_CHANGED, QUEUE_UPDATED, QUEUE_EMPTY, PASTE_QUEUE_NEEDS_ACCESSIBILITY, POPUP_OPEN,
    POPUP_CLOSE, CONTROL_OPEN, SETTINGS_OPEN, SETTINGS_CHANGED, CLIPBOARD_PAUSED_CHANGED,
    SHORTCUT_CHANGED, PASTE_QUEUE_SHORTCUT_CHANGED, UNIVERSAL_PASTE_CHANGED, NOTCH_METRICS,
    NOTCH_HOVER, NOTCH_POINTER, NOTCH_COPY, APP_UPDATE_AVAILABLE, APP_UPDATE_PROGRESS,
    APP_UPDATE_INSTALLED, STORE_STATUS_CHANGED,
};

}  // namespace app::events
