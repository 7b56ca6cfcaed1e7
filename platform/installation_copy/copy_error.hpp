// Every failure of copying a game folder and of checking whether the
// program may write to one, with the message the player sees. The system
// error or identification error a failure carries travels with it but is
// never part of the message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/install/install_error.hpp"

namespace platform::installation_copy {

struct CopyError {
  // In the order of declaration; each names what it carries.
  enum class Kind : std::uint8_t {
    Install,                  // install: the source's identification failure
    WriteCheck,               // io, path: the folder whose probe failed
    Walk,                     // io: the walker's failure
    Link,                     // path: the link
    TooLarge,                 // nothing
    SourceChanged,            // total/copied files and bytes
    DestinationExists,        // path: the destination as passed
    NoParent,                 // path: the destination
    InexactDestination,       // path: the destination; io: a refused path
    DestinationInsideSource,  // path: the destination
    FreeSpaceCheck,           // io, path: the parent
    NotEnoughSpace,           // needed, available, path: the destination
    NoTemporaryFolder,        // path: the parent
    OutsideSource,            // path: the entry
    Cancelled,                // nothing
    Io,                       // io, path
    CopyUnidentified,         // install, path: the folder identified
    CopyMismatch,             // nothing
  };

  Kind kind = Kind::Io;
  std::filesystem::path path;
  std::error_code io;
  std::optional<core::install::InstallError> install;
  // SourceChanged: the measured totals and what was copied; NotEnoughSpace:
  // needed in total_bytes, available in copied_bytes.
  std::uint64_t total_files = 0;
  std::uint64_t copied_files = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t copied_bytes = 0;

  static CopyError at(Kind kind, std::filesystem::path path, std::error_code io = {});
  static CopyError of(Kind kind) { return CopyError{kind, {}, {}, {}}; }
  static CopyError io_at(std::filesystem::path path, int errno_value);
  static CopyError walk(int errno_value);

  // The message, exactly as the player reads it.
  std::string message() const;
};

}  // namespace platform::installation_copy
