// Names in game folders, compared the way the system the game was made for
// compares them: without regard to ASCII letter case ("MOHAA.exe" and
// "mohaa.exe", "Main" and "main" are one name there).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// ASCII letters A to Z turned to lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// Finds the entry of `folder` whose name equals `name` without regard to
// ASCII case: the exact name when it exists, else the first match in byte
// order of the folder's names. None when nothing matches or the folder
// cannot be read. Links are not followed for the match itself; callers test
// the kind of what they found. Reads at most a bounded number of entries.
std::optional<std::filesystem::path> find_entry_ignoring_case(const std::filesystem::path& folder,
                                                              std::string_view name);

// `folder / name`, with `name` replaced by the spelling found on disk when
// an entry matches it without regard to case; the plain join otherwise.
std::filesystem::path join_ignoring_case(const std::filesystem::path& folder, std::string_view name);

}  // namespace host
