// Loaded into the web process by WebKit (the program names this module's folder).

#include <webkit2/webkit-web-extension.h>

#include "util/library_text.hpp"

namespace {

// The web process always opens an EGL display, although the views draw on the CPU.
gboolean drop_driver_code(gpointer) {
  util::drop_library_text(util::kUnusedGlDriverCode);
  return G_SOURCE_REMOVE;
}

// The display is opened while the first page is made. Reading this process's mappings takes
// some 10 ms, so it waits until the pages have started.
constexpr guint kDropDelaySeconds = 5;

void on_page_created(WebKitWebExtension* extension, WebKitWebPage*, gpointer) {
  g_signal_handlers_disconnect_by_func(extension, reinterpret_cast<gpointer>(&on_page_created), nullptr);
  g_timeout_add_seconds_full(G_PRIORITY_LOW, kDropDelaySeconds, drop_driver_code, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
