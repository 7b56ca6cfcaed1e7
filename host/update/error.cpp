/*
 * Builds one sentence per failure by switching on the kind and filling in only the field that kind
 * reads: `subject`, `detail` or `limit`. Whoever makes the error has to set that field, since an
 * empty `subject` leaves a gap in the sentence, while an empty `detail` is simply dropped.
 */
#include "host/update/error.hpp"

namespace host::update {
namespace {

// Adds the closing full stop itself, so neither part should bring one: "A" with "b" gives "A: b.",
// and "A" with no detail gives "A.".
std::string with_detail(std::string sentence, const std::string& detail) {
  if (detail.empty()) return std::move(sentence) + ".";
  return std::move(sentence) + ": " + detail + ".";
}

}  // namespace

std::string UpdateError::text() const {
  switch (kind) {
    case UpdateErrorKind::NotHttps: return "Quillmar only takes updates over https, not from " + subject;
    case UpdateErrorKind::Key: return with_detail("Quillmar's update key cannot be read", detail);
    case UpdateErrorKind::Manifest: return with_detail("Quillmar could not read the update manifest", detail);
    case UpdateErrorKind::Version: return "The version " + subject + " is not a semantic version.";
    case UpdateErrorKind::Transfer: return with_detail("Quillmar could not download the update", detail);
    case UpdateErrorKind::Status:
      return "Quillmar could not download the update: `Download request failed with status: " + subject + "`";
    case UpdateErrorKind::TooLarge: return "the update package is larger than " + std::to_string(limit) + " bytes";
    case UpdateErrorKind::Signature: return with_detail("The update's signature does not hold", detail);
    case UpdateErrorKind::WrongRelease: return "The update's signature is for another release, not " + subject + ".";
    case UpdateErrorKind::Stopped: return "The update download was stopped.";
    case UpdateErrorKind::NotOwner:
      return "Quillmar cannot update itself in " + subject +
             ", because that folder is not yours; update it the way it was installed.";
    case UpdateErrorKind::Install: return with_detail("Quillmar could not install the update", detail);
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "Quillmar could not update itself.";
}

}  // namespace host::update
