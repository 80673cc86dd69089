/*
 * Sets up the web context and each new view so the pages can be driven remotely. The context
 * allows automation and, when a route is set, sends loads through a proxy and accepts one
 * certificate. Each view writes its console to standard output, gets its label injected before any
 * page script runs, and quits the program when it closes. The session's new-view request returns
 * the remembered main view.
 */
#include "shell/gtk/automation/automation.hpp"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

namespace shell::gtk {

void Automation::context_created(WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_started), this);
  if (!route_.proxy.empty()) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(route_.proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  if (!route_.certificate_file.empty() && !route_.host.empty()) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(route_.certificate_file.c_str(), &error);
    if (!certificate) {
      g_printerr("[quorvel] test certificate %s: %s\n", route_.certificate_file.c_str(), error->message);
      g_error_free(error);
      // An unreadable certificate is reported and the context runs without it.
      return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, route_.host.c_str());
    g_object_unref(certificate);
  }
}

void Automation::view_created(WebKitWebView* view, WebKitUserContentManager* content,
                              const std::string& label) {
  // The first view is remembered until one labelled main appears, so the session gets a view even
  // when none is labelled main.
  if (!main_ || label == "main") main_ = view;
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  // The label goes through JSON encoding, so quotes or backslashes in it stay a valid string
  // literal in the script.
  const std::string source =
      "Object.defineProperty(window, '__quorvelWindow', {value: " + nlohmann::json(label).dump() + "});";
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(view, "close", G_CALLBACK(on_close), this);
}

void Automation::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quorvel");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), self);
}

WebKitWebView* Automation::on_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<Automation*>(self)->main_;
}

// The driver ends its session by closing every controlled view.
void Automation::on_close(WebKitWebView*, gpointer self) {
  auto* automation = static_cast<Automation*>(self);
  // Every controlled view emits close when the driver ends the session, so only the first one
  // quits the main loop.
  if (automation->quitting_) return;
  automation->quitting_ = true;
  gtk_main_quit();
}

}  // namespace shell::gtk
