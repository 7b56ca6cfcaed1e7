/*
 * Hashes package bytes with OpenSSL, judges a package by size and then by digest, and screens the
 * names of archive entries. The check for bytes in memory computes the digest and hands it to the
 * check for streamed packages, so both report mismatches alike. The functions keep no state
 * between calls.
 */
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "core/platform/package/package.hpp"

namespace core::platform::package {
namespace {

// OpenSSL contexts must go back through their own free function; as the pointer's deleter this
// covers the early return too.
struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string lower_hex(std::string_view raw) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * raw.size());
  for (const char c : raw) {
    // Plain char may be signed: without the cast, byte 0xE3 could be negative and index outside
    // the table. As unsigned it gives "e", then "3".
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(hex[byte >> 4]);
    text.push_back(hex[byte & 0x0F]);
  }
  return text;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  // The digest of bytes in memory cannot fail short of memory exhaustion;
  // then the text is empty and matches no published digest.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
    return {};
  return lower_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

records::Result<std::string, PackageCheckError> verify_package_bytes(std::span<const std::uint8_t> bytes,
                                                                     std::uint64_t expected_size,
                                                                     std::string_view expected_sha256) {
  // A wrong size skips the hashing; the empty digest passed here is never compared, since the
  // callee judges size first.
  if (bytes.size() != expected_size) return verify_package_digest(bytes.size(), {}, expected_size, expected_sha256);
  return verify_package_digest(bytes.size(), sha256_hex(bytes), expected_size, expected_sha256);
}

records::Result<std::string, PackageCheckError> verify_package_digest(std::uint64_t size, std::string actual,
                                                                      std::uint64_t expected_size,
                                                                      std::string_view expected_sha256) {
  if (size != expected_size) {
    PackageCheckError error;
    error.kind = PackageCheckError::Kind::SizeMismatch;
    error.expected_size = expected_size;
    error.actual_size = size;
    return records::Err{std::move(error)};
  }
  if (actual.size() != expected_sha256.size() || actual != expected_sha256) {
    PackageCheckError error;
    error.kind = PackageCheckError::Kind::DigestMismatch;
    error.expected_digest = std::string(expected_sha256);
    error.actual_digest = std::move(actual);
    return records::Err{std::move(error)};
  }
  return actual;
}

std::optional<std::string> normalize_entry_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  // Runs after the backslashes are turned, so "\\host\share" is caught here as "//host/share".
  if (path.front() == '/') return std::nullopt;
  if (path.find(':') != std::string::npos) return std::nullopt;
  // Components are plain names or "." (which the path rules skip); ".."
  // anywhere refuses the name. Drive and root prefixes were refused above.
  std::size_t start = 0;
  // For "a/.." the parts are "a" and "..", which refuses it; "a..b" is one part and passes. A
  // trailing "/" yields one last empty part, then start passes the size and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (std::string_view(path).substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  return path;
}

}  // namespace core::platform::package
