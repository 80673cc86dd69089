#include "shell/gtk/web_host.hpp"

#include <libsoup/soup.h>

#include <unistd.h>

#include <cstdio>

#include "util/private_dir.hpp"

namespace shell::gtk {

bool is_app_uri(std::string_view uri) {
  const std::string_view origin = kAppOrigin;
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

void prefer_software_rendering(bool name_render_device) {
  // The views never use hardware acceleration, so their frames reach the program through
  // shared memory. Left alone, the engine still asks EGL for the display's render device and
  // sets up its GPU buffer path, which loads the GL driver into this process (about 15 MiB of
  // private memory with Mesa). Naming a device file skips that query; the web process, which
  // cannot open it as a GPU, falls back to its software display as it does without a GPU.
  // Not on Wayland: there every view but the first then never got its size (its page saw a
  // 0 x 0 viewport and drew nothing).
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  if (name_render_device) g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
}

WebHost::WebHost(const AppConfig& config, const std::optional<std::filesystem::path>& data_dir,
                 std::span<const EmbeddedAsset> assets, WebHostExtension* extension,
                 const std::filesystem::path& program)
    : assets_(assets), csp_(content_security_policy(config, kAppOrigin)), extension_(extension) {
  WebKitWebsiteDataManager* data = nullptr;
  // On a read-only mount the engine cannot start its storage, and the pages would stay blank:
  // they keep their storage in memory for this run instead.
  const bool writable = data_dir && ::access(data_dir->c_str(), W_OK) == 0;
  if (data_dir && !writable)
    std::fprintf(stderr, "[quorvel] %s cannot be written: the pages keep no storage this time\n", data_dir->c_str());
  if (writable) {
    const std::string base = (*data_dir / "web").string();
    // The engine's cache is no data: it lives where backups skip it. Older builds kept it in
    // the data folder.
    const auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) / config.identifier;
    std::error_code ec;
    std::filesystem::remove_all(*data_dir / "web-cache", ec);
    if (auto why = util::make_private_dir(cache_dir); !why.empty())
      std::fprintf(stderr, "[quorvel] %s\n", why.c_str());
    const std::string cache = cache_dir.string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Not the document viewer's model: without a memory cache every image card drawn again
  // decodes its picture anew and keeps the old bitmap alive (measured: +275 MiB in the web
  // process after showing eleven image cards nine times, against +30 MiB with this model).
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // The web process's module (shell/gtk/web_process) gives back the GL driver's code pages.
  if (!program.empty()) {
    const auto modules = program.parent_path() / kWebProcessFolder;
    std::error_code ec;
    if (std::filesystem::is_directory(modules, ec))
      webkit_web_context_set_web_extensions_directory(context_, modules.c_str());
  }

  auto* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context_, kScheme, &WebHost::on_request, this, nullptr);

  // Nothing is ever downloaded into the program.
  g_signal_connect(context_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
  if (extension_) extension_->context_created(context_);
}

WebHost::~WebHost() {
  if (context_) g_object_unref(context_);
}

WebKitWebView* WebHost::create_view(WebKitUserContentManager* content, const std::string& label) {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout",
      g_getenv("QUORVEL_WEB_CONSOLE") != nullptr, "enable-page-cache", FALSE,
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  GObject* view = first_
                      ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_,
                                              "user-content-manager", content, "settings",
                                              settings, nullptr))
                      : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, "settings",
                                              settings, "is-controlled-by-automation",
                                              extension_ && extension_->controls_views(), nullptr));
  g_object_unref(settings);
  auto* web_view = WEBKIT_WEB_VIEW(view);
  if (!first_) first_ = web_view;
  if (extension_) extension_->view_created(web_view, content, label);
  return web_view;
}

void WebHost::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebHost*>(self)->serve(request);
}

void WebHost::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_uri(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (const ResourceRoute* route = path && fetch_ ? route_for(routes_, path) : nullptr) {
    g_object_ref(request);
    fetch_(*route, path, [this, request](PageResource answer) {
      finish(request, answer.status, answer.mime, std::move(answer.body));
      g_object_unref(request);
    });
    return;
  }
  auto served = assets_.serve(path ? path : "/");
  if (!served) {
    std::fprintf(stderr, "[quorvel] %s\n", served.error().c_str());
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish(request, 200, served->mime, std::move(served->body));
}

void WebHost::set_resources(std::vector<ResourceRoute> routes, ResourceFetch fetch) {
  routes_ = std::move(routes);
  fetch_ = std::move(fetch);
}

void WebHost::finish(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body) const {
  const gsize size = body.size();
  auto* held = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  const std::string type = mime.empty() ? "text/plain; charset=utf-8" : mime;
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), soup_status_get_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", csp_.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace shell::gtk
