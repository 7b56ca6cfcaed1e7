// The web context that every window shares: its data folders, the asset
// scheme that serves the packed interface, the scripts each page gets, and
// its close at the program's end.
#include <libsoup/soup.h>
#include <unistd.h>

#include <chrono>

#include "shell/access.hpp"
#include "shell/gtk/engine_processes.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/page_script.hpp"

namespace shell::gtk {

namespace {

void on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkApp*>(self)->handle_asset(request);
}

// How long the program's end waits for the engine's helpers to end.
constexpr auto engine_end_wait = std::chrono::seconds(10);

// Whether a helper this process started still runs.
bool engine_helpers_running() {
  for (const auto& helper : engine_processes(getpid())) {
    if (!helper.ended) return true;
  }
  return false;
}

}  // namespace

void GtkApp::handle_asset(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  Origin origin = origin_of(uri ? uri : "");
  AssetResponse response;
  if (!origin.local) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "not found";
  } else if (!context_.assets) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "asset not found: " + origin.address.substr(app_origin.size());
  } else {
    std::string path = origin.address.substr(app_origin.size());
    if (path.empty()) path = "/";
    response = context_.assets(path);
  }
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, gint64(response.body.size()));
  g_object_unref(stream);
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_status(answer, guint(response.status), nullptr);
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_cors = false;
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Access-Control-Allow-Origin") == 0) has_cors = true;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (!has_cors) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

bool GtkApp::set_up_web_context(bool automation) {
  automation_ = automation;
  if (folders_.local_data.empty()) {
    web_context_ = webkit_web_context_new();
  } else {
    std::string webview_cache = folders_.cache + "/webview";
    // What pages store is the player's alone: folders that are not there yet
    // are made for the player only (one that is there keeps its mode).
    (void)g_mkdir_with_parents(folders_.local_data.c_str(), 0700);
    (void)g_mkdir_with_parents(webview_cache.c_str(), 0700);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", folders_.local_data.c_str(), "base-cache-directory", webview_cache.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
  }
  std::string scheme(asset_scheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), &on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  scripts_.clear();
  scripts_.emplace_back(page_script());
  for (const auto& script : context_.page_scripts) scripts_.push_back(script);
#ifdef QUILLMAR_SHELL_AUTOMATION
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&on_automation_started), this);
  }
#endif
  return web_context_ != nullptr;
}

// The engine writes what the pages stored (local storage, cookies) as their
// pages close and its helpers end, after the windows are gone: the program
// ends only once they have, or after a bound, so a start that follows finds
// what the last one stored. The main context runs meanwhile, so the engine's
// replies and the helpers' ends are taken.
void GtkApp::close_engine() {
  std::vector<std::shared_ptr<GtkWin>> open;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, window] : windows_) open.push_back(window);
  }
  for (const auto& window : open) {
    if (window->widget()) gtk_widget_destroy(window->widget());
  }
  open.clear();
  if (web_context_) {
    g_object_unref(web_context_);
    web_context_ = nullptr;
  }
  auto until = std::chrono::steady_clock::now() + engine_end_wait;
  while (engine_helpers_running() && std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    g_usleep(10 * 1000);
  }
}

}  // namespace shell::gtk
