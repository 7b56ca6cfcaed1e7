#include "app/servers/browse/browse_servers.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/join/index_installed_packages.hpp"
#include "app/logs/event.hpp"
#include "app/servers/browse_results.hpp"
#include "core/servers/browse/dedup.hpp"
#include "core/servers/browse/summary.hpp"
#include "records/json/writer.hpp"

namespace app::servers::browse {
namespace {

namespace sweep = core::servers::browse;
using records::BrowseFailure;
using records::BrowseFailureKind;

// How the sweep task ended: its result, or the text of its own failure.
struct SweepEnd {
  std::optional<records::Result<sweep::SweepOutcome, sweep::BrowseError>> result;
  std::optional<std::string> failure;
};

using EndChannel = asio::experimental::concurrent_channel<void(asio::error_code, SweepEnd)>;

// What the command and the sweep task share. The task ends the stream with
// an end-of-file marker after its last event, then posts how it ended; a
// stop closes the event channel, which also refuses the sweep's next send.
struct Stream {
  explicit Stream(const asio::any_io_executor& executor)
      : events(executor, sweep::kSweepEventCapacity), end(executor, 1) {}
  sweep::SweepChannel events;
  EndChannel end;
  std::atomic<bool> cancelled{false};
};

asio::awaitable<void> run_sweep_task(std::shared_ptr<Stream> stream, sweep::SweepConfig config,
                                     std::vector<records::ServerEndpoint> remembered) {
  SweepEnd finished;
  try {
    finished.result = co_await sweep::run_sweep(std::move(config), std::move(remembered), &stream->events);
  } catch (const std::exception& e) {
    finished.failure = e.what();
  } catch (...) {
    finished.failure = "the sweep task ended abnormally";
  }
  if (stream->events.is_open()) {
    sweep::SweepEvent marker{sweep::Registered{}};
    co_await stream->events.async_send(asio::error::eof, std::move(marker),
                                       asio::experimental::as_tuple(asio::use_awaitable));
  }
  stream->end.try_send(asio::error_code{}, std::move(finished));
}

void send_progress(const BrowseCall& call, const records::BrowseProgress& progress) {
  if (!call.send_progress) return;
  auto text = records::json::write_compact(progress);
  if (text) call.send_progress(std::move(*text));
}

}  // namespace

asio::awaitable<BrowseAnswer> browse_servers(BrowseCall call) {
  const records::TargetGame game = call.session.game;
  const records::EngineChoice engine = call.session.engine;
  logs::info(kTarget, "starting server browse", {{"game", game_field(game)}});

  const auto fail = [&](BrowseFailure failure) -> BrowseAnswer {
    if (call.report) call.report(records::telemetry_event::ServerListFailed{game, engine, failure.kind});
    return records::Err{std::move(failure)};
  };
  const auto unavailable = [&] { return fail(BrowseFailure{BrowseFailureKind::internal, std::string(kServerListUnavailable)}); };

  auto index = join::index_installed_packages(call.session, call.context);
  if (!index) co_return fail(session_browse_failure(index.error(), call.context.profile));

  auto ticket = call.background ? begin_background_sweep(call.state, game) : begin_sweep(call.state, game);
  if (!ticket) co_return unavailable();

  const auto executor = co_await asio::this_coro::executor;
  auto stream = std::make_shared<Stream>(executor);
  sweep::SweepConfig config = call.sweep;
  config.game = game;
  asio::co_spawn(executor, run_sweep_task(stream, std::move(config), remembered_master_list(call.remembered, game)),
                 asio::detached);

  call.state.cancel.wait([stream] {
    stream->cancelled = true;
    sweep::close_sweep_events(stream->events);
  });

  records::BrowseProgress progress;
  bool registered_seen = false;
  bool commit_failed = false;
  while (!stream->cancelled) {
    std::tuple<asio::error_code, sweep::SweepEvent> received =
        co_await stream->events.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (std::get<0>(received)) break;  // the end marker, or the channel closed by a stop
    sweep::SweepEvent& event = std::get<1>(received);
    if (auto* registered = std::get_if<sweep::Registered>(&event)) {
      registered_seen = true;
      progress.registered = registered->registered;
      progress.inspected = registered->inspected;
      progress.row.reset();
    } else {
      auto& outcome = std::get<sweep::Probed>(event).outcome;
      ++progress.probed;
      if (outcome.server) {
        progress.row = browser_row(*outcome.server, *index, call.catalogue);
        ++progress.answered;
        std::vector<records::Server> rows;
        rows.push_back(std::move(*outcome.server));
        auto committed = commit_sweep_rows(call.state, *ticket, std::move(rows), false);
        if (!committed) {
          commit_failed = true;
          break;
        }
      } else {
        ++progress.non_results;
        progress.row.reset();
      }
    }
    send_progress(call, progress);
  }
  call.state.cancel.stop_waiting();
  const bool cancelled = stream->cancelled;
  // Whatever is still queued is dropped, and the sweep's next send refused.
  sweep::close_sweep_events(stream->events);
  if (commit_failed) co_return unavailable();
  logs::info(kTarget, cancelled ? "stopped streaming browse events after cancellation" : "finished streaming browse events");

  // A stop while the master is still being asked does not wait for it: the
  // sweep ends on its own once the master step is over.
  sweep::SweepOutcome outcome;
  outcome.game = game;
  if (!cancelled || registered_seen) {
    std::tuple<asio::error_code, SweepEnd> ended =
        co_await stream->end.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    SweepEnd& end = std::get<1>(ended);
    if (std::get<0>(ended) || end.failure || !end.result) {
      std::string why = end.failure ? *end.failure : std::get<0>(ended).message();
      co_return fail(BrowseFailure{BrowseFailureKind::internal, "the server sweep did not finish: " + why});
    }
    if (!*end.result) co_return fail(browse_failure(end.result->error()));
    outcome = std::move(**end.result);
  }

  const records::BrowseSummary summary = sweep::summarize_sweep(outcome);
  logs::info(kTarget, "server browse finished",
             {{"registered", summary.registered},
              {"inspected", summary.inspected},
              {"non_results", summary.non_results},
              {"cancelled", cancelled}});
  if (outcome.master_unavailable) {
    logs::warn(kTarget, "master unavailable; probed the servers it last listed",
               {{"reason", *outcome.master_unavailable}, {"remembered", outcome.registered}});
  } else if (!cancelled) {
    // The master's own order, not the outcomes' (sorted by address).
    auto kept = remember_master_list(call.remembered, game, sweep::distinct_in_order(outcome.listed));
    if (!kept) logs::warn(kTarget, "could not keep the master list for a later outage", {{"error", kept.error()}});
  }

  // Each answering row goes once into the answer and is moved into the list.
  records::BrowserPayload payload;
  payload.non_results = group_non_results(outcome.outcomes);
  const auto answering = static_cast<std::size_t>(
      std::count_if(outcome.outcomes.begin(), outcome.outcomes.end(), [](const auto& o) { return o.server.has_value(); }));
  payload.servers.reserve(answering);
  std::vector<records::Server> servers;
  servers.reserve(answering);
  for (auto& probed : outcome.outcomes) {
    if (!probed.server) continue;
    payload.servers.push_back(browser_row(*probed.server, *index, call.catalogue));
    servers.push_back(std::move(*probed.server));
    probed.server.reset();
  }
  std::stable_sort(payload.servers.begin(), payload.servers.end(),
                   [](const records::BrowserServer& a, const records::BrowserServer& b) {
                     return a.server.occupancy.clients_reported.value_or(0) >
                            b.server.occupancy.clients_reported.value_or(0);
                   });

  const bool replace = !call.background || !cancelled;
  auto committed = commit_sweep_rows(call.state, *ticket, std::move(servers), replace);
  if (!committed) co_return unavailable();
  if (!*committed) logs::info(kTarget, "a newer sweep replaced this one; its servers were not kept");

  payload.summary = summary;
  payload.cancelled = cancelled;
  payload.master_unavailable = outcome.master_unavailable;
  if (outcome.master_error) payload.master_unavailable_kind = master_failure_kind(*outcome.master_error);
  payload.skipped_packages = index->skipped;

  if (call.report) {
    call.report(records::telemetry_event::ServerListLoaded{game, engine, payload.servers.size(), cancelled,
                                          payload.master_unavailable.has_value(), index->skipped_count});
  }
  co_return payload;
}

}  // namespace app::servers::browse
