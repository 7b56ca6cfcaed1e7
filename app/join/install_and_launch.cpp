/*
 * Takes a join from the player's request to a launched game or a stated reason why not.
 * install_and_launch holds the server's row during the flow and reports its end to analytics,
 * while join_held does the work: preview, installation, server files, candidate installs, a new
 * index, the assessment and the launch. Previews, look-ups, installs and the launch are reached
 * through JoinSteps. A step that fails gives a JoinFailure, but a refusal to launch is a
 * successful result with a Refused outcome.
 */
#include "app/join/install_and_launch.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/join/candidates.hpp"
#include "app/join/missing_program.hpp"
#include "app/logs/event.hpp"
#include "app/servers/browse_results.hpp"
#include "app/session/index_installed_packages.hpp"
#include "core/join/assess.hpp"

namespace app::join {
namespace {

namespace event = records::telemetry_event;
using records::JoinFailureReason;

constexpr std::string_view join_target = "quillmar_app::join";

std::string_view engine_field(records::EngineChoice engine) {
  switch (engine.value) {
    case records::EngineChoice::Original: return "Original";
    case records::EngineChoice::Openmohaa: return "Openmohaa";
    case records::EngineChoice::Reborn: return "Reborn";
  }
  // Reached only by a value outside the three listed ones.
  return "Original";
}

// Used both to refuse the launch and to name the reason in analytics, so the two agree.
bool current_map_missing(const records::CompatibilityAssessment& assessment) {
  return std::holds_alternative<records::CurrentMapReadiness::Missing>(assessment.current_map.readiness);
}

// The installers' failure codes and the analytics names share one order.
static_assert(static_cast<int>(content::MapFailureStage::Setup) == static_cast<int>(records::MapFailureStage::Setup));
static_assert(static_cast<int>(content::MapDownloadError::Unknown) ==
              static_cast<int>(records::MapDownloadError::Unknown));

// Carries the number over unchanged, so a stage added to one enum must be added at the same place
// in the other. The same holds for error_of.
records::MapFailureStage stage_of(content::MapFailureStage stage) {
  return static_cast<records::MapFailureStage>(static_cast<std::uint8_t>(stage));
}
records::MapDownloadError error_of(content::MapDownloadError error) {
  return static_cast<records::MapDownloadError>(static_cast<std::uint8_t>(error));
}

// Analytics of the candidate installs: a failure that is not a failed
// look-up counts as a download failure; otherwise the installs completed.
void report_installs(const CandidateInstall& done, const std::function<void(records::TelemetryEvent)>& capture) {
  // The count covers all failures that are not look-ups, but the stage and error are those of the
  // first one. Failures at Lookup, Download and Archive give a count of 2 with the stage Download.
  std::uint64_t failed = 0;
  const content::InstallFailure* first = nullptr;
  for (const auto& failure : done.failures) {
    if (failure.stage == content::MapFailureStage::Lookup) continue;
    if (!first) first = &failure;
    ++failed;
  }
  if (first) {
    capture(event::MapDownloadFailed{records::DownloadSource::Catalogue, failed, stage_of(first->stage),
                                     error_of(first->error), std::nullopt});
  } else {
    capture(event::MapDownloadCompleted{records::DownloadSource::Catalogue, done.installed.size(), std::nullopt});
  }
}

// The flow up to the result; the hold on the row ends with it.
asio::awaitable<records::Result<JoinResult, JoinFailure>> join_held(const JoinRequest& request, JoinCache& cache,
                                                                    const records::Server& row, JoinSteps& steps) {
  const auto& session = request.session;
  const session::SessionContext context{*steps.profile, *steps.reborn};

  // A cached preview for this session and address saves building one; otherwise it is built from
  // the held row.
  std::optional<JoinPreview> preview = take_cached_preview(cache, session, request.address);
  if (!preview) {
    auto built = co_await steps.build_preview(session, row);
    if (!built) co_return records::Err{JoinFailure{std::move(built.error()), JoinFailureReason::Unknown}};
    preview = std::move(*built);
  }

  auto installation = session::resolve_session(session, context);
  if (!installation) {
    // A missing program is told apart from other resolution errors, because it has its own text
    // and reason.
    if (const auto missing = session::missing_program(installation.error()))
      co_return records::Err{JoinFailure{missing_program_text(*missing), JoinFailureReason::EngineMissing}};
    co_return records::Err{
        JoinFailure{installation.error().message(*steps.profile), JoinFailureReason::GameInstallMissing}};
  }
  auto folders = platform::engine::content_directories(installation->root, session.game,
                                                       core::game_engine_of(session.engine), *steps.profile);

  // The server's own files, fetched and counted again.
  const auto list = co_await steps.lookup_trovanex(std::move(folders), row);
  // Checked before any candidate is downloaded. Files still pending, or a list that could not be
  // read, end the join here; no list at all lets it go on.
  if (list && (list->pending > 0 || list->non_result)) {
    co_return records::Err{JoinFailure{std::string(server_files_pending), JoinFailureReason::ServerFilesPending}};
  }

  // The set drops repeated ids, so the analytics below count distinct ones: ids 4, 4 and 7 count
  // as 2.
  const std::set<std::uint64_t> selection(request.selected_candidate_ids.begin(), request.selected_candidate_ids.end());
  std::optional<records::CatalogueResolutionPass> pass = preview->catalogue;
  std::optional<platform::engine::InstallTarget> target;
  // The folder is looked up only when there is something to install, so a join that needs no
  // downloads does not fail for want of a writable folder.
  if (pass && any_candidate_selected(pass->resolutions, selection)) {
    auto found = steps.content_target(session);
    if (!found) co_return records::Err{JoinFailure{std::move(found.error()), JoinFailureReason::NoWritableFolder}};
    target = std::move(*found);
  }

  CandidateInstall installs;
  // From here on a set target also means that an install was attempted; the result's folder fields
  // depend on it too.
  if (target) {
    steps.capture(event::MapDownloadStarted{records::DownloadSource::Catalogue, selection.size(), std::nullopt});
    auto done = co_await steps.install_candidates(target->path, *pass, selection, row);
    // An error for the whole install ends the join. Failures of single packages arrive inside the
    // result and let the flow go on to the assessment.
    if (!done) {
      const auto& failure = done.error();
      steps.capture(event::MapDownloadFailed{records::DownloadSource::Catalogue, selection.size(),
                                             stage_of(failure.stage), error_of(failure.error), std::nullopt});
      co_return records::Err{JoinFailure{failure.message, JoinFailureReason::DownloadFailed}};
    }
    // Must come before the next line, which moves the lists it counts.
    report_installs(*done, steps.capture);
    installs = std::move(*done);
  }

  // Indexed after the installs, so that the assessment sees the packages just added; an earlier
  // index would still report their maps as missing.
  auto index = session::index_installed_packages(session, context);
  if (!index) {
    co_return records::Err{JoinFailure{index.error().message(*steps.profile), JoinFailureReason::GameInstallMissing}};
  }
  auto assessment = core::join::assess_compatibility(row, *index, pass ? &*pass : nullptr);

  LaunchOutcome outcome;
  const bool compatible = std::holds_alternative<records::MapCompatibility::Compatible>(assessment.state.state);
  // Tested first because accepting an incomplete join does not override it. With the current map
  // present and other doubts left, `accept_incomplete` decides between the launch and the second
  // refusal.
  if (!compatible && current_map_missing(assessment)) {
    outcome.outcome = LaunchOutcome::Refused{std::string(current_map_missing_text)};
  } else if (!compatible && !request.accept_incomplete) {
    outcome.outcome = LaunchOutcome::Refused{std::string(unconfirmed)};
  } else {
    // The address and game port come from the preview, the host name from the held row.
    const core::ServerEndpoint address{preview->server.endpoint.address.octets, preview->server.game_port};
    auto launched = steps.launch(session, address, row.hostname);
    if (!launched) co_return records::Err{JoinFailure{std::move(launched.error().message), launched.error().reason}};
    outcome.outcome = LaunchOutcome::Launched{*launched};
  }

  JoinResult result;
  // Read before `installs.installed` is moved into the result below.
  result.install_directories = install_directories_of(installs.installed);
  logs::info(join_target, "install-and-launch flow completed",
             {{"assessment_state", records::debug_text(assessment.state)}});
  result.assessment = std::move(assessment);
  result.installed = std::move(installs.installed);
  for (auto& failure : installs.failures)
    result.failures.push_back({std::move(failure.map), std::move(failure.reason)});
  // Without an install target these fields keep their defaults.
  if (target) {
    result.game_directory = target->path;
    result.used_home_fallback = target->used_home_fallback;
  }
  result.engine = session.engine;
  result.game = session.game;
  result.outcome = std::move(outcome);
  co_return result;
}

}  // namespace

// The request is copied into the coroutine, but the cache, the listing and the steps are
// references and must outlive it.
asio::awaitable<records::Result<JoinResult, JoinFailure>> install_and_launch(JoinRequest request, JoinCache& cache,
                                                                             servers::ServerListState& listing,
                                                                             JoinSteps& steps) {
  const auto& session = request.session;
  // Sent before the row is looked for, so a join whose server is gone is counted as a click too.
  steps.capture(event::JoinClicked{session.game, session.engine, request.accept_incomplete, request.source});
  logs::info(join_target, "starting install-and-launch flow",
             {{"address", request.address},
              {"selected_candidates", request.selected_candidate_ids.size()},
              {"accept_incomplete", request.accept_incomplete},
              {"game", servers::game_field(session.game)},
              {"engine", engine_field(session.engine)}});

  // Only a starting value, as a result cannot be empty; both branches below overwrite it.
  records::Result<JoinResult, JoinFailure> answer{records::Err{JoinFailure{}}};
  {
    // The inner block limits the hold to the flow itself, so it is released before the closing
    // analytics are sent.
    auto held = servers::hold_row(listing, request.address, session.game);
    if (!held) {
      answer = records::Err{JoinFailure{std::move(held.error()), JoinFailureReason::ServerGone}};
    } else {
      answer = co_await join_held(request, cache, held->server, steps);
    }
    // The row's hold ends here, on every path.
  }

  if (!answer) {
    steps.capture(event::JoinFailed{session.game, session.engine, answer.error().reason});
  } else if (std::holds_alternative<LaunchOutcome::Launched>(answer->outcome.outcome)) {
    steps.capture(event::GameLaunched{session.game, session.engine});
  } else {
    // join_held refuses for two reasons only, so a refusal with the current map present must be
    // the unconfirmed one. Although the answer is a success, analytics count it as a failed join.
    const auto reason =
        current_map_missing(answer->assessment) ? JoinFailureReason::CurrentMapMissing : JoinFailureReason::Unconfirmed;
    steps.capture(event::JoinFailed{session.game, session.engine, reason});
  }
  co_return answer;
}

}  // namespace app::join
