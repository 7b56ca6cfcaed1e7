// install_and_launch: the join itself. The server's row is held in the live
// list for the whole flow; the preview the pane priced is taken from the
// join cache (or built again); the server's own files must be in place; the
// chosen catalogue candidates are installed; the folder is indexed again
// and the server assessed against what is now on disk; then the game starts
// connected to the server, or the result says why it did not.
//
// Every step that reaches outside (preview, list, install target, map
// installs, launch, analytics) comes in as a step function, so that tests
// run the flow against fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/join/cache.hpp"
#include "app/join/content/failure_reasons.hpp"
#include "app/join/content/installers.hpp"
#include "app/join/launch/launch_client.hpp"
#include "app/join/records.hpp"
#include "app/servers/server_list.hpp"
#include "app/session/session.hpp"
#include "platform/engine/launch_layout.hpp"
#include "records/enums.hpp"
#include "records/result.hpp"
#include "records/session.hpp"
#include "records/telemetry_event.hpp"

namespace app::join {

inline constexpr std::string_view server_files_pending =
    "Install and verify the server files before deciding whether to download anything else.";
inline constexpr std::string_view current_map_missing_text =
    "The map this server is running right now is not on disk, so the join would be dropped immediately.";
inline constexpr std::string_view unconfirmed = "This join has not been fully checked and was not confirmed.";

struct JoinRequest {
  records::Session session;
  std::string address;
  std::vector<std::uint64_t> selected_candidate_ids;  // as sent, duplicates included
  bool accept_incomplete = false;
  std::optional<records::JoinSource> source;
};

// Why a join stopped: the sentence it rejects with, and the reason
// analytics counts.
struct JoinFailure {
  std::string message;
  records::JoinFailureReason reason = records::JoinFailureReason::Unknown;
};

// What the map installer did: the package files it installed, in order,
// and the maps that failed (their catalogue look-up included).
using CandidateInstall = content::JoinInstallOutcome;

struct JoinSteps {
  // Resolving and indexing the session's folder.
  std::shared_ptr<const host::HostProfile> profile;
  std::shared_ptr<const core::platform::reborn::RebornPackages> reborn;
  // A fresh preview of the row, without progress.
  std::function<asio::awaitable<records::Result<JoinPreview, std::string>>(const records::Session&,
                                                                           const records::Server&)>
      build_preview;
  // The server's own list against the content folders; none without "pr_downloads".
  std::function<asio::awaitable<std::optional<TrovanexPreview>>(std::vector<std::filesystem::path>,
                                                                const records::Server&)>
      lookup_trovanex;
  std::function<records::Result<platform::engine::InstallTarget, std::string>(const records::Session&)> content_target;
  // Installs every exact match and, per map that needs a choice, the first
  // selected choice; or the failure of the whole step.
  std::function<asio::awaitable<records::Result<CandidateInstall, content::ContentFailure>>(
      const std::filesystem::path& target, const records::CatalogueResolutionPass& pass,
      const std::set<std::uint64_t>& selection, const records::Server& row)>
      install_candidates;
  std::function<records::Result<std::uint32_t, launch::LaunchRefusal>(
      const records::Session&, const core::ServerEndpoint&, std::string_view hostname)>
      launch;
  std::function<void(records::TelemetryEvent)> capture;
};

// The flow; the result (launched or refused), or the failure it rejects with.
asio::awaitable<records::Result<JoinResult, JoinFailure>> install_and_launch(JoinRequest request, JoinCache& cache,
                                                                             servers::ServerListState& listing,
                                                                             JoinSteps& steps);

}  // namespace app::join
