#include "host/http/trusted_certificates.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::http {
namespace {

// A regular file of at most `cap` bytes; a FIFO or a device is refused
// without waiting on it.
records::Result<std::string, std::string> read_small_file(const std::string& path, std::size_t cap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return records::Err{std::string(std::strerror(errno))};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return records::Err{std::string(std::strerror(errno))};
  if (!S_ISREG(info.st_mode)) return records::Err{std::string("not a regular file")};
  if (static_cast<std::uint64_t>(info.st_size) > cap) return records::Err{std::string("file too large")};
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return records::Err{std::string(std::strerror(errno))};
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > cap) return records::Err{std::string("file too large")};
  }
  return out;
}

}  // namespace

records::Result<std::shared_ptr<const TrustedCertificates>, std::string> TrustedCertificates::load(
    const std::string& path) {
  auto text = read_small_file(path, max_file_bytes);
  if (!text) return records::Err{"cannot read " + path + ": " + text.error()};
  std::shared_ptr<TrustedCertificates> trust(new TrustedCertificates());
  BIO* bio = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
  if (bio == nullptr) return records::Err{std::string("out of memory")};
  while (trust->certificates_.size() < max_certificates) {
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (certificate == nullptr) break;
    trust->certificates_.push_back(certificate);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the file reads as an error
  if (trust->certificates_.empty()) return records::Err{path + " holds no PEM certificate"};
  return std::shared_ptr<const TrustedCertificates>(std::move(trust));
}

TrustedCertificates::~TrustedCertificates() {
  for (void* certificate : certificates_) X509_free(static_cast<X509*>(certificate));
}

bool TrustedCertificates::add_to(void* ssl_ctx) const {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr) return false;
  for (void* certificate : certificates_) {
    // A certificate the store already holds is accepted as it is.
    if (X509_STORE_add_cert(store, static_cast<X509*>(certificate)) != 1) {
      ERR_clear_error();
      return false;
    }
  }
  return true;
}

}  // namespace host::http
