// The tray icon as a StatusNotifierItem on the session bus, with its menu
// published over the dbusmenu protocol.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "shell/services/tray_icon.hpp"

namespace shell::services {

// Whether a StatusNotifierWatcher answers on the bus and reports a host that
// shows items. Waits at most timeout_ms for each answer.
bool sni_host_available(GDBusConnection* connection, int timeout_ms);

// Publishes the item under bus_name (a name of the form
// "org.kde.StatusNotifierItem-<pid>-<n>") and registers it with the watcher.
// Must run on the main context; the handlers are called there.
records::Result<std::unique_ptr<TrayIcon>, TrayError> create_sni_tray(GDBusConnection* connection,
                                                                      const std::string& bus_name, TrayIconSpec details,
                                                                      int timeout_ms);

}  // namespace shell::services
