// The failures of the package gate and of package installs. The text is
// the message; the system's or the ZIP reader's error travels beside it so
// that a full disk, a refused permission or an existing file can be told
// apart from other failures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/mapindex/map_index.hpp"

namespace core::install {

struct ArchiveError {
  enum class Kind : std::uint8_t {
    UnsafePackageFilename,  // name
    Open,                   // path, io
    InvalidZip,             // path, io (when the reader failed reading), detail
    UnsafeEntryPath,        // name
    ForbiddenExecutable,    // name
    BspNotLoadable,         // name, bsp (io set when the reader failed reading)
    InvalidWantedMapName,   // name
    MissingWantedMap,       // name
    ChecksumMismatch,       // name, published, found
    AlreadyExists,          // path
    Install,                // path, io
  };
  Kind kind = Kind::Install;
  std::string name;
  std::filesystem::path path;
  std::error_code io;
  std::string detail;
  std::optional<mapindex::BspHeaderError> bsp;
  std::int32_t published = 0;
  std::vector<std::int32_t> found;

  // "unsafe package filename \"con.pk3\"", "could not open archive <path>", ...
  std::string text() const;
};

}  // namespace core::install
