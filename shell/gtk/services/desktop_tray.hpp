// The desktop's tray: a StatusNotifierItem where a watcher with a host
// answers on the session bus, else a GtkStatusIcon where an X11 system tray
// exists, else no tray at all ("no notification area is available on this
// desktop"), so that the program never hides a window with no way back.
#pragma once

#include <memory>

#include "shell/services/tray_icon.hpp"

namespace shell::services {

struct DesktopTrayOptions {
  // Bound on each answer the session bus or the watcher gives.
  int timeout_ms = 3000;
  // Whether to fall back to an XEmbed tray (needs GTK initialised).
  bool allow_xembed = true;
};

class DesktopTrayFactory final : public TrayIconFactory {
 public:
  explicit DesktopTrayFactory(DesktopTrayOptions options = {}) : options_(options) {}
  // On the main thread; the icon's handlers are called there.
  records::Result<std::unique_ptr<TrayIcon>, TrayError> create(TrayIconSpec details) override;
  // Looks for a watcher with a host (or an X11 tray) every quarter second
  // until one is there or `within` passes; on the main thread.
  void when_available(std::chrono::milliseconds within, std::function<void(bool)> done) override;
  // A watcher with a host, or an X11 tray.
  bool available_now() const override;

 private:
  DesktopTrayOptions options_;
  unsigned next_item_ = 1;
};

}  // namespace shell::services
