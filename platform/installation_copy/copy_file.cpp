#include "platform/installation_copy/copy_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "records/json/json.hpp"

namespace platform::installation_copy {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes all `size` bytes; the errno of a failure, else 0.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Errors of copy_file_range that mean "not here": fall back to read and
// write through the buffer.
bool kernel_copy_unsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

// Errors that belong to the target's side of a kernel copy.
bool is_target_error(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS; }

}  // namespace

void emit_copy_progress(const EventSink& sink, const InstallationCopyProgress& progress) {
  if (!sink) return;
  auto text = records::json::write_compact(progress);
  if (text) sink(copy_progress_event, std::move(*text));
}

void ProgressPacer::update(const InstallationCopyProgress& progress) {
  const Clock::time_point at = now();
  if (sent_any_ && at - last_sent_ < progress_interval) {
    pending_ = true;
    return;
  }
  emit_copy_progress(sink_, progress);
  sent_any_ = true;
  pending_ = false;
  last_sent_ = at;
}

void ProgressPacer::finish(const InstallationCopyProgress& progress) {
  if (sent_any_ && !pending_) return;
  emit_copy_progress(sink_, progress);
  sent_any_ = true;
  pending_ = false;
  last_sent_ = now();
}

records::Result<void, CopyError> copy_file_at(int folder_fd, const char* name, const std::filesystem::path& source,
                                              const std::filesystem::path& target, const std::atomic<bool>& cancel,
                                              InstallationCopyProgress& progress, ProgressPacer& pacer,
                                              ChunkCopier& copier) {
  // O_NONBLOCK: a pipe put in the file's place cannot hold the open.
  constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  const Descriptor in(folder_fd >= 0 ? ::openat(folder_fd, name, read_flags) : ::open(source.c_str(), read_flags));
  if (in.get() < 0) return records::Err{CopyError::io_at(source, errno)};
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return records::Err{CopyError::io_at(source, errno)};
  if (!S_ISREG(st.st_mode)) return records::Err{CopyError::io_at(source, EINVAL)};
  // Reads of a regular file wait for the disk as usual.
  ::fcntl(in.get(), F_SETFL, O_RDONLY);

  const Descriptor out(::open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (out.get() < 0) return records::Err{CopyError::io_at(target, errno)};
  // The permission bits as they were (a native program keeps its execute
  // bits), past the umask; never set-user-ID, set-group-ID or sticky.
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) return records::Err{CopyError::io_at(target, errno)};

  // A small file in one step (one more finds its end); a file that grew
  // past its size goes on in chunks.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  bool first = true;
  while (true) {
    if (cancel.load(std::memory_order_relaxed)) return records::Err{CopyError::of(CopyError::Kind::Cancelled)};
    ssize_t n = -1;
    if (copier.kernel_copy) {
      const std::size_t step = first && size > copy_chunk_bytes && size <= whole_file_bytes
                                   ? static_cast<std::size_t>(size)
                                   : copy_chunk_bytes;
      n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, step, 0);
      if (n < 0 && errno == EINTR) continue;
      // Some file systems answer an empty copy for a file with contents.
      const bool silent = n == 0 && first && st.st_size > 0;
      if ((n < 0 && kernel_copy_unsupported(errno) && first) || silent) {
        copier.kernel_copy = false;
        continue;
      }
      if (n < 0) {
        const int error = errno;
        return records::Err{CopyError::io_at(is_target_error(error) ? target : source, error)};
      }
    } else {
      if (!copier.buffer) copier.buffer = std::make_unique<char[]>(copy_chunk_bytes);
      do {
        n = ::read(in.get(), copier.buffer.get(), copy_chunk_bytes);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return records::Err{CopyError::io_at(source, errno)};
      if (const int error = write_all(out.get(), copier.buffer.get(), static_cast<std::size_t>(n)); error != 0)
        return records::Err{CopyError::io_at(target, error)};
    }
    first = false;
    if (n == 0) {
      ++progress.copied_files;
      pacer.update(progress);
      return {};
    }
    const auto count = static_cast<std::uint64_t>(n);
    if (progress.copied_bytes > std::numeric_limits<std::uint64_t>::max() - count)
      return records::Err{CopyError::of(CopyError::Kind::TooLarge)};
    progress.copied_bytes += count;
    pacer.update(progress);
  }
}

records::Result<void, CopyError> copy_installation_file(const std::filesystem::path& source,
                                                        const std::filesystem::path& target,
                                                        const std::atomic<bool>& cancel,
                                                        InstallationCopyProgress& progress, const EventSink& sink) {
  ChunkCopier copier;
  ProgressPacer pacer(sink);
  auto copied = copy_file_at(-1, nullptr, source, target, cancel, progress, pacer, copier);
  if (copied) pacer.finish(progress);
  return copied;
}

}  // namespace platform::installation_copy
