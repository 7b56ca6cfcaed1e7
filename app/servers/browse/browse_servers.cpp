/*
 * Runs one browse as a coroutine, from the session to the answer. It indexes the installed maps,
 * takes a ticket on the live list, streams the sweep under that ticket, then builds the final rows
 * and commits them under the same ticket. The index, the ticket and the call stay in this
 * coroutine's frame because the stream holds references to them while it is awaited.
 */
#include "app/servers/browse/browse_servers.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/logs/event.hpp"
#include "app/servers/browse/browse_payload.hpp"
#include "app/servers/browse/sweep_stream.hpp"
#include "app/servers/browse_results.hpp"
#include "app/session/index_installed_packages.hpp"
#include "core/servers/browse/dedup.hpp"
#include "core/servers/browse/summary.hpp"

namespace app::servers::browse {

asio::awaitable<BrowseAnswer> browse_servers(BrowseCall call) {
  const records::TargetGame game = call.session.game;
  const records::EngineChoice engine = call.session.engine;
  logs::info(log_target, "starting server browse", {{"game", game_field(game)}});

  // Every failing exit goes through here, so a failure is reported as well as returned. Its kind
  // is read for the report before the failure is moved into the answer.
  const auto fail = [&](records::BrowseFailure failure) -> BrowseAnswer {
    if (call.report) call.report(records::telemetry_event::ServerListFailed{game, engine, failure.kind});
    return records::Err{std::move(failure)};
  };
  const auto unavailable = [&] {
    return fail(records::BrowseFailure{records::BrowseFailureKind::Internal, std::string(server_list_unavailable)});
  };

  // The list needs no game program: a player without one still browses.
  auto index = session::index_installed_packages(call.session, call.context, session::ProgramNeed::NotRequired);
  if (!index) co_return fail(session_browse_failure(index.error(), call.context.profile));

  auto ticket = call.background ? begin_background_sweep(call.state, game) : begin_sweep(call.state, game);
  if (!ticket) co_return unavailable();

  core::servers::browse::SweepConfig config = call.sweep;
  // Set before the config is moved into the stream: stream_sweep reads the game from it for the
  // outcome of an early stop.
  config.master.game = game;
  // Named, not a temporary of the co_await expression: GCC 12 destroys such
  // a temporary twice.
  SweepStream stream{
      .state = call.state,
      .ticket = *ticket,
      .sweep = std::move(config),
      .remembered = remembered_master_list(call.remembered, game),
      .index = *index,
      .catalogue = call.catalogue,
      .send_progress = call.send_progress,
  };
  auto streamed = co_await stream_sweep(std::move(stream));
  if (!streamed) co_return fail(std::move(streamed).error());
  const bool cancelled = streamed->cancelled;
  core::servers::browse::SweepOutcome& outcome = streamed->outcome;

  // Counted before final_rows, which moves the servers out of the outcome.
  const records::BrowseSummary summary = core::servers::browse::summarize_sweep(outcome);
  logs::info(log_target, "server browse finished",
             {{"registered", summary.registered},
              {"inspected", summary.inspected},
              {"non_results", summary.non_results},
              {"cancelled", cancelled}});
  // Neither an outage nor a stop overwrites the remembered list: the first was probed from that
  // list, and the second may carry an empty outcome.
  if (outcome.master_unavailable) {
    logs::warn(log_target, "master unavailable; probed the servers it last listed",
               {{"reason", *outcome.master_unavailable}, {"remembered", outcome.registered}});
  } else if (!cancelled) {
    // The master's own order, not the outcomes' (sorted by address).
    auto kept = remember_master_list(call.remembered, game, core::servers::browse::distinct_in_order(outcome.listed));
    if (!kept) logs::warn(log_target, "could not keep the master list for a later outage", {{"error", kept.error()}});
  }

  FinalRows rows = final_rows(outcome, summary, cancelled, *index, call.catalogue, streamed->assessed);
  // False only for a background browse that was stopped, the same value the streamed single rows
  // are committed with; a stopped foreground browse still passes true.
  const bool replace = !call.background || !cancelled;
  auto committed = commit_sweep_rows(call.state, *ticket, std::move(rows.servers), replace);
  // Two levels: an error fails the browse, while a false value is only logged and the page still
  // gets its rows.
  if (!committed) co_return unavailable();
  if (!*committed) logs::info(log_target, "a newer sweep replaced this one; its servers were not kept");

  if (call.report) {
    call.report(records::telemetry_event::ServerListLoaded{game, engine, rows.payload.servers.size(), cancelled,
                                                           rows.payload.master_unavailable.has_value(),
                                                           index->skipped_count});
  }
  // A member of a local is not moved implicitly on return; without the move the whole payload
  // would be copied.
  co_return std::move(rows.payload);
}

}  // namespace app::servers::browse
