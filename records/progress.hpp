// The progress records that long operations send to the pages: the payloads
// of the "quillmar://" progress events and the per-call channel messages.
// Each is written in the compact layout; tagged records start with "phase".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace records {

// Event "quillmar://self-update".
struct SelfUpdateProgress {
  struct Downloading {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;  // null when no length was announced
  };
  struct Verifying {};
  struct Installing {};
  struct Cancelled {};
  std::variant<Downloading, Verifying, Installing, Cancelled> phase;
};

// Events "quillmar://openmohaa-install" and "quillmar://reborn-install".
struct DownloadProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

// Event "quillmar://install": one map's step in a join's installs.
struct InstallProgress {
  struct Downloading {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
  };
  struct Confirming {};
  struct Installed {};
  struct Failed {
    std::string reason;
  };
  std::string map;
  std::string filename;
  std::uint64_t index = 0;
  std::uint64_t of = 0;
  std::variant<Downloading, Confirming, Installed, Failed> phase;
};

// Event "quillmar://player-alert-open".
struct PlayerAlertOpen {
  std::string event_id;  // written as "eventId"
  bool join = false;
};

// Channel message of preview_join and install_server_files.
struct PreviewProgress {
  std::string address;
  std::uint64_t index = 0;
  std::uint64_t of = 0;
  std::string map;
};

// Channel message of install_catalogue_item.
struct CatalogueInstallStep {
  struct Downloading {
    std::uint64_t received = 0;
    std::uint64_t total = 0;  // the item's expected size, never null
  };
  struct Confirming {};
  std::variant<Downloading, Confirming> phase;
};

// The compact JSON text of each record. None of them holds a path, so
// writing cannot fail.
std::string to_json_text(const SelfUpdateProgress& progress);
std::string to_json_text(const DownloadProgress& progress);
std::string to_json_text(const InstallProgress& progress);
std::string to_json_text(const PlayerAlertOpen& event);
std::string to_json_text(const PreviewProgress& progress);
std::string to_json_text(const CatalogueInstallStep& step);

}  // namespace records
