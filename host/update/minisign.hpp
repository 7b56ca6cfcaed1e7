// minisign's key and signature files, and the check of a signature with
// libsodium (Ed25519; BLAKE2b-512 for prehashed signatures).
//
// A public key is given as the base64 text of a whole .pub file: an
// untrusted comment line, then the base64 of "Ed", the 8-byte key id and the
// 32-byte Ed25519 key. A signature is the base64 text of a whole .minisig
// file: an untrusted comment line; the base64 of the algorithm ("Ed": the
// file itself is signed; "ED": its BLAKE2b-512 digest, minisign's default),
// the key id and the 64-byte signature; a "trusted comment: " line; and the
// base64 of the global signature over the signature and the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace host::update {

enum class MinisignError {
  Base64,         // the outer text is not base64
  Layout,         // the decoded file does not have minisign's lines
  Algorithm,      // an algorithm other than "Ed" or "ED"
  Length,         // a decoded line has the wrong length
  TooLarge,       // more text than any such file holds
  KeyMismatch,    // the signature names another key id
  Invalid,        // the signature does not hold for the file
  GlobalInvalid,  // the trusted comment is not the one that was signed
};

std::string_view message(MinisignError error);

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: "
  std::array<std::uint8_t, 64> global{};
};

// The key setting, trimmed of surrounding blanks once.
records::Result<PublicKey, MinisignError> read_public_key(std::string_view setting);
// A signature as the manifest carries it.
records::Result<Signature, MinisignError> read_signature(std::string_view base64_text);
// Whether the signature holds for `file` under `key`: same key id, the
// signature over the file (or its digest), and the global signature.
records::Result<void, MinisignError> verify(const PublicKey& key, const Signature& signature, std::string_view file);

// The BLAKE2b-512 digest that a prehashed ("ED") signature signs, taken
// piece by piece as a file arrives, so that the check costs nothing once the
// last piece is in.
class FileDigest {
 public:
  FileDigest();
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  void add(std::string_view piece);
  // The digest of every piece added; the digest is then spent.
  std::array<std::uint8_t, 64> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The same check as `verify` for a prehashed signature, given the file's
// digest instead of the file.
records::Result<void, MinisignError> verify_digest(const PublicKey& key, const Signature& signature,
                                                   const std::array<std::uint8_t, 64>& digest);

}  // namespace host::update
