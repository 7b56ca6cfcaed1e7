/*
 * Picks how the program gets its tray icon and can wait for a place to show it. Creating an icon
 * checks the bitmap and menu first, then tries a StatusNotifierItem and falls back to a
 * GtkStatusIcon where that is allowed and an X11 tray exists. Waiting looks for either kind from a
 * GLib timeout, so it needs a running main loop, and answers through a callback.
 */
#include "shell/gtk/services/desktop_tray.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "shell/gtk/services/sni_tray.hpp"
#include "shell/gtk/services/status_icon_tray.hpp"

namespace shell::services {

records::Result<std::unique_ptr<TrayIcon>, TrayError> DesktopTrayFactory::create(TrayIconSpec details) {
  if (!is_valid(details.icon)) return records::Err{TrayError::InvalidIcon};
  if (!is_valid(details.menu)) return records::Err{TrayError::InvalidMenu};

  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr && sni_host_available(bus, options_.timeout_ms)) {
    const std::string name =
        "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(next_item_++);
    // Gets a copy of the spec, because the fallback below still needs it after a failed attempt.
    // The failure itself is returned only when no X11 tray can take over.
    auto icon = create_sni_tray(bus, name, details, options_.timeout_ms);
    if (icon || !options_.allow_xembed || !x11_tray_available()) return icon;
  }
  if (options_.allow_xembed && x11_tray_available()) return create_status_icon_tray(std::move(details));
  return records::Err{TrayError::NoNotificationArea};
}

namespace {

constexpr guint look_interval_ms = 250;

// One wait for a notification area, owned by its GLib timeout.
struct AreaWait {
  std::function<bool()> available;
  std::function<void(bool)> done;
  gint64 deadline_us;
};

gboolean look_for_area(gpointer data) {
  auto* wait = static_cast<AreaWait*>(data);
  // Looks before checking the deadline, so one look still follows it: with 600 ms the looks come
  // at about 250, 500 and 750 ms.
  if (wait->available()) {
    wait->done(true);
    return G_SOURCE_REMOVE;
  }
  if (g_get_monotonic_time() >= wait->deadline_us) {
    wait->done(false);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void free_wait(gpointer data) { delete static_cast<AreaWait*>(data); }

}  // namespace

bool DesktopTrayFactory::available_now() const {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr && sni_host_available(bus, options_.timeout_ms)) return true;
  return options_.allow_xembed && x11_tray_available();
}

void DesktopTrayFactory::when_available(std::chrono::milliseconds within, std::function<void(bool)> done) {
  // An answer known now is given before this returns, so callers must expect `done` to run inside
  // the call.
  if (available_now()) {
    done(true);
    return;
  }
  if (within.count() <= 0) {
    done(false);
    return;
  }
  // The factory lives as long as the program's tray state, past any wait.
  auto* wait = new AreaWait{[this] { return available_now(); }, std::move(done),
                            g_get_monotonic_time() + static_cast<gint64>(within.count()) * 1000};
  g_timeout_add_full(G_PRIORITY_DEFAULT, look_interval_ms, &look_for_area, wait, &free_wait);
}

}  // namespace shell::services
