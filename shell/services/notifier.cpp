#include "shell/services/notifier.hpp"

namespace shell::services {

std::string_view message(NotifyError error) {
  switch (error) {
    case NotifyError::no_session_bus: return "the desktop session bus is not available";
    case NotifyError::no_server: return "no desktop notification service is available";
    case NotifyError::timed_out: return "the desktop notification service did not answer in time";
    case NotifyError::refused: return "the desktop notification service refused the notification";
  }
  return "the notification could not be shown";
}

}  // namespace shell::services
