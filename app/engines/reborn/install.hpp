// The Reborn install command: the host's support and the pinned package
// facts checked, one engine install at a time, the pinned package for the
// folder's set of expansions downloaded, verified and read in memory, and
// laid over the game folder once no game program runs. Progress goes out as
// "quillmar://reborn-install"; the start and the end go to telemetry.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/engines/install_gate.hpp"
#include "core/platform/package/download.hpp"
#include "core/platform/package/package.hpp"
#include "core/platform/reborn/reborn_archive.hpp"
#include "core/platform/reborn/reborn_packages.hpp"
#include "host/process_list.hpp"
#include "host/profile.hpp"
#include "platform/engine/engine_error.hpp"
#include "records/engine_inventory.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"

namespace app::telemetry {
class Telemetry;
}

namespace app::engines::reborn {

inline constexpr std::string_view install_event = "quillmar://reborn-install";
inline constexpr std::string_view other_install_running = "another engine install is already running";

// The kind and text of a download, check or unpacking failure.
std::pair<records::EngineFailureKind, std::string> reborn_failure(const core::platform::reborn::RebornError& error);

// What the command reaches, for one call.
struct RebornServices {
  asio::any_io_executor blocking;
  const host::HostProfile* profile = nullptr;
  host::ProcessList* processes = nullptr;
  const core::platform::reborn::RebornPackages* packages = nullptr;
  std::string ca_file;
  core::platform::package::ProgressSink progress;
  core::platform::package::BackupKept backup_kept;
  std::shared_ptr<app::telemetry::Telemetry> telemetry;
};

// The failure of the command: its kind and its text.
using RebornInstallFailure = std::pair<records::EngineFailureKind, std::string>;

asio::awaitable<records::Result<records::RebornInstallResult, RebornInstallFailure>> install_reborn(
    const RebornServices& services, std::string path, EngineInstallGate& gate, std::atomic<bool>& cancel);

}  // namespace app::engines::reborn
