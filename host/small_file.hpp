// Reading a small file whole, for files the program reads at start or on a
// command: never waits on what is not a regular file, never reads past a cap.
//
// The name is looked up first and anything but a regular file (a pipe, a
// device, a folder, a socket) is refused without being opened; the file is
// then opened without blocking and checked again on the open descriptor, so
// that a swap in between changes nothing. At most `max_bytes` + 1 bytes are
// read, so a file that is larger, or grows while it is read, is refused too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "records/result.hpp"

namespace host {

enum class SmallFileProblem : std::uint8_t {
  Missing,     // nothing of that name (or a folder on the way is missing)
  NotRegular,  // a pipe, a device, a folder, a socket
  TooLarge,    // more than the caller's cap
  Failed,      // the system refused to look it up, open or read it; `io` says why
};

struct SmallFileError {
  SmallFileProblem problem = SmallFileProblem::Failed;
  std::filesystem::path path;
  std::size_t max_bytes = 0;  // TooLarge
  std::error_code io;         // Failed

  bool missing() const { return problem == SmallFileProblem::Missing; }
  // Why the file could not be used, naming the path: "<path> is not a
  // regular file", "<path> is larger than N bytes", "<path> does not exist",
  // "could not read <path>: <system text>".
  std::string text() const;
  // The reason alone, without the path: "not a regular file", "larger than
  // N bytes", "does not exist", or the system's text.
  std::string reason() const;
};

// The whole contents of the regular file at `path`, of at most `max_bytes`.
records::Result<std::string, SmallFileError> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace host
