// A path as a message repeats it: its display form, cut like every other
// outside text (records::echo), so that a message stays small whatever path
// it names.
#pragma once

#include <filesystem>
#include <string>

#include "host/display_path.hpp"
#include "records/echo.hpp"

namespace host {

inline std::string shown_path(const std::filesystem::path& path) { return records::echo(display_path(path)); }

}  // namespace host
