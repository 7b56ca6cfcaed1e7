// The certificates of the `tls.ca_file` setting, read once when the client is
// made and added to the system's trusted store of every TLS connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/result.hpp"

namespace host::http {

class TrustedCertificates {
 public:
  // Largest file and number of certificates read.
  static constexpr std::size_t max_file_bytes = 1024 * 1024;
  static constexpr std::size_t max_certificates = 500;

  // Reads a regular file of PEM certificates; fails with the reason when it
  // cannot be read or holds none.
  static records::Result<std::shared_ptr<const TrustedCertificates>, std::string> load(const std::string& path);

  ~TrustedCertificates();
  TrustedCertificates(const TrustedCertificates&) = delete;
  TrustedCertificates& operator=(const TrustedCertificates&) = delete;

  // Adds every certificate to the store of an OpenSSL SSL_CTX; false when
  // the store refused one.
  bool add_to(void* ssl_ctx) const;

 private:
  TrustedCertificates() = default;
  std::vector<void*> certificates_;  // X509*
};

}  // namespace host::http
