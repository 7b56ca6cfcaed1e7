// The text of a file-system path as JSON carries it: the path's bytes,
// which must be valid UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace records::json {

inline constexpr std::string_view invalid_path_text = "path contains invalid UTF-8 characters";

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view bytes);

// The path's text, or "path contains invalid UTF-8 characters".
Result<std::string> path_text(const std::filesystem::path& path);

}  // namespace records::json
