// The tray icon as a GtkStatusIcon, for X11 desktops that have a system tray
// (XEmbed) but no StatusNotifierWatcher.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "shell/services/tray_icon.hpp"

namespace shell::services {

// Whether the default display is an X11 display whose screen has a system
// tray manager.
bool x11_tray_available();

// Must run on the main thread with GTK initialised.
records::Result<std::unique_ptr<TrayIcon>, TrayError> create_status_icon_tray(TrayIconSpec details);

// The GtkStatusIcon behind a tray icon made here, or null for any other
// kind of tray icon; for tests that click it.
GtkStatusIcon* native_status_icon(TrayIcon& icon);

}  // namespace shell::services
