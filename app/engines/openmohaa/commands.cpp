/*
 * Finds the OpenMoHAA release for a game folder and installs it, as two commands joined by the
 * offer book. The status command looks a release up, remembers it and hands out its id; the
 * install command takes that id, checks that it belongs to the same folder and host, downloads the
 * archive and installs it. The install gate is held through the whole install, and the book's
 * cancel flag reaches into the download. Folder and process work runs on the blocking executor,
 * and errors from each stage end as one failure type.
 */
#include "app/engines/openmohaa/commands.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "app/engines/openmohaa/receipt.hpp"
#include "core/install/identify.hpp"
#include "core/platform/openmohaa/archive.hpp"
#include "core/platform/package/download.hpp"
#include "host/display_path.hpp"
#include "host/io_errors.hpp"
#include "host/run_blocking.hpp"
#include "host/shown_path.hpp"
#include "platform/engine/launch_layout.hpp"
#include "platform/engine/leftovers.hpp"
#include "platform/engine/running_check.hpp"

namespace app::engines::openmohaa {
namespace {

namespace om = core::platform::openmohaa;
namespace pkg = core::platform::package;
using records::EngineFailureKind;
using records::OpenMohaaFailure;
using Kind = om::OpenMohaaError::Kind;

// For failures that have no kind of their own; the detail carries all there is to tell.
OpenMohaaFailure internal(std::string detail) {
  return OpenMohaaFailure{EngineFailureKind::Internal, std::move(detail)};
}

// Goes through the OpenMoHAA error type instead of building the failure directly, so that download
// errors get the same wording and the same permission handling as install errors.
OpenMohaaFailure from_download(const pkg::PackageDownloadError& error, const host::HostProfile& profile) {
  om::OpenMohaaError mapped;
  switch (error.kind) {
    case pkg::PackageDownloadError::Kind::Cancelled: mapped = om::OpenMohaaError::of(Kind::Cancelled); break;
    case pkg::PackageDownloadError::Kind::Request:
      mapped = om::OpenMohaaError::of(Kind::Request);
      mapped.cause = error.cause.text();
      break;
    case pkg::PackageDownloadError::Kind::Status:
      mapped = om::OpenMohaaError::of(Kind::HttpStatus);
      mapped.first = error.status;
      break;
    case pkg::PackageDownloadError::Kind::TooLarge:
      mapped = om::OpenMohaaError::of(Kind::AssetTooLarge);
      // The two numbers are positional: first the download's byte figure, then the limit.
      mapped.first = error.bytes;
      mapped.second = om::max_asset_bytes;
      break;
    case pkg::PackageDownloadError::Kind::Staging:
      // Keeps the path and the system error, which failure_from_error needs to recognise a folder
      // it may not write to.
      mapped = om::OpenMohaaError::at_path(Kind::Filesystem, error.path, error.io);
      break;
  }
  return failure_from_error(mapped, profile);
}

// The checks both commands make first: OpenMoHAA runs here, and the folder
// identifies.
records::Result<std::filesystem::path, OpenMohaaFailure> identified_root(const std::string& path,
                                                                         const host::HostProfile& profile) {
  // The host is asked before the folder is read, so an unsupported host gets that answer even for
  // a bad path.
  const auto capabilities = platform::engine::host_capabilities(profile);
  if (auto supported = capabilities.require(records::EngineChoice::Openmohaa); !supported)
    return records::Err{internal(supported.error().message())};
  auto installation = core::install::identify(path);
  if (!installation) return records::Err{internal(installation.error().message())};
  return std::move(installation->root);
}

platform::engine::OpenMohaaActivity activity_now(const OpenMohaaServices& services) {
  return platform::engine::activity_from(platform::engine::openmohaa_activity(*services.processes, *services.profile));
}

om::ClientActivity client_activity(const platform::engine::OpenMohaaActivity& activity) {
  switch (activity.state) {
    case platform::engine::ActivityState::Running: return om::ClientActivity::Running;
    case platform::engine::ActivityState::ConfirmedStopped: return om::ClientActivity::ConfirmedStopped;
    // Leaves the switch for the common ending, so a state that is not clearly running or stopped
    // is never passed on as stopped.
    case platform::engine::ActivityState::Unknown: break;
  }
  return om::ClientActivity::Unknown;
}

InstallReport::Outcome outcome_tag(const records::EngineInstallOutcome& outcome) {
  if (std::holds_alternative<records::OutcomeInstalled>(outcome)) return InstallReport::Outcome::Installed;
  if (std::holds_alternative<records::OutcomeUpdated>(outcome)) return InstallReport::Outcome::Updated;
  return InstallReport::Outcome::Deferred;
}

// The install after the telemetry start event: every failure is returned.
asio::awaitable<records::Result<platform::engine::OpenMohaaInstallResult, OpenMohaaFailure>> run_install(
    const OpenMohaaServices& services, std::string path, std::uint64_t offer_id, EngineInstallGate& gate,
    OfferBook& book) {
  const host::HostProfile& profile = *services.profile;
  const auto capabilities = platform::engine::host_capabilities(profile);
  // Asked before the gate is tried, so an unsupported host neither takes the permit nor clears the
  // cancel flag. identified_root asks again for both commands.
  if (auto supported = capabilities.require(records::EngineChoice::Openmohaa); !supported)
    co_return records::Err{internal(supported.error().message())};
  // The permit is a local of the coroutine: it stays held across the awaits and is given back at
  // whichever co_return ends the install.
  auto permit = try_take(gate, EngineInstall::Openmohaa);
  if (!permit) {
    // Only an OpenMoHAA install says so; Reborn's is another install.
    co_return records::Err{permit.error() == EngineInstall::Openmohaa ? records::openmohaa_failure::install_running()
                                                                      : internal(std::string(other_install_running))};
  }
  // Must follow the permit. Cleared any earlier, a second, refused call would wipe out the cancel
  // meant for the install that is running.
  book.cancel_requested.store(false);
  // The folder is identified anew from this call's path, so the offer is compared with what is
  // there now and not with what the status command saw.
  auto root = identified_root(path, profile);
  if (!root) co_return records::Err{root.error()};
  auto target = om::host_target(profile);
  if (!target)
    co_return records::Err{
        OpenMohaaFailure{EngineFailureKind::NoAssetForHost, om::fmt_unsupported_host(target.error())}};
  auto offer = find_offer(book, offer_id, *root, *target);
  if (!offer) co_return records::Err{offer.error()};
  // An id alone is not enough: an offer made for one folder is refused for another, since its
  // release was chosen for that folder and host.
  if (offer->game_root != *root || offer->target != *target)
    co_return records::Err{internal(std::string(offer_elsewhere))};
  auto client = om::download_client(services.client);
  if (!client) co_return records::Err{failure_from_error(client.error(), profile)};
  auto package = build_offer(offer->release, offer->offer_id);

  // The archive's staging file goes with `downloaded` however this ends.
  auto downloaded = co_await pkg::download_package(services.blocking, std::move(*client), offer->release.download_url,
                                                   offer->release.size, om::max_asset_bytes, services.progress,
                                                   book.cancel_requested);
  if (!downloaded) co_return records::Err{from_download(downloaded.error(), profile)};
  // The record names the staging file but does not own it, so `downloaded` has to live until the
  // blocking step is over. The cancel flag is not passed beyond the download, so a cancel arriving
  // after it no longer stops the install.
  const om::ArchiveFile archive{downloaded->path(), downloaded->size, downloaded->sha256};

  // Captures by reference, which holds because the coroutine waits here with its locals in place.
  auto done = co_await host::run_blocking<records::Result<platform::engine::OpenMohaaInstallResult, OpenMohaaFailure>>(
      services.blocking, [&]() -> records::Result<platform::engine::OpenMohaaInstallResult, OpenMohaaFailure> {
        // What killed engine operations left in this folder goes first.
        platform::engine::sweep_engine_leftovers(*root);
        // Taken after the download and just before the files are touched, because the game may
        // have been started or closed in the meantime.
        auto activity = activity_now(services);
        auto outcome =
            om::install_release(offer->release, archive, *root, client_activity(activity), services.backup_kept);
        if (!outcome) return records::Err{failure_from_error(outcome.error(), profile)};
        records::OpenMohaaInstalledBuild build;
        if (std::holds_alternative<records::OutcomeDeferred>(*outcome)) {
          // A deferred install has not put the new build in place, so the folder is read to tell
          // which build it holds.
          build = read_installed_build(*root, *target, offer->release);
        } else if (write_receipt(*root, *target, offer->release)) {
          build = records::InstalledCurrent{};
        } else {
          // The receipt could not be written. The install still counts as done, but the build is
          // given as unknown because no receipt vouches for it.
          build = records::InstalledUnknown{};
        }
        return platform::engine::OpenMohaaInstallResult{std::move(package), *outcome, std::move(activity),
                                                        std::move(build)};
      });
  co_return done;
}

}  // namespace

OpenMohaaFailure failure_from_error(const om::OpenMohaaError& error, const host::HostProfile& profile) {
  // Both conditions matter: a refused permission becomes the protected-folder failure with the
  // path shown, while other filesystem errors, such as a full disk, keep their own kind and
  // message.
  if (error.kind == Kind::Filesystem && host::is_permission_refusal(error.io))
    return records::openmohaa_failure::protected_folder(profile.system_subject, host::shown_path(error.path));
  return OpenMohaaFailure{error.failure_kind(), error.message()};
}

asio::awaitable<records::Result<platform::engine::OpenMohaaStatus, OpenMohaaFailure>> openmohaa_status(
    const OpenMohaaServices& services, std::string path, records::ReleaseChannel channel, OfferBook& book) {
  const host::HostProfile& profile = *services.profile;
  auto root = identified_root(path, profile);
  if (!root) co_return records::Err{root.error()};
  auto target = om::host_target(profile);
  // For the status command an unsupported host is an answer, not a failure; the install command
  // returns NoAssetForHost for the same case.
  if (!target)
    co_return platform::engine::OpenMohaaStatus{
        platform::engine::StatusUnsupported{target.error().os, target.error().architecture}};
  auto client = om::http_client(services.client);
  if (!client) {
    // Both ways the lookup can fail, no client and no release, are noted in the book for this
    // folder and host before the failure is returned.
    remember_failed_lookup(book, *root, *target, client.error());
    co_return records::Err{failure_from_error(client.error(), profile)};
  }
  auto selected = co_await om::lookup_release(services.blocking, std::move(*client), channel, *target);
  if (!selected) {
    remember_failed_lookup(book, *root, *target, selected.error());
    co_return records::Err{failure_from_error(selected.error(), profile)};
  }
  // Remembered before the status is built, so the id handed out already stands for an offer in the
  // book.
  const auto offer_id = remember_offer(book, *root, *target, *selected);
  // Reading the installed build and the process list can block, so both happen off the awaiting
  // thread, after the network lookup, and describe the folder as it is then.
  auto status = co_await host::run_blocking<platform::engine::OpenMohaaStatus>(services.blocking, [&] {
    return platform::engine::OpenMohaaStatus{
        platform::engine::StatusAvailable{*target, read_installed_build(*root, *target, *selected),
                                          activity_now(services), build_offer(*selected, offer_id)}};
  });
  co_return status;
}

asio::awaitable<records::Result<platform::engine::OpenMohaaInstallResult, OpenMohaaFailure>> install_openmohaa(
    const OpenMohaaServices& services, std::string path, std::uint64_t offer_id, EngineInstallGate& gate,
    OfferBook& book) {
  using Phase = InstallReport::Phase;
  if (services.report) services.report(InstallReport{Phase::Started});
  // All early returns of the install come back through this one call, so a started report is
  // followed by a completed or failed one for each result returned.
  auto result = co_await run_install(services, std::move(path), offer_id, gate, book);
  if (services.report) {
    if (result) {
      services.report(InstallReport{Phase::Completed, outcome_tag(result->outcome)});
    } else {
      // The outcome only fills its place so that the failure kind can follow; a reader of the
      // report has to look at the phase first.
      services.report(InstallReport{Phase::Failed, InstallReport::Outcome::Installed, result.error().kind});
    }
  }
  co_return result;
}

}  // namespace app::engines::openmohaa
