// Paths as texts show them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// A path in its ordinary display form: its bytes, invalid text replaced.
inline std::string display_path(const std::filesystem::path& path) { return replace_invalid_utf8(path.native()); }

}  // namespace host
