// The server files installer: plan the list's packages against the content
// folders, then download, prove and install each planned package.
#include <chrono>
#include <set>
#include <utility>

#include "app/installed/original.hpp"
#include "app/installed/record.hpp"
#include "app/join/content/archive.hpp"
#include "app/join/content/install_steps.hpp"
#include "app/join/content/installers.hpp"
#include "app/logs/event.hpp"
#include "core/content/trovanex/download.hpp"
#include "core/content/trovanex/scan.hpp"
#include "core/install/package_rules.hpp"
#include "host/display_path.hpp"
#include "host/run_blocking.hpp"
#include "platform/engine/launch_layout.hpp"

namespace app::join::content {
namespace {

namespace fs = std::filesystem;
using core::content::trovanex::TrovanexEntry;
using core::content::trovanex::TrovanexError;

// `destination` is a folder, not a file, and can differ between packages of one list.
struct PlannedPackage {
  std::string file_name;
  TrovanexEntry entry;
  fs::path destination;
};

// Changes A to Z only and leaves other bytes alone, whatever the locale: "DM_Fort.PK3" becomes
// "dm_fort.pk3".
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

InstallFailure trovanex_failure(const std::string& alias, const TrovanexError& error, MapFailureStage stage) {
  return InstallFailure{alias, error.text(), stage, trovanex_failure_reason(error)};
}

// The stage is Install for each archive error here, including a failed check and a failed move
// aside.
InstallFailure archive_failure(const std::string& alias, const core::install::ArchiveError& error) {
  return InstallFailure{alias, error.text(), MapFailureStage::Install, download_failure_reason(error)};
}

std::int64_t now_unix_seconds(const InstallEnvironment& environment) {
  if (environment.unix_seconds) return environment.unix_seconds();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whether the record holds the file as one the program installed: an item
// of the same path whose digest the file still has.
bool held_as_ours(const InstallEnvironment& environment, const fs::path& file) {
  if (!environment.record) return false;
  // Worked out at the first item with this path and then kept. A file whose path is not in the
  // record is never hashed, and one listed several times is hashed once.
  std::optional<std::string> digest;
  for (const auto& item : installed::load(*environment.record)) {
    if (!installed::same_path(item.path, file)) continue;
    if (!digest) {
      auto sha = installed::file_sha256(file);
      // A file that cannot be hashed counts as foreign, so it is moved aside rather than replaced.
      if (!sha) return false;
      digest = std::move(*sha);
    }
    // A differing digest does not end the search, since a later item may hold the same path with
    // the digest the file has now.
    if (item.sha256 == *digest) return true;
  }
  return false;
}

// Both ends of the move are kept so that install_server_package can undo it, or record where the
// old file went.
struct MovedAside {
  fs::path from, to;
};

// Moves a file the program did not install out of the package's way; none
// when there is nothing to move.
records::Result<std::optional<MovedAside>, core::install::ArchiveError> move_foreign_package_aside(
    const InstallEnvironment& environment, const fs::path& destination, const std::string& file_name) {
  // Three answers are possible: an error, no file of that name, or the path of the file in the
  // way. A file held as ours stays put, for the install to replace.
  auto existing = core::install::destination_path(destination, file_name);
  if (!existing) return records::Err{existing.error()};
  if (!*existing || held_as_ours(environment, **existing)) return std::optional<MovedAside>{};
  const fs::path from = **existing;
  const fs::path to = installed::aside_path(from, now_unix_seconds(environment));
  // Neither file may be lost here, so the move does not overwrite. If it fails, its system error
  // is wrapped as an install error and the package is given up before anything is written to its
  // destination.
  auto moved = host::move_without_replacing(from, to);
  if (!moved) {
    core::install::ArchiveError error;
    error.kind = core::install::ArchiveError::Kind::Install;
    error.path = from;
    error.io = moved.error().io;
    return records::Err{std::move(error)};
  }
  logs::warn(content_target_log, "moved aside a package Quillmar did not install",
             {{"path", host::display_path(from)}, {"moved_to", host::display_path(to)}});
  return std::optional<MovedAside>{MovedAside{from, to}};
}

// One planned package, from its download to its record.
std::optional<InstallFailure> install_server_package(const PlannedPackage& package, PackageEvents& events,
                                                     const host::http::Client& client, const fs::path& staging,
                                                     const InstallEnvironment& environment,
                                                     std::vector<fs::path>& installed) {
  const auto& alias = package.entry.alias;
  auto staged = core::content::trovanex::download_package(
      client, package.entry, staging,
      [&events](std::uint64_t received, std::optional<std::uint64_t> declared) {
        // The total is passed on as declared, so it can be none; there is no listed size to fall
        // back on here.
        events.downloading(received, declared);
      },
      environment.sleep);
  if (!staged) return trovanex_failure(alias, staged.error(), MapFailureStage::Download);

  events.confirming();
  auto verified = content::verify_staged(*staged);
  if (!verified) return archive_failure(alias, verified.error());
  // Moving comes after the check, so a failed download or a bad archive leaves the player's file
  // where it was.
  auto aside = move_foreign_package_aside(environment, package.destination, staged->file_name);
  if (!aside) return archive_failure(alias, aside.error());
  auto path = content::install_server_archive(*verified, package.destination);
  if (!path) {
    // The moved file goes back where it was when nothing took its place.
    if (*aside) (void)host::move_without_replacing((*aside)->to, (*aside)->from);
    return archive_failure(alias, path.error());
  }
  events.installed();
  // The id is 0, where the candidate installer passes a catalogue id. The moved file's new path
  // goes into the record with the package. This must run before the next statement moves `path`
  // away.
  installed::record_join_install_at(environment.record, 0, alias, *path,
                                    *aside ? std::optional<fs::path>((*aside)->to) : std::nullopt);
  installed.push_back(std::move(*path));
  return std::nullopt;
}

}  // namespace

// Works in two passes: the first compares each entry with the content folders and plans what is
// needed, the second installs the plan. The plan must be complete before the first event, since
// every event carries the number of packages.
records::Result<JoinInstallOutcome, ContentFailure> install_server_packages_now(
    const std::vector<fs::path>& content_folders, const fs::path& install_folder, const TrovanexPreview& preview,
    const InstallEnvironment& environment) {
  JoinInstallOutcome outcome;
  // A list that could not be had is a successful call with one failure under the list's label, not
  // an error. Nothing is downloaded.
  if (preview.non_result) {
    outcome.failures.push_back(InstallFailure{std::string(server_list_label), *preview.non_result,
                                              MapFailureStage::Manifest, MapDownloadError::Unknown});
    return outcome;
  }

  std::vector<PlannedPackage> planned;
  std::set<std::string> seen;
  for (const auto& entry : preview.entries) {
    auto name = core::content::trovanex::entry_file_name(entry);
    if (!name) {
      // Entries that fail in planning are reported in the outcome but send no events and do not
      // count towards the total.
      outcome.failures.push_back(trovanex_failure(entry.alias, name.error(), MapFailureStage::Manifest));
      continue;
    }
    // Names that differ only in ASCII case count as one package: of "Maps.pk3" and "maps.pk3" the
    // first entry is planned and the second skipped.
    if (!seen.insert(ascii_lower(*name)).second) continue;
    auto local = core::content::trovanex::scan_local_packages(content_folders, entry);
    if (!local) {
      outcome.failures.push_back(trovanex_failure(entry.alias, local.error(), MapFailureStage::LocalCopy));
      continue;
    }
    using State = core::content::trovanex::LocalPackage::State;
    switch (local->state) {
      // The local copy is already right, so the package is neither planned nor reported.
      case State::Matching: break;
      case State::Missing: planned.push_back({std::move(*name), entry, install_folder}); break;
      case State::Differing:
        // The folder is worked out from where the differing copy lies, not simply set to the
        // install folder, so that the new package can take that copy's place.
        planned.push_back({std::move(*name), entry,
                           platform::engine::owning_install_directory(local->path, install_folder, content_folders)});
        break;
    }
  }

  // An error from here or from the staging folder is returned in place of the outcome, so failures
  // gathered during planning are not passed on with it.
  auto client = core::content::trovanex::download_client(environment.ca_file);
  if (!client)
    return records::Err{
        ContentFailure{client.error().text(), MapFailureStage::Setup, trovanex_failure_reason(client.error())}};
  auto staging = make_staging_folder();
  if (!staging) return records::Err{staging.error()};

  for (std::size_t i = 0; i < planned.size(); ++i) {
    const auto& package = planned[i];
    // Counts planned packages, not list entries: if three of ten need work, the events run from
    // index 0 to 2 of 3.
    PackageEvents events(environment, package.entry.alias, package.file_name, i, planned.size());
    // A success adds its path to `outcome.installed` through the reference and returns none; only
    // failures come back as a value.
    auto failure = install_server_package(package, events, *client, staging->path(), environment, outcome.installed);
    if (failure) {
      events.failed(failure->reason);
      outcome.failures.push_back(std::move(*failure));
    }
  }
  return outcome;
}

// The frame keeps the arguments alive for the lambda until the blocking call returns.
asio::awaitable<records::Result<JoinInstallOutcome, ContentFailure>> install_server_packages(
    asio::any_io_executor blocking, std::vector<fs::path> content_folders, fs::path install_folder,
    TrovanexPreview preview, InstallEnvironment environment) {
  co_return co_await host::run_blocking<records::Result<JoinInstallOutcome, ContentFailure>>(std::move(blocking), [&] {
    return install_server_packages_now(content_folders, install_folder, preview, environment);
  });
}

}  // namespace app::join::content
