/*
 * Runs a Reborn install from checks to overlay and brackets it with telemetry. `install_reborn`
 * captures the start, awaits `run_install` and captures the end from its result, so an early
 * refusal is reported as a failure too. `run_install` checks host and package facts, takes the
 * gate, downloads the archive into memory, then unpacks and lays it over the folder on the
 * blocking executor. The services and references must outlive the awaited call, and the profile,
 * process list and packages must not be null; telemetry may be.
 */
#include "app/engines/reborn/install.hpp"

#include <vector>

#include "app/engines/overview.hpp"
#include "app/telemetry/service.hpp"
#include "core/install/identify.hpp"
#include "core/platform/reborn/reborn_download.hpp"
#include "host/run_blocking.hpp"
#include "platform/engine/inventory.hpp"
#include "platform/engine/launch_layout.hpp"
#include "platform/engine/overlay.hpp"
#include "platform/engine/running_check.hpp"
#include "records/telemetry_event.hpp"

namespace app::engines::reborn {
namespace {

namespace rb = core::platform::reborn;
using records::EngineFailureKind;

RebornInstallFailure internal(std::string text) { return {EngineFailureKind::Internal, std::move(text)}; }

// The install after the start event: every failure is returned, the permit
// given back on the way out.
asio::awaitable<records::Result<records::RebornInstallResult, RebornInstallFailure>> run_install(
    const RebornServices& services, std::string path, EngineInstallGate& gate, std::atomic<bool>& cancel) {
  const host::HostProfile& profile = *services.profile;
  const auto capabilities = platform::engine::host_capabilities(profile);
  // Both checks come before the gate, so an install that cannot succeed on this host neither
  // blocks another engine install nor touches the cancel flag.
  if (auto supported = capabilities.require(records::EngineChoice::Reborn); !supported)
    co_return records::Err{RebornInstallFailure{EngineFailureKind::NoAssetForHost, supported.error().message()}};
  if (auto pinned = services.packages->check_pinned(); !pinned)
    co_return records::Err{internal(std::string(rb::message(pinned.error())))};
  // The permit is a local of the coroutine and so is held through the download and the overlay,
  // across each suspension.
  auto permit = try_take(gate, EngineInstall::Reborn);
  if (!permit) co_return records::Err{internal(std::string(other_install_running))};
  // Cleared only once the permit is held: doing it earlier would let a call that is then refused
  // wipe out the cancel request of the install already running.
  cancel.store(false);
  auto installation = core::install::identify(path);
  if (!installation) co_return records::Err{internal(installation.error().message())};
  const auto package = services.packages->package(rb::reborn_package_index(installation->products));
  auto client = core::http_client(rb::reborn_download_timeout, services.ca_file);
  if (!client) co_return records::Err{reborn_failure(client.error())};
  // This is the last step given the cancel flag; a request that arrives after the download has
  // finished does not stop the overlay.
  auto bytes =
      co_await rb::download_reborn_archive(services.blocking, std::move(*client), package, services.progress, cancel);
  if (!bytes) co_return records::Err{reborn_failure(bytes.error())};

  using Done = records::Result<records::RebornInstallResult, RebornInstallFailure>;
  // Unpacking and file work would stall the calling executor, so they run on the blocking one.
  // Capturing by reference works because this coroutine stays suspended, with its locals alive,
  // until the block returns.
  co_return co_await host::run_blocking<Done>(services.blocking, [&]() -> Done {
    auto files = rb::install_reborn_archive(package, *bytes);
    // Swapping with an empty vector gives the archive's memory back before the overlay, whereas
    // `clear()` would keep the capacity. The unpacked files must therefore not point into these
    // bytes.
    std::vector<std::uint8_t>().swap(*bytes);
    if (!files) return records::Err{reborn_failure(files.error())};
    // Listed after the download and not before it, because a game may have been started while the
    // transfer ran.
    const auto running = platform::engine::running_game_programs(*services.processes, profile);
    auto laid = platform::engine::apply_engine_overlay(installation->root, package, *files, running, capabilities,
                                                       *services.packages, services.backup_kept);
    // Each overlay error is reported under the Filesystem kind, so only the text tells the causes
    // apart.
    if (!laid)
      return records::Err{RebornInstallFailure{EngineFailureKind::Filesystem,
                                               platform::engine::fmt_engine_error(laid.error(), profile)}};
    records::RebornInstallResult result{
        records::EngineChoice::Reborn,
        platform::engine::engine_inventory(installation->root, profile, *services.packages), std::nullopt};
    // `*laid` is an optional repair, set when the overlay had to deal with an unreadable state
    // file; converting it also logs the warning.
    if (*laid) result.damaged_state = damaged_state(**laid, profile);
    return result;
  });
}

}  // namespace

std::pair<EngineFailureKind, std::string> reborn_failure(const rb::RebornError& error) {
  return {rb::failure_kind(error), rb::message(error)};
}

asio::awaitable<records::Result<records::RebornInstallResult, RebornInstallFailure>> install_reborn(
    const RebornServices& services, std::string path, EngineInstallGate& gate, std::atomic<bool>& cancel) {
  namespace e = records::telemetry_event;
  const auto engine = records::EngineChoice::Reborn;
  // Captured before any check, so that each completed or failed event has a start to pair with.
  if (services.telemetry) app::telemetry::capture(*services.telemetry, e::EngineInstallStarted{engine});
  auto result = co_await run_install(services, std::move(path), gate, cancel);
  if (services.telemetry) {
    if (result) {
      app::telemetry::capture(*services.telemetry,
                              e::EngineInstallCompleted{engine, records::EngineInstallResult::Installed});
    } else {
      // Telemetry gets only the failure kind; the text, which can contain paths, goes to the
      // caller alone.
      app::telemetry::capture(*services.telemetry, e::EngineInstallFailed{engine, result.error().first});
    }
  }
  co_return result;
}

}  // namespace app::engines::reborn
