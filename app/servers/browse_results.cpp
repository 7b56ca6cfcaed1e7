/*
 * Translates what the sweep, the session and the map index give into the records the page reads.
 * The row builders and the grouping supply an answer's content, while the failure functions narrow
 * a detailed error to one kind and keep its message beside it. The functions share no state, and
 * master_failure_kind serves both a failed sweep and an answer that went on without the master.
 */
#include "app/servers/browse_results.hpp"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/join/assess.hpp"

namespace app::servers {

using records::BrowseFailure;
using records::BrowseFailureKind;

std::string_view game_field(records::TargetGame game) {
  switch (game.value) {
    case records::TargetGame::AlliedAssault: return "AlliedAssault";
    case records::TargetGame::Spearhead: return "Spearhead";
    case records::TargetGame::Breakthrough: return "Breakthrough";
  }
  // Reached only when the value matches none of the cases above.
  return "AlliedAssault";
}

namespace {

records::CompatibilityAssessment row_compatibility(const records::Server& server, const core::mapindex::MapIndex& index,
                                                   bool catalogue) {
  return catalogue ? core::join::assess_compatibility(server, index)
                   : core::join::assess_without_catalogue(server, index);
}

}  // namespace

records::BrowserServer browser_row(const records::Server& server, const core::mapindex::MapIndex& index,
                                   bool catalogue) {
  return records::BrowserServer{records::address_with_port(server.endpoint.address, server.game_port), server,
                                row_compatibility(server, index, catalogue)};
}

records::BrowserServer browser_row(records::Server&& server, const core::mapindex::MapIndex& index, bool catalogue) {
  // The address and the assessment are both read from the server, so they are worked out before it
  // is moved into the row.
  std::string address = records::address_with_port(server.endpoint.address, server.game_port);
  records::CompatibilityAssessment compatibility = row_compatibility(server, index, catalogue);
  return records::BrowserServer{std::move(address), std::move(server), std::move(compatibility)};
}

records::NonResultGroup single_non_result(records::NonResultStage stage, const records::NonResultReason& reason) {
  return records::NonResultGroup{stage, reason.kind, reason.detail_text(), 1};
}

// Groups are appended at first sight and the stable sort keeps that order among equal counts:
// reasons A, B, B, C at one stage give B 2, A 1, C 1. An outcome without a reason is not counted.
std::vector<records::NonResultGroup> group_non_results(const std::vector<core::discovery::QueryOutcome>& outcomes) {
  std::vector<records::NonResultGroup> groups;
  for (const auto& outcome : outcomes) {
    if (!outcome.reason) continue;
    auto same = std::find_if(groups.begin(), groups.end(), [&](const records::NonResultGroup& group) {
      return group.stage == outcome.stage && group.reason == outcome.reason->kind;
    });
    if (same != groups.end()) {
      ++same->count;
    } else {
      groups.push_back(single_non_result(outcome.stage, *outcome.reason));
    }
  }
  std::stable_sort(
      groups.begin(), groups.end(),
      [](const records::NonResultGroup& a, const records::NonResultGroup& b) { return a.count > b.count; });
  return groups;
}

BrowseFailure session_browse_failure(const session::SessionError& error, const host::HostProfile& profile) {
  const BrowseFailureKind kind = std::visit(
      [](const auto& cause) {
        using Cause = std::decay_t<decltype(cause)>;
        if constexpr (std::is_same_v<Cause, platform::engine::EngineError>) return BrowseFailureKind::EngineUnavailable;
        if constexpr (std::is_same_v<Cause, session::MapIndexFailure>) return BrowseFailureKind::MapsUnreadable;
        // Any other cause ends here, so a new alternative added to the variant compiles without
        // notice and counts as an unavailable game.
        return BrowseFailureKind::GameUnavailable;
      },
      error.cause);
  return BrowseFailure{kind, error.message(profile)};
}

BrowseFailureKind master_failure_kind(const core::discovery::DiscoveryError& error) {
  using Kind = core::discovery::DiscoveryError::Kind;
  switch (error.kind) {
    case Kind::Timeout: return BrowseFailureKind::MasterUnreachable;
    case Kind::Network:
      // The offline flag is checked first and wins over whatever kind the socket error would map
      // to.
      return error.offline ? BrowseFailureKind::NoNetwork : records::browse_kind_for_network_error(error.io);
    case Kind::Malformed:
    case Kind::ClosedBeforeGreeting:
    case Kind::ResponseTooLarge: return BrowseFailureKind::MasterUnreadable;
    case Kind::Validation: return BrowseFailureKind::Internal;
    case Kind::Refused: return BrowseFailureKind::MasterRefused;
  }
  return BrowseFailureKind::Internal;
}

BrowseFailure browse_failure(const core::servers::browse::BrowseError& error) {
  BrowseFailureKind kind = BrowseFailureKind::Internal;
  // Both conditions are needed: a master list error that carries no cause stays Internal, as does
  // every other kind of sweep error. The message is passed on in each case.
  if (error.kind == core::servers::browse::BrowseError::Kind::MasterList && error.master_error) {
    kind = master_failure_kind(*error.master_error);
  }
  return BrowseFailure{kind, error.message()};
}

}  // namespace app::servers
