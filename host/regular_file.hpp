// Opening a file that the program reads piece by piece (a package to hash,
// verify or copy): links are followed, the open never waits (a pipe named
// like a package would otherwise hang it), and anything but a regular file
// is refused with "not a regular file". Paths holding NUL never reach the
// system (`unusable_path`).
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

#include "records/result.hpp"

namespace host {

// Failures of our own beside the system's errno values.
enum class FileErrc {
  NotRegular = 1,  // "not a regular file"
  UnexpectedEof,   // "unexpected end of file"
  InvalidData,     // "invalid data"
  NulInPath,       // "path contains a NUL byte"
};
const std::error_category& file_category();
std::error_code make_error_code(FileErrc error);

// Nothing, or `nul_in_path` when the path holds a NUL byte: the system would
// read it only up to that byte and so act on another, shorter path. Every
// path that comes from outside is checked here before the system sees it.
std::error_code unusable_path(const std::filesystem::path& path);
// The error `unusable_path` gives, for telling a refused path apart.
std::error_code unusable_path_error();

// A descriptor closed when it goes.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
  int get() const { return fd_; }
  // Hands the descriptor over; this object no longer closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens the regular file at `path` for reading.
records::Result<OpenFile, std::error_code> open_regular_file(const std::filesystem::path& path);

// Reads up to `size` bytes; an interrupted read is repeated. -1 with errno
// set on failure, 0 at the end.
long read_some(int fd, char* data, std::size_t size);

}  // namespace host

template <>
struct std::is_error_code_enum<host::FileErrc> : std::true_type {};
