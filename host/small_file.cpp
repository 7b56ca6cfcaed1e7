/*
 * Reads a whole file into a string, up to a size cap, and reports failures as a `SmallFileError`
 * that can word itself. The type and size are checked by path and again on the open descriptor,
 * and the read loop enforces the cap once more, because the file may be replaced or grow between
 * these steps.
 */
#include "host/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/display_path.hpp"
#include "host/unique_fd.hpp"

namespace host {
namespace {

// A read interrupted this many times in a row is given up.
constexpr int interrupt_limit = 64;

records::Err<SmallFileError> failure(SmallFileProblem problem, const std::filesystem::path& path, std::size_t max_bytes,
                                     int error = 0) {
  SmallFileError out{problem, path, max_bytes, {}};
  if (error != 0) out.io = std::error_code(error, std::generic_category());
  return records::Err{std::move(out)};
}

records::Err<SmallFileError> system_failure(const std::filesystem::path& path, std::size_t max_bytes) {
  // Saved first, before another call can overwrite `errno`.
  const int error = errno;
  // `ENOTDIR` means that a parent in the path is not a folder, so the file cannot exist either.
  if (error == ENOENT || error == ENOTDIR) return failure(SmallFileProblem::Missing, path, max_bytes);
  return failure(SmallFileProblem::Failed, path, max_bytes, error);
}

}  // namespace

std::string SmallFileError::reason() const {
  switch (problem) {
    case SmallFileProblem::Missing: return "does not exist";
    case SmallFileProblem::NotRegular: return "not a regular file";
    case SmallFileProblem::TooLarge: return "larger than " + std::to_string(max_bytes) + " bytes";
    case SmallFileProblem::Failed: break;
  }
  // `io` is set only when an errno value was passed to `failure`.
  return io ? io.message() : std::string("unknown failure");
}

std::string SmallFileError::text() const {
  const std::string shown = display_path(path);
  switch (problem) {
    case SmallFileProblem::Missing: return shown + " does not exist";
    case SmallFileProblem::NotRegular: return shown + " is not a regular file";
    case SmallFileProblem::TooLarge: return shown + " is " + reason();
    case SmallFileProblem::Failed: break;
  }
  return "could not read " + shown + ": " + reason();
}

records::Result<std::string, SmallFileError> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Looked at before it is opened: a device is never opened at all.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return system_failure(path, max_bytes);
  if (!S_ISREG(st.st_mode)) return failure(SmallFileProblem::NotRegular, path, max_bytes);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return failure(SmallFileProblem::TooLarge, path, max_bytes);

  // Opened without blocking, so that a pipe put there since cannot stall the caller.
  const UniqueFd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.get() < 0) return system_failure(path, max_bytes);
  if (::fstat(file.get(), &st) != 0) return system_failure(path, max_bytes);
  if (!S_ISREG(st.st_mode)) return failure(SmallFileProblem::NotRegular, path, max_bytes);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return failure(SmallFileProblem::TooLarge, path, max_bytes);

  // One byte past the cap tells a file that grew meanwhile.
  std::string bytes(
      static_cast<std::size_t>(st.st_size) + 1 <= max_bytes ? static_cast<std::size_t>(st.st_size) + 1 : max_bytes + 1,
      '\0');
  std::size_t have = 0;
  int interrupts = 0;
  for (;;) {
    // A full buffer means the file holds more than its reported size suggested. It doubles, but
    // never beyond one byte over the cap; filling that last byte proves the file too large.
    if (have == bytes.size()) {
      if (have > max_bytes) return failure(SmallFileProblem::TooLarge, path, max_bytes);
      bytes.resize(std::min(bytes.size() * 2, max_bytes + 1));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + have, bytes.size() - have);
    if (got < 0) {
      // Only interruptions in a row count, as a successful read resets the counter. The 64th is
      // returned as a failure carrying `EINTR`.
      if (errno == EINTR && ++interrupts < interrupt_limit) continue;
      return system_failure(path, max_bytes);
    }
    interrupts = 0;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > max_bytes) return failure(SmallFileProblem::TooLarge, path, max_bytes);
  // Cuts off the unused zero bytes, so the result has exactly the length read.
  bytes.resize(have);
  return bytes;
}

}  // namespace host
