// A server sweep: one game's endpoints from the master (or, when the master
// cannot be asked, from the remembered list), every endpoint probed with a
// bounded number of probes in flight, each outcome sent as it arrives, and
// at the end the outcomes sorted and deduplicated.
//
// Events go to a bounded channel (safe to share between threads) that the
// caller owns and reads. When it is
// full the sweep waits for room and starts no probe meanwhile. Closing the
// channel with `close_sweep_events` stops the sweep: no further probe starts, the running ones are
// awaited (each bounded by its own time-outs) and the sweep ends normally.
// The sweep never closes the channel; its caller learns the end of the
// stream from the sweep's own completion.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/discovery/master_client.hpp"
#include "core/discovery/model.hpp"
#include "core/retry/retry.hpp"
#include "records/enums.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace core::servers::browse {

struct SweepConfig {
  // The master asked for the game's endpoints, and the game (the program's
  // attempt deadline is a build setting).
  core::discovery::MasterConfig master;
  // When set, only the first `limit` endpoints (in list order) are probed.
  std::optional<std::size_t> limit;
  std::chrono::milliseconds query_timeout{2500};
  // Most probes in flight at once; 0 counts as 1.
  std::size_t concurrency = 16;
};

inline constexpr std::size_t sweep_event_capacity = 64;

struct Registered {
  std::size_t registered = 0;
  std::size_t inspected = 0;
};

struct Probed {
  core::discovery::QueryOutcome outcome;
};

using SweepEvent = std::variant<Registered, Probed>;
using SweepChannel = asio::experimental::concurrent_channel<void(asio::error_code, SweepEvent)>;

struct SweepOutcome {
  std::vector<core::discovery::QueryOutcome> outcomes;  // sorted and deduplicated
  // The endpoints probed, in the order the master (or the remembered list)
  // gave them, repeats included.
  std::vector<records::ServerEndpoint> listed;
  // The master's failure text when the remembered endpoints were probed,
  // and the failure itself, for the caller to classify.
  std::optional<std::string> master_unavailable;
  std::optional<core::discovery::DiscoveryError> master_error;
  std::size_t registered = 0;
  records::TargetGame game;
};

struct BrowseError {
  enum class Kind { MasterList, Task };
  Kind kind = Kind::MasterList;
  records::TargetGame game;
  std::string error;  // the master's failure text, or the probe task's
  // MasterList: the master's failure itself, for the caller to classify.
  std::optional<core::discovery::DiscoveryError> master_error;

  // "could not fetch the Spearhead master list: request timed out", or
  // "internal discovery task failed: ...".
  std::string message() const;
};

// Delivers one event, waiting for room; false when the channel was closed
// (then the event is dropped). Without a channel the event is dropped and
// the answer is true.
asio::awaitable<bool> emit_sweep_event(SweepChannel* events, SweepEvent event);

// The reader's way to stop a sweep: closes the channel and wakes a sweep
// that waits for room (a plain close would leave it waiting).
void close_sweep_events(SweepChannel& events);

asio::awaitable<records::Result<SweepOutcome, BrowseError>> run_sweep(SweepConfig config,
                                                                      std::vector<records::ServerEndpoint> remembered,
                                                                      SweepChannel* events);

}  // namespace core::servers::browse
