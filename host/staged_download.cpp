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

// The digest on a thread of its own, so that hashing a piece overlaps
// receiving and writing the next: MD5 alone runs at about the speed of a
// loopback transfer. Pieces are copied into blocks, queued up to
// `max_queued` bytes; the hashing side always drains the queue, so a full
// queue waits only for the hash of the blocks before.
class DigestWorker {
 public:
  explicit DigestWorker(DigestKind kind) : digest_(kind), thread_([this] { run(); }) {}
  DigestWorker(const DigestWorker&) = delete;
  DigestWorker& operator=(const DigestWorker&) = delete;
  ~DigestWorker() { stop(); }

  // Gathers pieces into blocks of `block` bytes, so that the hashing side
  // wakes once per block, not once per transport piece.
  void update(std::string_view bytes) {
    if (gathering_.capacity() < block) gathering_.reserve(block);
    gathering_.insert(gathering_.end(), bytes.begin(), bytes.end());
    if (gathering_.size() >= block) hand_over();
  }

  std::string finish() {
    if (!gathering_.empty()) hand_over();
    stop();
    return digest_.finish();
  }

 private:
  static constexpr std::size_t block = 1024 * 1024;
  static constexpr std::size_t max_queued = 4 * block;

  void hand_over() {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return queued_ + gathering_.size() <= max_queued || queued_ == 0; });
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
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !pieces_.empty() || done_; });
      if (pieces_.empty()) return;
      std::vector<char> piece = std::move(pieces_.front());
      pieces_.pop_front();
      lock.unlock();
      digest_.update(std::string_view(piece.data(), piece.size()));
      lock.lock();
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
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<std::vector<char>> pieces_;
  std::vector<std::vector<char>> spare_;
  std::vector<char> gathering_;  // the writer's side only
  std::size_t queued_ = 0;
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
  DigestWorker digest(settings.digest);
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
    body.file = StagingFile(opened->path, ops, std::move(opened->lock));
    if (settings.progress) settings.progress(0, body.declared_length);
    return !cancelled();
  };
  receiver.body = [&](std::string_view piece) {
    if (piece.empty()) return true;
    digest.update(piece);
    if (auto io = write_all(ops, fd, piece.data(), piece.size())) {
      own_failure = StreamFailure{StreamFailure::Kind::WriteFile, {}, body.file.path(), io};
      return false;
    }
    body.received += piece.size();
    if (settings.progress) settings.progress(body.received, body.declared_length);
    return !cancelled();
  };

  auto fetched = client.fetch(request, receiver);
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
  body.digest = digest.finish();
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
