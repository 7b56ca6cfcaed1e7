// The failures of the self-updater, as values: the kind, and beside it what
// the kind names (an address, a folder, a status, the transport's words).
// `text()` is the sentence the player sees, unchanged by the callers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host::update {

enum class UpdateErrorKind {
  NotHttps,      // a manifest or package address that is not https
  Key,           // the public-key setting cannot be read
  Manifest,      // the manifest cannot be fetched or read
  Version,       // a version text that is not a semantic version
  Transfer,      // the package download failed (transport, time-out, redirect)
  Status,        // the package server answered outside 200-299
  TooLarge,      // the package is larger than the cap
  Signature,     // the signature cannot be read or does not hold
  WrongRelease,  // the signature is valid but for another release or platform
  Stopped,       // the transfer was stopped by the caller
  NotOwner,      // the program's folder belongs to someone else
  Install,       // the program could not be replaced or restarted
};

struct UpdateError {
  UpdateErrorKind kind = UpdateErrorKind::Transfer;
  std::string subject;      // the address, folder, version, or the status with its reason
  std::string detail;       // the underlying reason, when there is one
  std::uint64_t limit = 0;  // TooLarge: the cap

  std::string text() const;
};

}  // namespace host::update
