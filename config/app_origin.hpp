// The application's own origin: the address under which the windows load
// the packed interface through the asset scheme.
#pragma once

#include <string_view>

namespace config {

// The scheme of the packed interface.
inline constexpr std::string_view app_scheme = "quillmar";
// The origin under which the windows load the interface.
inline constexpr std::string_view app_origin = "quillmar://localhost";

// Whether `address` is the application origin or lies under it: the origin
// itself, or followed by a path, a query or a fragment. "quillmar://localhost.evil"
// and "quillmar://localhost:1" are other origins. The one local-origin test
// for the access list and the shell.
bool is_app_address(std::string_view address);

}  // namespace config
