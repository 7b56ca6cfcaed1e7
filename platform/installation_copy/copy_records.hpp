// What the copy and the storage check tell the pages: the progress payload
// of "quillmar://installation-copy", the copy command's result and the
// storage check's result, each with its compact JSON form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "records/installation.hpp"
#include "records/json/record.hpp"

namespace platform::installation_copy {

namespace json = records::json;

// The sizes of everything below a folder: its files' bytes and their number
// (folders are not counted).
struct FolderTotals {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// The copy's progress, updated in place as files are copied.
struct InstallationCopyProgress {
  std::uint64_t copied_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t copied_files = 0;
  std::uint64_t total_files = 0;
};

// A finished copy: the copy's identification and the source's totals.
struct InstallationCopied {
  records::Installation installation;
  std::uint64_t source_bytes = 0;
  std::uint64_t source_files = 0;
};
struct InstallationCopyCancelled {};
using InstallationCopyResult = std::variant<InstallationCopied, InstallationCopyCancelled>;

struct StorageWritable {};
struct StorageProtected {
  std::vector<std::filesystem::path> folders;  // never empty, in probe order
  std::uint64_t source_bytes = 0;
  std::optional<std::filesystem::path> suggested_destination;
};
using InstallationStorageStatus = std::variant<StorageWritable, StorageProtected>;

constexpr auto json_shape(json::Of<InstallationCopyProgress>) {
  using json::field;
  return json::record<InstallationCopyProgress>("InstallationCopyProgress",
                                                field("copied_bytes", &InstallationCopyProgress::copied_bytes),
                                                field("total_bytes", &InstallationCopyProgress::total_bytes),
                                                field("copied_files", &InstallationCopyProgress::copied_files),
                                                field("total_files", &InstallationCopyProgress::total_files));
}

constexpr auto json_shape(json::Of<InstallationCopyResult>) {
  using json::field;
  return json::tagged_enum<InstallationCopyResult>(
      "InstallationCopyResult", "outcome",
      json::variant<InstallationCopied>("copied", "Copied", field("installation", &InstallationCopied::installation),
                                        field("source_bytes", &InstallationCopied::source_bytes),
                                        field("source_files", &InstallationCopied::source_files)),
      json::variant<InstallationCopyCancelled>("cancelled", "Cancelled"));
}

constexpr auto json_shape(json::Of<InstallationStorageStatus>) {
  using json::field;
  return json::tagged_enum<InstallationStorageStatus>(
      "InstallationStorageStatus", "status", json::variant<StorageWritable>("writable", "Writable"),
      json::variant<StorageProtected>("protected", "Protected", field("folders", &StorageProtected::folders),
                                      field("source_bytes", &StorageProtected::source_bytes),
                                      field("suggested_destination", &StorageProtected::suggested_destination)));
}

}  // namespace platform::installation_copy
