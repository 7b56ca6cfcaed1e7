// Map keys: the one test of whether two map names mean the same map. A key
// is the name trimmed of white space, with "\" turned into "/", ASCII
// letters lower-cased, one leading "maps/" and one trailing ".bsp" removed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/catalogue_resolution.hpp"

namespace core::mapindex {

using records::MapKey;

// Whether a code point is Unicode white space (the White_Space property).
bool is_white_space(char32_t code_point);

// The text without Unicode white space at either end (UTF-8; bytes that do
// not decode are never white space).
std::string_view trim_white_space(std::string_view text);

// The key of a map name; none for a name that leaves nothing.
std::optional<MapKey> normalize_map_key(std::string_view name);

struct MapEntry {
  MapKey key;
  std::string name;  // between "maps/" and ".bsp", "/" separators, case kept
};

// Whether a package entry (or a walked file's relative text) is a map under
// "maps/" with the extension "bsp", and which.
std::optional<MapEntry> map_entry_key(std::string_view entry_name);

}  // namespace core::mapindex
