/*
 * Turns each notification error into fixed text with static lifetime. The switch has no default,
 * so compilers can warn about an unhandled enumerator; other values reach the last return.
 */
#include "shell/services/notifier.hpp"

namespace shell::services {

std::string_view message(NotifyError error) {
  switch (error) {
    case NotifyError::NoSessionBus: return "the desktop session bus is not available";
    case NotifyError::NoServer: return "no desktop notification service is available";
    case NotifyError::TimedOut: return "the desktop notification service did not answer in time";
    case NotifyError::Refused: return "the desktop notification service refused the notification";
  }
  return "the notification could not be shown";
}

}  // namespace shell::services
