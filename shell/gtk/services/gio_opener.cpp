/*
 * Opens addresses and paths with the desktop's default programs and turns the outcome into success
 * or an OpenerError. An address goes to its scheme's handler, started as a child process; a
 * heap-allocated Started then carries the caller's callback between a timer and a child watch, and
 * whichever fires first answers. Paths, and addresses without such a handler, go through a plain
 * launch whose result is reported at once. The watched route needs a running main loop.
 */
#include "shell/gtk/services/gio_opener.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <utility>

namespace shell::services {

std::string_view message(OpenerError error) {
  switch (error) {
    case OpenerError::InvalidAddress: return "the address to open is not valid";
    case OpenerError::NotFound: return "the folder or file to open does not exist";
    case OpenerError::NoHandler: return "no program is set to open this kind of address";
    case OpenerError::LaunchFailed: return "the program that opens this address could not be started";
    case OpenerError::HandlerEnded: return "the program that opens this address ended at once without opening it";
  }
  return "the address could not be opened";
}

namespace {

records::Result<void, OpenerError> launch(const char* uri) {
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) return records::Err{OpenerError::NotFound};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) return records::Err{OpenerError::NoHandler};
  return records::Err{OpenerError::LaunchFailed};
}

// One started handler: the answer still owed, and the end of the wait for
// its verdict. Lives as long as the child's watch, which reaps it.
struct Started {
  Opener::Opened done;
  guint settle_source = 0;
};

void answer(Started& started, records::Result<void, OpenerError> result) {
  // The callback is taken out before it is called, so the second source to fire finds it empty and
  // the caller is answered once.
  if (!started.done) return;
  auto done = std::exchange(started.done, nullptr);
  done(result);
}

void on_handler_end(GPid pid, gint status, gpointer data) {
  auto& started = *static_cast<Started*>(data);
  g_spawn_close_pid(pid);
  // A handler that ends within the wait leaves the timer pending. It must go now, because the
  // Started it points to is deleted after this callback.
  if (started.settle_source != 0) g_source_remove(std::exchange(started.settle_source, 0U));
  if (g_spawn_check_wait_status(status, nullptr)) {
    answer(started, {});
  } else {
    answer(started, records::Err{OpenerError::HandlerEnded});
  }
}

gboolean on_settled(gpointer data) {
  auto& started = *static_cast<Started*>(data);
  // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared; otherwise on_handler_end
  // would try to remove a source that is gone. The Started itself stays until the child exits.
  started.settle_source = 0;
  answer(started, {});
  return G_SOURCE_REMOVE;
}

void forget(gpointer data) { delete static_cast<Started*>(data); }

void reap_only(GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }

// The first process the launch made is the one watched; any other is only
// reaped.
void take_pid(GDesktopAppInfo*, GPid pid, gpointer data) {
  auto& first = *static_cast<GPid*>(data);
  if (first == 0) {
    first = pid;
  } else {
    g_child_watch_add(pid, reap_only, nullptr);
  }
}

}  // namespace

void GioOpener::open_url(const std::string& url, Opened done) {
  // g_uri_is_valid reads only up to the first NUL, so an embedded one has to be looked for
  // separately.
  if (url.find('\0') != std::string::npos || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    done(records::Err{OpenerError::InvalidAddress});
    return;
  }
  g_autofree gchar* scheme = g_uri_parse_scheme(url.c_str());
  g_autoptr(GAppInfo) handler = scheme != nullptr ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  if (handler == nullptr || !G_IS_DESKTOP_APP_INFO(handler)) {
    // No handler of the scheme's own: GIO's wider search, taken at its word.
    done(launch(url.c_str()));
    return;
  }
  std::string address = url;
  GList uris{address.data(), nullptr, nullptr};
  GPid pid = 0;
  g_autoptr(GError) error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD the child's exit status would not be left for the watch
  // below to collect.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  if (!g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(handler), &uris, nullptr, flags, nullptr, nullptr,
                                                 take_pid, &pid, &error)) {
    done(records::Err{OpenerError::LaunchFailed});
    return;
  }
  // Started by the session bus (a D-Bus activatable program): it has the
  // address, and no process of ours to watch.
  if (pid == 0) {
    done({});
    return;
  }
  auto* started = new Started{std::move(done)};
  started->settle_source = g_timeout_add(static_cast<guint>(settle_.count()), on_settled, started);
  g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, on_handler_end, started, forget);
}

records::Result<void, OpenerError> GioOpener::open_path(const std::string& path) {
  if (path.find('\0') != std::string::npos || !g_path_is_absolute(path.c_str())) {
    return records::Err{OpenerError::InvalidAddress};
  }
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return records::Err{OpenerError::NotFound};
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return records::Err{OpenerError::InvalidAddress};
  // Success here means that the launch worked; the program's later exit is not watched as it is
  // for addresses.
  return launch(uri);
}

}  // namespace shell::services
