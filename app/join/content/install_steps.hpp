// What both join installers do around each package: its events, its
// download progress in 256 KiB steps, and the staging folder of a call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/join/content/installers.hpp"
#include "core/content/staged_download.hpp"

namespace app::join::content {

inline constexpr std::string_view content_target_log = "quillmar_app::join::content";

// One package's event fields and its emitter.
class PackageEvents {
 public:
  PackageEvents(const InstallEnvironment& environment, std::string map, std::string filename, std::uint64_t index,
                std::uint64_t of)
      : environment_(environment), map_(std::move(map)), filename_(std::move(filename)), index_(index), of_(of) {}

  // A running count of an attempt: 0 at its start, then every 256 KiB.
  void downloading(std::uint64_t received, std::optional<std::uint64_t> total);
  void confirming() { send(records::InstallProgress::Confirming{}); }
  void installed() { send(records::InstallProgress::Installed{}); }
  void failed(const std::string& reason) { send(records::InstallProgress::Failed{reason}); }

 private:
  template <class Phase>
  void send(Phase phase) {
    records::InstallProgress progress{map_, filename_, index_, of_, std::move(phase)};
    emit_install_progress(environment_.emit, progress);
  }

  const InstallEnvironment& environment_;
  std::string map_, filename_;
  std::uint64_t index_, of_;
  core::content::ProgressStep step_;
};

// The call's staging folder in `root` (after the sweep of what killed
// installs left there), or the set-up failure of its system error.
records::Result<core::content::StagingFolder, ContentFailure> make_staging_folder(
    const std::filesystem::path& root = core::content::system_temporary_folder());

}  // namespace app::join::content
