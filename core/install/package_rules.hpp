// The rules every content package meets before it reaches a game folder:
// its file name, each entry's path, where it lands in a folder, and whether
// it carries the map that was wanted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/archive_error.hpp"
#include "core/mapindex/map_key.hpp"
#include "records/result.hpp"

namespace core::install {

// One map found in an archive, in archive order.
struct ArchiveMap {
  std::string entry;  // the entry's name as stored
  mapindex::MapKey key;
  std::int32_t checksum = 0;  // bytes 8 to 11 of its BSP header

  friend bool operator==(const ArchiveMap&, const ArchiveMap&) = default;
};

struct WantedMapMatch {
  std::string wanted;
  std::string entry;
  mapindex::MapKey key;
  std::int32_t checksum = 0;
  bool checksum_checked = false;
};

// A name that may be installed: not empty, no "/", "\", ":" or NUL, not "."
// or "..", not ending in a space or ".", no reserved device name as its stem,
// ending in ".pk3" (any case). Else UnsafePackageFilename.
records::Result<void, ArchiveError> check_package_file_name(std::string_view name);

// An entry path that stays inside: no leading "/" or "\", no drive, no ".."
// component. Else UnsafeEntryPath with the name as stored.
records::Result<void, ArchiveError> sanitize_entry_path(std::string_view name);

// The folder's entry named like `file_name` apart from ASCII letter case,
// or none; Install with the folder when it cannot be listed.
records::Result<std::optional<std::filesystem::path>, ArchiveError> destination_path(
    const std::filesystem::path& folder, std::string_view file_name);

// The first map with the wanted name's key (and the published checksum,
// when there is one).
records::Result<WantedMapMatch, ArchiveError> check_wanted_map(const std::vector<ArchiveMap>& maps,
                                                               std::string_view wanted,
                                                               std::optional<std::int32_t> published);

}  // namespace core::install
