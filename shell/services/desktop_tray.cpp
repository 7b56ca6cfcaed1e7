/*
 * Chooses how a tray icon is shown: a StatusNotifierItem when the session bus has a host for it,
 * otherwise the X11 status icon if the options allow it.
 */
#include "shell/services/desktop_tray.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "shell/services/sni_tray.hpp"
#include "shell/services/status_icon_tray.hpp"

namespace shell::services {

records::Result<std::unique_ptr<TrayIcon>, TrayError> DesktopTrayFactory::create(TrayIconSpec details) {
  if (!is_valid(details.icon)) return records::Err{TrayError::invalid_icon};
  if (!is_valid(details.menu)) return records::Err{TrayError::invalid_menu};

  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr && sni_host_available(bus, options_.timeout_ms)) {
    // The process id and a running counter keep names apart, between programs and between icons of
    // one factory.
    const std::string name =
        "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(next_item_++);
    auto icon = create_sni_tray(bus, name, details, options_.timeout_ms);
    // A failed first attempt is returned as it is unless the X11 way is open.
    if (icon || !options_.allow_xembed || !x11_tray_available()) return icon;
  }
  if (options_.allow_xembed && x11_tray_available()) return create_status_icon_tray(std::move(details));
  return records::Err{TrayError::no_notification_area};
}

}  // namespace shell::services
