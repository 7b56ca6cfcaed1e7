/*
 * Builds the one-line message of an archive failure from the fields that its kind fills in.
 */
#include "core/install/archive_error.hpp"

#include "core/content/quoted.hpp"
#include "host/display_path.hpp"
#include "host/temporary.hpp"

namespace core::install {

// Most messages show either the quoted name or the path. The I/O error enters the text only for
// Install; for Open and InvalidZip a caller has to read "io" or "detail" itself to learn the
// cause.
std::string ArchiveError::text() const {
  using content::quoted_text;
  const std::string shown = host::display_path(path);
  switch (kind) {
    case Kind::UnsafePackageFilename: return "unsafe package filename " + quoted_text(name);
    case Kind::Open: return "could not open archive " + shown;
    case Kind::InvalidZip: return "invalid ZIP archive " + shown;
    case Kind::UnsafeEntryPath: return "unsafe archive entry path " + quoted_text(name);
    case Kind::ForbiddenExecutable: return "archive contains forbidden executable entry " + quoted_text(name);
    case Kind::BspNotLoadable: return "archive BSP " + quoted_text(name) + " is not engine-loadable";
    case Kind::InvalidWantedMapName: return "invalid wanted map name " + quoted_text(name);
    case Kind::MissingWantedMap: return "archive does not contain wanted map " + quoted_text(name);
    case Kind::ChecksumMismatch:
      // Only the published checksum is shown; the ones found stay in "found".
      return "archive map " + quoted_text(name) + " does not match published checksum " + std::to_string(published);
    case Kind::AlreadyExists: return "package already exists at " + shown;
    case Kind::Install: return host::failure_at("could not install archive", path, io);
  }
  // Reached only when the kind holds none of the listed values.
  return "archive error";
}

}  // namespace core::install
