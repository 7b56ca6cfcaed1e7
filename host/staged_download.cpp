#include "host/staged_download.hpp"

#include <openssl/evp.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace host {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

const EVP_MD* algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return EVP_md5();
    case DigestKind::Sha256: return EVP_sha256();
    case DigestKind::Blake2b512: return EVP_blake2b512();
  }
  return EVP_sha256();
}

class RunningDigest {
 public:
  explicit RunningDigest(DigestKind kind) : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), algorithm(kind), nullptr) == 1;
  }
  void update(std::string_view bytes) {
    if (ok_) ok_ = EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) == 1;
  }
  // Empty when the library failed (a digest that then matches nothing).
  std::string finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
  bool ok_ = false;
};

// Writing and hashing on a thread of their own: the receiving side only
// gathers the transport's pieces into blocks of `block` bytes, and this
// thread writes each block to the file and runs the digest over it, so that
// neither a write nor the hash of one block holds up receiving the next, and
// the file gets a few large writes instead of one per piece. Blocks are
// queued up to `max_queued` bytes; this side always drains the queue, so a
// full queue waits only for the blocks before. The first failed write is
// kept: the gathering side sees it at its next block and stops the transfer.
class BlockWriter {
 public:
  BlockWriter(DigestKind kind, FileOps& ops) : digest_(kind), ops_(ops), thread_([this] { run(); }) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter() { stop(); }

  // The file the blocks go to; set once, before the first piece.
  void open(int fd) { fd_ = fd; }

  // Gathers a piece; false once a write failed (see `failure`).
  bool add(std::string_view bytes) {
    if (gathering_.capacity() < block) gathering_.reserve(block);
    gathering_.insert(gathering_.end(), bytes.begin(), bytes.end());
    return gathering_.size() < block || hand_over();
  }

  // Writes what is gathered, waits for every block and stops the thread.
  // The digest, or the first write's error.
  records::Result<std::string, std::error_code> finish() {
    if (!gathering_.empty()) hand_over();
    stop();
    if (failed_) return records::Err{failed_};
    return digest_.finish();
  }

  std::error_code failure() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  static constexpr std::size_t block = 1024 * 1024;
  static constexpr std::size_t max_queued = 4 * block;

  bool hand_over() {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return queued_ + gathering_.size() <= max_queued || queued_ == 0 || failed_; });
    if (failed_) {
      gathering_.clear();
      return false;
    }
    std::vector<char> next;
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
    next.clear();
    queued_ += gathering_.size();
    pieces_.push_back(std::move(gathering_));
    gathering_ = std::move(next);
    lock.unlock();
    ready_.notify_one();
    return true;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !pieces_.empty() || done_; });
      if (pieces_.empty()) return;
      std::vector<char> piece = std::move(pieces_.front());
      pieces_.pop_front();
      const bool write = !failed_;
      lock.unlock();
      std::error_code io;
      if (write) {
        io = write_all(ops_, fd_, piece.data(), piece.size());
        if (!io) digest_.update(std::string_view(piece.data(), piece.size()));
      }
      lock.lock();
      if (io && !failed_) failed_ = io;
      queued_ -= piece.size();
      if (spare_.size() < 2) spare_.push_back(std::move(piece));
      space_.notify_one();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  RunningDigest digest_;
  FileOps& ops_;
  int fd_ = -1;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<std::vector<char>> pieces_;
  std::vector<std::vector<char>> spare_;
  std::vector<char> gathering_;  // the gathering side's only
  std::size_t queued_ = 0;
  std::error_code failed_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace

StagingFile& StagingFile::operator=(StagingFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    ops_ = other.ops_;
    lock_ = std::move(other.lock_);
    other.path_.clear();
  }
  return *this;
}

void StagingFile::discard() {
  if (path_.empty()) return;
  (void)ops_->unlink(path_);
  path_.clear();
  lock_.release();
}

