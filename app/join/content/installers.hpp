// The two package installers of a join. Both take one package at a time,
// stage each download in a private folder of their own (mode 0700, in the
// system temporary folder, removed when the call ends), report every
// package's steps as "quillmar://install" events (downloading at 0 and then
// every 256 KiB, confirming, installed or failed), record what they
// installed, and never stop at the first failed package.
//
// - install_server_packages: the packages of a server's own Trovanex list
//   that are missing or differ, proved by their MD5 digests and installed
//   over a package of the same name. A file of that name that the install
//   record does not hold as ours (same path and SHA-256) is first moved
//   aside to "<name>.replaced-<unix seconds>", never deleted: a list may
//   name the game's own packages.
// - install_map_candidates: the catalogue candidates chosen for a preview's
//   missing maps, each holding the wanted map (with the server's published
//   checksum for its current map), installed without replacing anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "app/join/content/failure_reasons.hpp"
#include "app/join/records.hpp"
#include "core/retry/cancel_signal.hpp"
#include "records/catalogue_resolution.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace app::join::content {

struct JoinInstallOutcome {
  std::vector<std::filesystem::path> installed;  // in install order
  std::vector<InstallFailure> failures;          // in the order they arose
};

// What the installers reach outside their arguments.
struct InstallEnvironment {
  // Broadcasts an event to every window; empty: none sent.
  EventEmitter emit;
  // The install record ("installed-content.json"); none: nothing recorded,
  // and no file counts as ours.
  std::optional<std::filesystem::path> record;
  std::string ca_file;  // the `tls.ca_file` setting
  // The pause between download attempts; tests pass one that takes no time.
  core::retry::Sleeper sleep = core::retry::cancellable_sleep;
  // The clock of the moved-aside names; empty: the system's.
  std::function<std::int64_t()> unix_seconds;
};

// The label of a failed list.
inline constexpr std::string_view server_list_label = "Server download list";

// Blocking forms.
records::Result<JoinInstallOutcome, ContentFailure> install_server_packages_now(
    const std::vector<std::filesystem::path>& content_folders, const std::filesystem::path& install_folder,
    const TrovanexPreview& preview, const InstallEnvironment& environment);

records::Result<JoinInstallOutcome, ContentFailure> install_map_candidates_now(
    const std::filesystem::path& target_folder, const records::CatalogueResolutionPass& pass,
    const std::set<std::uint64_t>& selection, const records::Server& row, const InstallEnvironment& environment);

// The same, run on the blocking pool while the command's task waits.
asio::awaitable<records::Result<JoinInstallOutcome, ContentFailure>> install_server_packages(
    asio::any_io_executor blocking, std::vector<std::filesystem::path> content_folders,
    std::filesystem::path install_folder, TrovanexPreview preview, InstallEnvironment environment);

asio::awaitable<records::Result<JoinInstallOutcome, ContentFailure>> install_map_candidates(
    asio::any_io_executor blocking, std::filesystem::path target_folder, records::CatalogueResolutionPass pass,
    std::set<std::uint64_t> selection, records::Server row, InstallEnvironment environment);

// A failure as the commands answer it: map and reason.
std::vector<join::InstallFailure> failures_for_answer(const std::vector<InstallFailure>& failures);

}  // namespace app::join::content
