#include "core/content/staged_download.hpp"

#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace core::content {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class RunningDigest {
 public:
  explicit RunningDigest(DigestKind kind) : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256(),
                                        nullptr) == 1;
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

}  // namespace

host::http::ClientSettings download_client_settings(std::string ca_file) {
  host::http::ClientSettings settings;
  settings.user_agent = "Quillmar/0.1 (MOHAA content resolver)";
  settings.ca_file = std::move(ca_file);
  settings.connect_timeout = download_connect_timeout;
  settings.silence_timeout = download_silence_timeout;
  settings.total_timeout = download_attempt_timeout;
  return settings;
}

StagingFile& StagingFile::operator=(StagingFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    ops_ = other.ops_;
    other.path_.clear();
  }
  return *this;
}

void StagingFile::discard() {
  if (path_.empty()) return;
  (void)ops_->unlink(path_);
  path_.clear();
}

records::Result<void, host::AtomicFileError> StagingFile::publish(const std::filesystem::path& target) {
  auto moved = host::move_without_replacing(path_, target, *ops_);
  if (!moved) {
    discard();
    return records::Err{moved.error()};
  }
  path_.clear();
  return {};
}

records::Result<StreamedBody, StreamFailure> stream_into_folder(const host::http::Client& client, const std::string& url,
                                                                const std::filesystem::path& folder,
                                                                const StreamSettings& settings) {
  host::FileOps& ops = settings.ops ? *settings.ops : host::system_file_ops();
  StreamedBody body;
  std::optional<StreamFailure> own_failure;
  RunningDigest digest(settings.digest);
  int fd = -1;

  host::http::Request request;
  request.url = url;
  request.headers.emplace_back("User-Agent", client.settings().user_agent);
  request.max_body = settings.max_bytes;
  request.cancel = settings.cancel;
  request.receive_buffer = download_piece_bytes;

  host::http::Receiver receiver;
  receiver.head = [&](const host::http::Head& head) {
    body.declared_length = head.declared_length;
    auto opened = host::open_kept_file(folder, 0600, ops);
    if (!opened) {
      own_failure = StreamFailure{StreamFailure::Kind::CreateFile, {}, folder, opened.error().io};
      return false;
    }
    fd = opened->fd;
    body.file = StagingFile(opened->path, ops);
    if (settings.progress) settings.progress(0, body.declared_length);
    return true;
  };
  receiver.body = [&](std::string_view piece) {
    if (piece.empty()) return true;
    digest.update(piece);
    if (auto io = host::write_all(ops, fd, piece.data(), piece.size())) {
      own_failure = StreamFailure{StreamFailure::Kind::WriteFile, {}, body.file.path(), io};
      return false;
    }
    body.received += piece.size();
    if (settings.progress) settings.progress(body.received, body.declared_length);
    return true;
  };

  auto fetched = client.fetch(request, receiver);
  const bool closed = fd < 0 || ops.close(fd) == 0;
  const std::error_code close_error = closed ? std::error_code{} : std::error_code(errno, std::generic_category());
  if (own_failure) return records::Err{std::move(*own_failure)};
  if (!fetched) return records::Err{StreamFailure{StreamFailure::Kind::Transfer, std::move(fetched).error(), {}, {}}};
  if (!closed) return records::Err{StreamFailure{StreamFailure::Kind::WriteFile, {}, body.file.path(), close_error}};
  if (fd < 0) {
    // Every accepted answer passes the head first; this is only a guard.
    host::http::HttpFailure none;
    none.error = host::http::HttpError::Transport;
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

records::Result<StagingFolder, std::error_code> StagingFolder::create() {
  std::string name = (system_temporary_folder() / ".tmpXXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return records::Err{std::error_code(errno, std::generic_category())};
  return StagingFolder(std::filesystem::path(name));
}

StagingFolder::~StagingFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace core::content
