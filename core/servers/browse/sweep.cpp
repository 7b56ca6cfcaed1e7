#include "core/servers/browse/sweep.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <tuple>
#include <utility>

#include "core/discovery/client.hpp"
#include "core/discovery/master_client.hpp"
#include "core/servers/browse/dedup.hpp"

namespace core::servers::browse {
namespace {

using core::discovery::QueryOutcome;

// One finished probe: its outcome, or the text of the failure of its task.
struct Finished {
  QueryOutcome outcome;
  std::optional<std::string> task_failure;
};

// Finished probes go here; its capacity is the concurrency, so a probe never
// waits to hand over its result.
using DoneChannel = asio::experimental::concurrent_channel<void(asio::error_code, Finished)>;

asio::awaitable<void> probe(std::shared_ptr<DoneChannel> done, records::ServerEndpoint endpoint,
                            std::chrono::milliseconds timeout, std::shared_ptr<core::discovery::SocketStore> sockets) {
  Finished finished;
  try {
    finished.outcome = co_await core::discovery::query_server_status(
        endpoint, timeout, core::discovery::query_resend_after, std::move(sockets));
  } catch (const std::exception& e) {
    finished.task_failure = e.what();
  } catch (...) {
    finished.task_failure = "the probe task failed";
  }
  finished.outcome.endpoint = endpoint;
  // Capacity covers every running probe, so this completes at once.
  done->try_send(asio::error_code{}, std::move(finished));
}

}  // namespace

std::string BrowseError::message() const {
  if (kind == Kind::Task) return "internal discovery task failed: " + error;
  return "could not fetch the " + std::string(game.label()) + " master list: " + error;
}

void close_sweep_events(SweepChannel& events) {
  events.cancel();
  events.close();
}

asio::awaitable<bool> emit_sweep_event(SweepChannel* events, SweepEvent event) {
  if (events == nullptr) co_return true;
  if (!events->is_open()) co_return false;
  std::tuple<asio::error_code> sent = co_await events->async_send(asio::error_code{}, std::move(event),
                                                                  asio::experimental::as_tuple(asio::use_awaitable));
  // A send that completes after the reader closed the channel went nowhere.
  co_return !std::get<0>(sent) && events->is_open();
}

asio::awaitable<records::Result<SweepOutcome, BrowseError>> run_sweep(SweepConfig config,
                                                                      std::vector<records::ServerEndpoint> remembered,
                                                                      SweepChannel* events) {
  const records::TargetGame game = config.master.game;

  SweepOutcome result;
  result.game = game;
  std::vector<records::ServerEndpoint> endpoints;
  records::Result<std::vector<records::ServerEndpoint>, core::discovery::DiscoveryError> listed =
      co_await core::discovery::fetch_master_list(std::move(config.master));
  if (listed) {
    endpoints = std::move(*listed);
  } else if (remembered.empty()) {
    co_return records::Err{BrowseError{BrowseError::Kind::MasterList, game, listed.error().message(), listed.error()}};
  } else {
    endpoints = std::move(remembered);
    result.master_unavailable = listed.error().message();
    result.master_error = listed.error();
  }

  result.registered = endpoints.size();
  const std::size_t inspected = config.limit ? std::min(*config.limit, endpoints.size()) : endpoints.size();
  const std::size_t concurrency = std::max<std::size_t>(config.concurrency, 1);
  result.outcomes.reserve(inspected);
  result.listed.assign(endpoints.begin(), endpoints.begin() + static_cast<std::ptrdiff_t>(inspected));

  // (Events are built as named values before they are awaited on: the
  // compiler mishandles temporaries inside co_await expressions.)
  SweepEvent registered_event{Registered{result.registered, inspected}};
  const bool registered_sent = co_await emit_sweep_event(events, std::move(registered_event));
  bool stopped = !registered_sent;

  const auto executor = co_await asio::this_coro::executor;
  auto done = std::make_shared<DoneChannel>(executor, concurrency);
  // Each probe hands its sockets on to the next: opening and closing them
  // was most of the sweep's cost in the system.
  const auto sockets = core::discovery::make_socket_store();
  std::size_t started = 0;
  std::size_t running = 0;
  std::optional<std::string> task_failure;
  while (true) {
    while (!stopped && !task_failure && running < concurrency && started < inspected) {
      asio::co_spawn(executor, probe(done, endpoints[started], config.query_timeout, sockets), asio::detached);
      ++started;
      ++running;
    }
    if (running == 0) break;
    std::tuple<asio::error_code, Finished> received =
        co_await done->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    const asio::error_code ec = std::get<0>(received);
    Finished finished = std::move(std::get<1>(received));
    --running;
    if (ec) {
      // Not expected: the channel is never closed while probes run.
      task_failure = ec.message();
      continue;
    }
    if (finished.task_failure) {
      // The probes still running are awaited (each is bounded by its own
      // time-outs) so that none outlives the sweep's knowledge of it.
      if (!task_failure) task_failure = std::move(finished.task_failure);
      continue;
    }
    if (task_failure) continue;
    if (!stopped) {
      SweepEvent probed_event{Probed{finished.outcome}};
      const bool sent = co_await emit_sweep_event(events, std::move(probed_event));
      if (!sent) stopped = true;
    }
    result.outcomes.push_back(std::move(finished.outcome));
  }
  if (task_failure) co_return records::Err{BrowseError{BrowseError::Kind::Task, game, *task_failure, std::nullopt}};

  dedup_outcomes(result.outcomes);
  co_return result;
}

}  // namespace core::servers::browse
