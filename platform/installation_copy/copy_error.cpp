/*
 * Builds the copy's failures and words them for the player. The factories set the kind, path and
 * system code, and callers add an identification error or totals afterwards where the kind needs
 * them. message() then picks its sentence by kind, so a field filled for the wrong kind goes
 * unseen.
 */
#include "platform/installation_copy/copy_error.hpp"

#include "host/regular_file.hpp"
#include "host/shown_path.hpp"

namespace platform::installation_copy {

// `install` and the four counters keep their defaults; copy_installation, for one, fills them in
// on the returned error.
CopyError CopyError::at(Kind kind, std::filesystem::path path, std::error_code io) {
  CopyError error;
  error.kind = kind;
  error.path = std::move(path);
  error.io = io;
  return error;
}

// Takes the errno value as an argument, so a caller can pass one it chose itself, such as EINVAL
// for a pipe met in the source.
CopyError CopyError::io_at(std::filesystem::path path, int errno_value) {
  return at(Kind::Io, std::move(path), std::error_code(errno_value, std::generic_category()));
}

// The path stays empty, which the Walk message allows for by naming none.
CopyError CopyError::walk(int errno_value) {
  return at(Kind::Walk, {}, std::error_code(errno_value, std::generic_category()));
}

std::string CopyError::message() const {
  const std::string shown = host::shown_path(path);
  const auto n = [](std::uint64_t value) { return std::to_string(value); };
  switch (kind) {
    // The identification error speaks for itself; the path is used only when none was attached.
    case Kind::Install: return install ? install->message() : "could not inspect " + shown;
    case Kind::WriteCheck: return "could not check whether Quillmar may write to " + shown;
    case Kind::Walk: return "could not read the complete game folder";
    case Kind::Link: return "the game folder contains a link Quillmar will not follow: " + shown;
    case Kind::TooLarge: return "the game folder is too large to measure safely";
    case Kind::SourceChanged:
      return "the original game folder changed while it was being copied (expected " + n(total_files) + " files and " +
             n(total_bytes) + " bytes; copied " + n(copied_files) + " files and " + n(copied_bytes) + " bytes)";
    case Kind::DestinationExists: return "the copy destination already exists: " + shown;
    case Kind::NoParent: return "the copy destination has no parent folder: " + shown;
    case Kind::InexactDestination:
      // For a path refused as unusable, the code's own text replaces the path in the sentence.
      if (io == host::unusable_path_error()) return "the copy destination is not an exact folder path: " + io.message();
      return "the copy destination is not an exact folder path: " + shown;
    case Kind::DestinationInsideSource:
      return "the copy destination must not be inside the original game folder: " + shown;
    case Kind::FreeSpaceCheck: return "could not check free space for " + shown;
    case Kind::NotEnoughSpace:
      // With total_bytes 5000 and copied_bytes 3000 this reads "needs 5000 bytes, but only 3000
      // bytes are available".
      return "the game needs " + n(total_bytes) + " bytes, but only " + n(copied_bytes) + " bytes are available at " +
             shown;
    case Kind::NoTemporaryFolder: return "could not create a temporary copy folder under " + shown;
    case Kind::OutsideSource: return "a copied path was outside the selected game folder: " + shown;
    case Kind::Cancelled: return "the game-folder copy was cancelled";
    case Kind::Io: return "could not copy the game folder at " + shown;
    case Kind::CopyUnidentified: return "the completed copy at " + shown + " did not pass the game-folder check";
    case Kind::CopyMismatch: return "the completed copy did not match the original game installation";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers that
  // check enum switches can point out a new Kind without a message.
  return "could not copy the game folder at " + shown;
}

}  // namespace platform::installation_copy
