// Notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/gio/action_signal.hpp"
#include "shell/services/notifier.hpp"

namespace shell::services {

struct DesktopNotifierOptions {
  std::string app_name = "Quillmar";
  std::string desktop_entry = "org.quillmar.launcher";
  // The desktop sound theme's instant-message sound.
  std::string sound_name = "message-new-instant";
  // Bound on each answer of the notification server.
  int timeout_ms = 5000;
};

class DesktopNotifier final : public Notifier {
 public:
  // Build on the main thread: activations are delivered on the main context
  // that is the thread's default at construction.
  explicit DesktopNotifier(DesktopNotifierOptions options = {});
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  records::Result<void, NotifyError> show(const Notification& notification, ActivationHandler on_activated) override;

  struct Pending;

 private:
  DesktopNotifierOptions options_;
  GDBusConnection* bus_ = nullptr;
  std::shared_ptr<Pending> pending_;
  guint action_subscription_ = 0;
};

}  // namespace shell::services
