#include "app/servers/browse/sweep_stream.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "app/logs/event.hpp"
#include "app/servers/browse/browse_servers.hpp"
#include "app/servers/browse/progress_message.hpp"
#include "app/servers/browse_results.hpp"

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

// What the stream and the sweep task share. The task ends the stream with
// an end-of-file marker after its last event, then posts how it ended; a
// stop closes the event channel, which also refuses the sweep's next send.
struct Stream {
  explicit Stream(const asio::any_io_executor& executor)
      : events(executor, sweep::sweep_event_capacity), end(executor, 1) {}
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

BrowseFailure unavailable() { return BrowseFailure{BrowseFailureKind::Internal, std::string(server_list_unavailable)}; }

}  // namespace

asio::awaitable<records::Result<StreamedSweep, BrowseFailure>> stream_sweep(SweepStream call) {
  using Answer = records::Result<StreamedSweep, BrowseFailure>;
  const records::TargetGame game = call.sweep.master.game;
  const auto executor = co_await asio::this_coro::executor;
  auto stream = std::make_shared<Stream>(executor);
  asio::co_spawn(executor, run_sweep_task(stream, std::move(call.sweep), std::move(call.remembered)), asio::detached);

  call.state.cancel.wait([stream] {
    stream->cancelled = true;
    sweep::close_sweep_events(stream->events);
  });

  ProgressMessage progress;
  StreamedAssessments assessed;
  bool registered_seen = false;
  bool commit_failed = false;
  while (!stream->cancelled) {
    std::tuple<asio::error_code, sweep::SweepEvent> received =
        co_await stream->events.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (std::get<0>(received)) break;  // the end marker, or the channel closed by a stop
    sweep::SweepEvent& event = std::get<1>(received);
    if (auto* registered = std::get_if<sweep::Registered>(&event)) {
      registered_seen = true;
      progress.registered(registered->registered, registered->inspected);
    } else {
      auto& outcome = std::get<sweep::Probed>(event).outcome;
      if (outcome.server) {
        progress.answered(browser_row(std::move(*outcome.server), call.index, call.catalogue));
      } else {
        progress.not_answered();
      }
    }
    // The message is written before its row's server goes on to the live
    // list, and sent once the list has it.
    std::optional<std::string> text;
    if (call.send_progress) text = progress.text();
    if (auto row = progress.take_row()) {
      const auto [kept, first] = assessed.try_emplace(row->server.endpoint, std::move(row->compatibility));
      if (!first) kept->second.reset();
      std::vector<records::Server> rows;
      rows.push_back(std::move(row->server));
      auto committed = commit_sweep_rows(call.state, call.ticket, std::move(rows), false);
      if (!committed) {
        commit_failed = true;
        break;
      }
    }
    if (text) call.send_progress(std::move(*text));
  }
  call.state.cancel.stop_waiting();
  const bool cancelled = stream->cancelled;
  // Whatever is still queued is dropped, and the sweep's next send refused.
  sweep::close_sweep_events(stream->events);
  if (commit_failed) co_return Answer(records::Err{unavailable()});
  logs::info(log_target,
             cancelled ? "stopped streaming browse events after cancellation" : "finished streaming browse events");

  // A stop while the master is still being asked does not wait for it: the
  // sweep ends on its own once the master step is over.
  StreamedSweep streamed;
  streamed.cancelled = cancelled;
  streamed.outcome.game = game;
  streamed.assessed = std::move(assessed);
  if (!cancelled || registered_seen) {
    std::tuple<asio::error_code, SweepEnd> ended =
        co_await stream->end.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    SweepEnd& end = std::get<1>(ended);
    if (std::get<0>(ended) || end.failure || !end.result) {
      std::string why = end.failure ? *end.failure : std::get<0>(ended).message();
      co_return Answer(
          records::Err{BrowseFailure{BrowseFailureKind::Internal, "the server sweep did not finish: " + why}});
    }
    if (!*end.result) co_return Answer(records::Err{browse_failure(end.result->error())});
    streamed.outcome = std::move(**end.result);
  }
  co_return streamed;
}

}  // namespace app::servers::browse
