// The command keys of the shell's own services, as a page sends them
// ("plugin:" marker, service, "|", command). The shell answers them itself;
// the access list grants them like the program's commands, and the opener's
// grant carries its address scope. A per-call channel's messages are pushed
// to the page, with no command.
#pragma once

#include <string_view>

namespace config::access::shell_command {

inline constexpr std::string_view app_version = "plugin:app|version";
inline constexpr std::string_view listen = "plugin:event|listen";
inline constexpr std::string_view unlisten = "plugin:event|unlisten";
inline constexpr std::string_view set_focus = "plugin:window|set_focus";
inline constexpr std::string_view request_user_attention = "plugin:window|request_user_attention";
inline constexpr std::string_view open_url = "plugin:opener|open_url";

}  // namespace config::access::shell_command
