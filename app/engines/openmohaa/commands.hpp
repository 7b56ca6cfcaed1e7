// The OpenMoHAA commands: `openmohaa_status` looks up the release of a
// channel for a game folder, offers it and tells what the folder holds;
// `install_openmohaa` downloads the offered archive (with progress and
// cancellation), checks which OpenMoHAA programs run, installs or defers,
// and writes the receipt. Both reject with {kind, detail}.
//
// What they reach outside (the code host, the process list, the page's
// events, telemetry, the log) comes in `OpenMohaaServices`, so tests drive
// them against loopback fakes.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "app/engines/install_gate.hpp"
#include "app/engines/openmohaa/install_report.hpp"
#include "app/engines/openmohaa/offers.hpp"
#include "core/platform/openmohaa/lookup.hpp"
#include "core/platform/package/package.hpp"
#include "host/process_list.hpp"
#include "host/profile.hpp"
#include "platform/engine/status_json.hpp"
#include "records/progress.hpp"
#include "records/rejection.hpp"

namespace app::engines::openmohaa {

inline constexpr std::string_view install_event = "quillmar://openmohaa-install";
inline constexpr std::string_view other_install_running = "another engine install is already running";
inline constexpr std::string_view offer_elsewhere = "the displayed OpenMoHAA offer does not belong to this game folder";

struct OpenMohaaServices {
  asio::any_io_executor blocking;  // transfers and file work
  core::platform::openmohaa::ReleaseClientSettings client;
  const host::HostProfile* profile = nullptr;
  host::ProcessList* processes = nullptr;
  std::function<void(const records::DownloadProgress&)> progress;  // each report, as the page's event
  std::function<void(const InstallReport&)> report;
  // A backup kept beside its destination after a failed roll-back.
  core::platform::package::BackupKept backup_kept;
};

// {kind, detail} of an error; a refused permission names the path with the
// profile's protected-folder sentence.
records::OpenMohaaFailure failure_from_error(const core::platform::openmohaa::OpenMohaaError& error,
                                             const host::HostProfile& profile);

asio::awaitable<records::Result<platform::engine::OpenMohaaStatus, records::OpenMohaaFailure>> openmohaa_status(
    const OpenMohaaServices& services, std::string path, records::ReleaseChannel channel, OfferBook& book);

asio::awaitable<records::Result<platform::engine::OpenMohaaInstallResult, records::OpenMohaaFailure>> install_openmohaa(
    const OpenMohaaServices& services, std::string path, std::uint64_t offer_id, EngineInstallGate& gate,
    OfferBook& book);

}  // namespace app::engines::openmohaa
