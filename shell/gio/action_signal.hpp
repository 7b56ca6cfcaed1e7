// The notification server's ActionInvoked signal, read from its parameters.
// GIO only, so that it builds (and is fuzzed) without the desktop layer.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace shell::services {

// One ActionInvoked signal as read from the bus: the notification's id and
// the activation argument ("join" for the button, "" for the body). None
// for parameters of another type or an action this program never offers.
struct ActionSignal {
  guint32 id = 0;
  std::string argument;
};
std::optional<ActionSignal> read_action_signal(GVariant* parameters);

}  // namespace shell::services
