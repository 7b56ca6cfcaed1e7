// Narrowing what an older build left open: the program's own folders to
// `private_folder_mode` and the files that hold the player's data to
// `private_file_mode`, wherever their modes let more through. A mode is
// only ever narrowed (the bits outside the private mode go, the others
// stay), only an entry this user owns is changed, and a link is never
// followed: a link in our folder never makes us change a file elsewhere.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "records/result.hpp"

namespace host {

// The entries of a folder looked at, at most.
inline constexpr int narrow_entry_limit = 10'000;

// Narrows the folder at `folder` (its last component not followed): true
// when its mode changed; false when it is missing, a link, not a folder,
// another user's, or narrow already.
records::Result<bool, std::error_code> narrow_folder(const std::filesystem::path& folder);

struct NarrowedFiles {
  std::size_t changed = 0;
  std::vector<std::pair<std::filesystem::path, std::error_code>> failed;
};

// Narrows the regular files directly in `folder` whose names `is_private`
// takes; links, folders, FIFOs and the like are left as they are, and so is
// everything in a folder that is itself a link.
NarrowedFiles narrow_files(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view name)>& is_private);

}  // namespace host
