/*
 * Checks the type of a signal's parameters before unpacking them, as `g_variant_get` requires,
 * then maps the known action keys to activation arguments.
 */
#include "shell/gio/action_signal.hpp"

#include <string_view>

namespace shell::services {

std::optional<ActionSignal> read_action_signal(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return std::nullopt;
  guint32 id = 0;
  const gchar* action = nullptr;
  // `&s` borrows the text from `parameters`, so there is nothing to free.
  g_variant_get(parameters, "(u&s)", &id, &action);
  const std::string_view key = action != nullptr ? action : "";
  if (key == "join") return ActionSignal{id, "join"};
  if (key == "default") return ActionSignal{id, ""};
  return std::nullopt;
}

}  // namespace shell::services
