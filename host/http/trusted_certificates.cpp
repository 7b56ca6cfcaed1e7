/*
 * Parses a PEM file into X509 objects and lends them to OpenSSL contexts. The object owns its
 * certificates from load until its destructor; a store takes its own reference to what add_to
 * gives it, so the two lifetimes are independent.
 */
#include "host/http/trusted_certificates.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "host/small_file.hpp"

namespace host::http {

records::Result<std::shared_ptr<const TrustedCertificates>, std::string> TrustedCertificates::load(
    const std::string& path) {
  auto text = host::read_small_file(path, max_file_bytes);
  if (!text) return records::Err{"cannot read " + path + ": " + text.error().reason()};
  std::shared_ptr<TrustedCertificates> trust(new TrustedCertificates());
  // The BIO reads the bytes of text in place, so text must outlive it.
  BIO* bio = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
  if (bio == nullptr) return records::Err{std::string("out of memory")};
  while (trust->certificates_.size() < max_certificates) {
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    // Null means the end of the file or a block that does not parse; certificates read before it
    // are kept.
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
      // OpenSSL's error queue belongs to the thread, and an entry left there could be mistaken for
      // the failure of a later call.
      ERR_clear_error();
      return false;
    }
  }
  return true;
}

}  // namespace host::http
