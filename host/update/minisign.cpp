/*
 * Decodes minisign key and signature texts into fixed-size fields, then checks a package against
 * them with libsodium. Both readers unwrap base64 twice: once for the whole file, then again for
 * the binary lines inside it. `verify` takes the file itself and, for a prehashed signature,
 * hashes it with `FileDigest` and goes on to `verify_digest`; a caller that hashed the pieces on
 * arrival starts at `verify_digest`. Both routes compare key ids and end in `check`, which tests
 * two signatures. The trusted comment has been proved only once that succeeds.
 */
#include "host/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace host::update {
namespace {

// A .minisig file with the longest trusted comment minisign writes is far
// below this.
constexpr std::size_t max_text = 16 * 1024;
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The static makes the initialisation run once, also when several threads come here first.
// `sodium_init` gives 1 when the library was already set up, so only a negative result is a
// failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict base64 with padding: as no characters are set to be ignored, a blank or line end inside
// the text stops the decoding.
std::optional<std::string> decode(std::string_view text) {
  // Room for the decoded bytes plus a margin: 56 characters give 56 / 4 * 3 + 3 = 45 bytes, enough
  // for the 42 of a key line. The string is cut to the real length afterwards.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stopped early, so the end has to
  // be compared with the end of the text as well.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The file's lines, each without its "\n" (and a "\r" before it); a final
// line end is optional, nothing may follow the lines that count.
std::vector<std::string_view> lines_of(std::string_view text, std::size_t wanted) {
  std::vector<std::string_view> out;
  // Takes up to one line more than wanted, so that the caller's exact count exposes surplus lines:
  // with `wanted` 2, a file of five lines yields 3 and is refused. The views point into `text`,
  // which must outlive them.
  while (!text.empty() && out.size() <= wanted) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Copies at most N bytes and leaves the rest of `to` as it was; the readers check lengths first,
// so their fields are filled whole.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::copy_n(from.begin(), std::min(N, from.size()), to.begin());
}

}  // namespace

// Each phrase begins with "it" or "a line of it" so that it can follow a colon as the detail of an
// `UpdateError`.
std::string_view message(MinisignError error) {
  switch (error) {
    case MinisignError::Base64: return "it is not base64 text";
    case MinisignError::Layout: return "it is not a minisign file";
    case MinisignError::Algorithm: return "it uses an algorithm other than Ed25519";
    case MinisignError::Length: return "a line of it has the wrong length";
    case MinisignError::TooLarge: return "it is too long";
    case MinisignError::KeyMismatch: return "it was made with another key";
    case MinisignError::Invalid: return "it does not match the package";
    case MinisignError::GlobalInvalid: return "its trusted comment was changed";
  }
  return "it is not a minisign file";
}

records::Result<PublicKey, MinisignError> read_public_key(std::string_view setting) {
  setting = trim(setting);
  if (setting.size() > max_text) return records::Err{MinisignError::TooLarge};
  auto file = decode(setting);
  if (!file) return records::Err{MinisignError::Base64};
  const auto lines = lines_of(*file, 2);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) return records::Err{MinisignError::Layout};
  auto raw = decode(lines[1]);
  if (!raw) return records::Err{MinisignError::Base64};
  // Bytes 0-1 are the algorithm, 2-9 the key id and 10-41 the key, 42 in all. This test comes
  // before the slices below, which rely on it.
  if (raw->size() != 2 + 8 + 32) return records::Err{MinisignError::Length};
  if (raw->compare(0, 2, "Ed") != 0) return records::Err{MinisignError::Algorithm};
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

records::Result<Signature, MinisignError> read_signature(std::string_view base64_text) {
  if (base64_text.size() > max_text) return records::Err{MinisignError::TooLarge};
  auto file = decode(base64_text);
  if (!file) return records::Err{MinisignError::Base64};
  const auto lines = lines_of(*file, 4);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
    return records::Err{MinisignError::Layout};
  }
  auto raw = decode(lines[1]);
  auto global = decode(lines[3]);
  if (!raw || !global) return records::Err{MinisignError::Base64};
  // The first line holds 2 + 8 + 64 = 74 bytes, the global signature 64 with no algorithm or key
  // id of its own.
  if (raw->size() != 2 + 8 + 64 || global->size() != 64) return records::Err{MinisignError::Length};
  Signature out;
  // The case of the second letter decides what was signed: "ED" the digest, "Ed" the file, which
  // leaves `prehashed` false.
  if (raw->compare(0, 2, "ED") == 0) {
    out.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return records::Err{MinisignError::Algorithm};
  }
  copy_into(out.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(out.signature, std::string_view(*raw).substr(10, 64));
  // The prefix is left out because the global signature covers only the text after it.
  out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_into(out.global, *global);
  return out;
}

namespace {

// The signature over the file (or its digest), then the global signature
// over the signature and the trusted comment.
records::Result<void, MinisignError> check(const PublicKey& key, const Signature& signature, const unsigned char* data,
                                           std::size_t size) {
  // `data` is the whole file or its 64-byte digest; the caller has to pass the one that
  // `prehashed` calls for.
  if (crypto_sign_verify_detached(signature.signature.data(), data, size, key.key.data()) != 0) {
    return records::Err{MinisignError::Invalid};
  }
  // Rebuilds the exact bytes of the global signature: the 64 raw signature bytes, then the comment
  // with no separator or line end. Any other layout would make valid files fail.
  std::string signed_part(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_part += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global.data(), reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), key.key.data()) != 0) {
    return records::Err{MinisignError::GlobalInvalid};
  }
  return {};
}

}  // namespace

records::Result<void, MinisignError> verify(const PublicKey& key, const Signature& signature, std::string_view file) {
  if (!signature.prehashed) {
    if (!sodium_ready()) return records::Err{MinisignError::Invalid};
    if (signature.key_id != key.key_id) return records::Err{MinisignError::KeyMismatch};
    return check(key, signature, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  }
  FileDigest digest;
  digest.add(file);
  return verify_digest(key, signature, digest.finish());
}

records::Result<void, MinisignError> verify_digest(const PublicKey& key, const Signature& signature,
                                                   const std::array<std::uint8_t, 64>& digest) {
  if (!sodium_ready()) return records::Err{MinisignError::Invalid};
  if (signature.key_id != key.key_id) return records::Err{MinisignError::KeyMismatch};
  // A signature over the file itself cannot be checked from a digest, so it is refused here;
  // `verify` handles that form.
  if (!signature.prehashed) return records::Err{MinisignError::Invalid};
  return check(key, signature, digest.data(), digest.size());
}

// Defined here so that the header needs no libsodium include.
struct FileDigest::State {
  crypto_generichash_state hash;
};

// Starts an unkeyed hash of 64 bytes, the length `finish` must ask for again.
FileDigest::FileDigest() : state_(std::make_unique<State>()) {
  (void)sodium_ready();
  crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Has to stand after `State` is complete, as the `unique_ptr` deletes it here.
FileDigest::~FileDigest() = default;

void FileDigest::add(std::string_view piece) {
  crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

std::array<std::uint8_t, 64> FileDigest::finish() {
  std::array<std::uint8_t, 64> out{};
  crypto_generichash_final(&state_->hash, out.data(), out.size());
  return out;
}

}  // namespace host::update
