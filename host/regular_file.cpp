/*
 * Opens regular files for piecewise reading and defines the error category for failures that have
 * no errno value. `open_regular_file` refuses a NUL path first, then opens, then checks the type,
 * and hands the caller an `OpenFile` that owns the descriptor for use with `read_some`.
 */
#include "host/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace host {
namespace {

class FileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "quillmar.file"; }
  std::string message(int value) const override {
    switch (static_cast<FileErrc>(value)) {
      case FileErrc::NotRegular: return "not a regular file";
      case FileErrc::UnexpectedEof: return "unexpected end of file";
      case FileErrc::InvalidData: return "invalid data";
      case FileErrc::NulInPath: return "path contains a NUL byte";
    }
    return "file error";
  }
};

}  // namespace

const std::error_category& file_category() {
  // Error categories are compared by address, so every code must refer to this one instance.
  static const FileCategory category;
  return category;
}

std::error_code make_error_code(FileErrc error) { return {static_cast<int>(error), file_category()}; }

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code unusable_path_error() { return make_error_code(FileErrc::NulInPath); }

std::error_code unusable_path(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return unusable_path_error();
  return {};
}

records::Result<OpenFile, std::error_code> open_regular_file(const std::filesystem::path& path) {
  if (const auto refused = unusable_path(path)) return records::Err{refused};
  // Owned at once, so each early return below closes the descriptor.
  OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return records::Err{std::error_code(errno, std::generic_category())};
  struct stat st {};
  // Asks about the open descriptor rather than the path, so the file checked is the file later
  // read even if the path is replaced meanwhile.
  if (::fstat(file.get(), &st) != 0) return records::Err{std::error_code(errno, std::generic_category())};
  if (!S_ISREG(st.st_mode)) return records::Err{make_error_code(FileErrc::NotRegular)};
  return file;
}

long read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    // A signal arrived before any data was read, so repeating the call loses nothing.
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace host
