// The map candidate installer: the catalogue candidates a preview's missing
// maps resolved to (or the player chose), each downloaded, checked for the
// wanted map and installed without replacing anything.
#include <set>
#include <utility>

#include "app/installed/record.hpp"
#include "app/join/content/archive.hpp"
#include "app/join/content/install_steps.hpp"
#include "app/join/content/installers.hpp"
#include "app/logs/event.hpp"
#include "core/content/mohdb/download.hpp"
#include "core/install/package_rules.hpp"
#include "core/mapindex/map_key.hpp"
#include "host/display_path.hpp"
#include "host/run_blocking.hpp"

namespace app::join::content {
namespace {

namespace fs = std::filesystem;
using records::CatalogueCandidate;
using records::CatalogueOutcome;
using records::CatalogueResolution;

// The candidate a resolution installs: an exact match's best, or the first
// choice the player selected; none otherwise.
const CatalogueCandidate* chosen_candidate(const CatalogueResolution& resolution,
                                           const std::set<std::uint64_t>& selection) {
  // An exact match needs no selection. The pointer leads into the resolution, so the pass must
  // outlive its use.
  if (const auto* exact = std::get_if<CatalogueOutcome::Exact>(&resolution.outcome.outcome)) return &exact->name_match;
  if (const auto* choice = std::get_if<CatalogueOutcome::ChoiceRequired>(&resolution.outcome.outcome)) {
    // The order of the choices decides, not that of the selection: with choices 9 then 5 and both
    // selected, candidate 9 is returned.
    for (const auto& candidate : choice->choices)
      if (selection.contains(candidate.id)) return &candidate;
  }
  return nullptr;
}

// The server's published checksum when the wanted map is the one it runs.
std::optional<std::int32_t> expected_checksum(const records::Server& row, const records::WantedMap& wanted) {
  if (!row.current_map) return std::nullopt;
  // The current map is normalised before it is compared with the wanted key. A name that cannot be
  // normalised counts as a different map, so no checksum is asked for.
  const auto current = core::mapindex::normalize_map_key(*row.current_map);
  if (!current || current->value != wanted.key.value) return std::nullopt;
  return row.map_checksum;
}

// install_candidate sets exactly one of the two. Its caller reads `failure` without a check
// whenever `installed` is empty, so a new return path must keep to this.
struct Stepped {
  std::optional<fs::path> installed;
  std::optional<InstallFailure> failure;
};

// The stage is passed in because checking the archive, matching the map and installing all fail
// with the same error type.
InstallFailure archive_failure(const std::string& map, const core::install::ArchiveError& error,
                               MapFailureStage stage) {
  return InstallFailure{map, error.text(), stage, download_failure_reason(error)};
}

// Downloads into staging, verifies the archive, looks for the wanted map and only then installs.
// The first failure returns at once, and since the target folder is handed to the last step alone,
// a package that fails a check never reaches it.
Stepped install_candidate(const CatalogueResolution& resolution, const CatalogueCandidate& candidate,
                          PackageEvents& events, const core::content::mohdb::MohdbClient& client,
                          const fs::path& staging, const fs::path& target, const records::Server& row) {
  const auto& map = resolution.wanted.name;
  // The download needs a signal, but nothing here fires this one, so it runs until it succeeds or
  // fails.
  core::retry::CancelSignal never;
  const core::content::catalogue::InstallableFile file{candidate.filename, candidate.download_url,
                                                       candidate.file_size.bytes};
  auto staged = core::content::mohdb::download_file(
      client, file, staging,
      [&events, &candidate](std::uint64_t received, std::optional<std::uint64_t> declared) {
        // When the download declares no length, the catalogue's file size stands in, so the events
        // carry a total either way: 262144 received with nothing declared and a listed size of
        // 1000000 is sent as 262144 of 1000000.
        events.downloading(received, declared.value_or(candidate.file_size.bytes));
      },
      never);
  if (!staged) {
    const auto& error = staged.error();
    return {std::nullopt, InstallFailure{map, error.text(), MapFailureStage::Download, mohdb_failure_reason(error)}};
  }
  // Sent once for all that follows the download: the archive check, the map match and the install.
  events.confirming();
  const core::install::StagedArchive archive{staged->path, staged->filename};
  auto verified = content::verify_staged(archive);
  if (!verified) return {std::nullopt, archive_failure(map, verified.error(), MapFailureStage::Archive)};
  // The checksum is passed only when the wanted map is the server's current one; for other maps
  // the value is none.
  auto match = core::install::check_wanted_map(verified->maps, map, expected_checksum(row, resolution.wanted));
  if (!match) return {std::nullopt, archive_failure(map, match.error(), MapFailureStage::Mismatch)};
  auto path = content::install_archive(*verified, target);
  if (!path) return {std::nullopt, archive_failure(map, path.error(), MapFailureStage::Install)};
  return {std::move(*path), std::nullopt};
}

}  // namespace

records::Result<JoinInstallOutcome, ContentFailure> install_map_candidates_now(
    const fs::path& target_folder, const records::CatalogueResolutionPass& pass,
    const std::set<std::uint64_t>& selection, const records::Server& row, const InstallEnvironment& environment) {
  // A failure of the client or the staging folder ends the whole call with an error, before any
  // package is tried. Later failures are collected per package instead.
  auto client = core::content::mohdb::download_client(environment.ca_file);
  if (!client) {
    const auto& error = client.error();
    return records::Err{ContentFailure{error.text(), MapFailureStage::Setup, mohdb_failure_reason(error)}};
  }
  client->sleep = environment.sleep;
  // This object must live until the loop ends, because each download is written below its path.
  auto staging = make_staging_folder();
  if (!staging) return records::Err{staging.error()};

  std::uint64_t planned = 0;
  for (const auto& resolution : pass.resolutions)
    if (chosen_candidate(resolution, selection)) ++planned;
  logs::info(content_target_log, "installing catalogue shopping list", {{"planned", planned}});

  JoinInstallOutcome outcome;
  // File names already tried in this call. When two wanted maps resolve to the same file, the
  // first one downloads it and the second is passed over without an event or a failure; the name
  // stays taken even if the first try failed.
  std::set<std::string> taken;
  std::uint64_t next_index = 0;
  for (const auto& resolution : pass.resolutions) {
    const auto* candidate = chosen_candidate(resolution, selection);
    if (!candidate || !taken.insert(candidate->filename).second) continue;
    const auto& map = resolution.wanted.name;
    // A new object for each package, so its progress step starts afresh. The index grows only for
    // packages that get this far, which leaves no gaps: 0, 1, 2.
    PackageEvents events(environment, map, candidate->filename, next_index++, planned);
    logs::info(content_target_log, "installing map candidate", {{"map", map}, {"candidate", candidate->filename}});
    auto stepped = install_candidate(resolution, *candidate, events, *client, staging->path(), target_folder, row);
    if (stepped.installed) {
      const auto& path = *stepped.installed;
      logs::info(content_target_log, "installed map candidate",
                 {{"installed_path", host::display_path(path)}, {"map", map}});
      events.installed();
      // Recorded only after the install succeeded, under the catalogue's id for the candidate.
      installed::record_join_install_at(environment.record, candidate->id, map, path);
      outcome.installed.push_back(path);
    } else {
      auto& failure = *stepped.failure;
      logs::warn(content_target_log, "failed to install map candidate", {{"map", map}, {"reason", failure.reason}});
      // The event must go out before the next line moves the failure, and its reason text, away.
      events.failed(failure.reason);
      outcome.failures.push_back(std::move(failure));
    }
  }
  // Maps whose look-up gave no candidates follow the install failures. Their Lookup stage lets the
  // join flow leave them out of its download analytics.
  for (const auto& non_result : pass.non_results) {
    outcome.failures.push_back(InstallFailure{non_result.wanted.name, lookup_error_text(non_result.reason),
                                              MapFailureStage::Lookup, lookup_failure_reason(non_result.reason)});
  }
  return outcome;
}

// The arguments are taken by value so that the coroutine's frame owns them. The lambda only refers
// to them, which holds because the frame waits until the blocking call has finished.
asio::awaitable<records::Result<JoinInstallOutcome, ContentFailure>> install_map_candidates(
    asio::any_io_executor blocking, fs::path target_folder, records::CatalogueResolutionPass pass,
    std::set<std::uint64_t> selection, records::Server row, InstallEnvironment environment) {
  co_return co_await host::run_blocking<records::Result<JoinInstallOutcome, ContentFailure>>(std::move(blocking), [&] {
    return install_map_candidates_now(target_folder, pass, selection, row, environment);
  });
}

}  // namespace app::join::content