records::Result<void, host::AtomicFileError> StagingFile::publish(const std::filesystem::path& target) {
  auto moved = move_without_replacing(path_, target, *ops_);
  if (!moved) {
    discard();
    return records::Err{moved.error()};
  }
  path_.clear();
  lock_.release();
  return {};
}

records::Result<StreamedBody, StreamFailure> stream_into_folder(const http::Client& client, const std::string& url,
                                                                const std::filesystem::path& folder,
                                                                const StreamSettings& settings) {
  FileOps& ops = settings.ops ? *settings.ops : system_file_ops();
  StreamedBody body;
  std::optional<StreamFailure> own_failure;
  BlockWriter writer(settings.digest, ops);
  int fd = -1;

  http::Request request;
  request.url = url;
  request.headers.emplace_back("User-Agent", client.settings().user_agent);
  request.headers.insert(request.headers.end(), settings.headers.begin(), settings.headers.end());
  request.max_body = settings.max_bytes;
  request.cancel = settings.cancel;
  request.https_only = settings.https_only;
  request.receive_buffer = settings.receive_buffer;
  auto cancelled = [&] { return settings.cancel != nullptr && settings.cancel->load(); };

  http::Receiver receiver;
  receiver.head = [&](const http::Head& head) {
    body.declared_length = head.declared_length;
    auto opened = open_kept_file(folder, 0600, ops);
    if (!opened) {
      own_failure = StreamFailure{StreamFailure::Kind::CreateFile, {}, folder, opened.error().io};
      return false;
    }
    fd = opened->fd;
    writer.open(fd);
    body.file = StagingFile(opened->path, ops, std::move(opened->lock));
    if (settings.progress) settings.progress(0, body.declared_length);
    return !cancelled();
  };
  receiver.body = [&](std::string_view piece) {
    if (piece.empty()) return true;
    if (!writer.add(piece)) {
      own_failure = StreamFailure{StreamFailure::Kind::WriteFile, {}, body.file.path(), writer.failure()};
      return false;
    }
    body.received += piece.size();
    if (settings.progress) settings.progress(body.received, body.declared_length);
    return !cancelled();
  };

  auto fetched = client.fetch(request, receiver);
  // Every block is written (or the first failure known) before the close.
  auto written = writer.finish();
  if (!written && !own_failure && fd >= 0)
    own_failure = StreamFailure{StreamFailure::Kind::WriteFile, {}, body.file.path(), written.error()};
  const bool closed = fd < 0 || ops.close(fd) == 0;
  const std::error_code close_error = closed ? std::error_code{} : std::error_code(errno, std::generic_category());
  if (own_failure) return records::Err{std::move(*own_failure)};
  if (!fetched) return records::Err{StreamFailure{StreamFailure::Kind::Transfer, std::move(fetched).error(), {}, {}}};
  if (!closed) return records::Err{StreamFailure{StreamFailure::Kind::WriteFile, {}, body.file.path(), close_error}};
  if (fd < 0) {
    // Every accepted answer passes the head first; this is only a guard.
    http::HttpFailure none;
    none.error = http::HttpError::Transport;
    none.detail = "no answer head";
    return records::Err{StreamFailure{StreamFailure::Kind::Transfer, std::move(none), {}, {}}};
  }
  body.digest = std::move(*written);
  return body;
}

std::filesystem::path system_temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

bool is_staging_folder_name(std::string_view name) { return matches_random_name(name, staging_folder_prefix); }

std::size_t sweep_staging_folders(const std::filesystem::path& root) {
  return sweep_temporaries(root, std::span(&staging_folder_pattern, 1));
}

records::Result<StagingFolder, std::error_code> StagingFolder::create(const std::filesystem::path& root) {
  sweep_staging_folders(root);
  auto made = make_locked_folder(root, staging_folder_prefix, 0700);
  if (!made) return records::Err{made.error()};
  return StagingFolder(TemporaryFolder(std::move(*made)));
}

}  // namespace host
