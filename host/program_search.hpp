// The one search of a program in a search path ($PATH's form).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The first executable regular file named `name` in the absolute folders of
// `search_path` (":"-separated, as $PATH); empty and relative entries are
// skipped, and at most 256 entries are looked at. A name that is empty or
// holds "/" is not searched.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path);

}  // namespace host
