// One request for one game's server list from the master server, with the
// retries of the failures worth another try.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/discovery/errors.hpp"
#include "core/retry/retry.hpp"
#include "records/enums.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace core::discovery {

// What a name look-up gave: its error, or the addresses in the resolver's order.
struct MasterLookup {
  std::error_code error;
  std::vector<asio::ip::tcp::endpoint> endpoints;
};

// A look-up in place of the system resolver (tests answer with a chosen result).
using MasterLookupFunction = std::function<MasterLookup(const std::string& host, std::uint16_t port)>;

struct MasterConfig {
  std::string host;            // resolved and connected to
  std::uint16_t port = 28900;  // TCP
  records::TargetGame game;    // selects the game name on the master
  std::string key;             // that game's validation key (a build setting)
  // The limit of each step (connect, greeting, send, each reply read).
  std::chrono::milliseconds step_timeout{15000};
  // The limit of one whole attempt, so that a master that trickles its reply
  // cannot hold a browse for long (the program's is a build setting).
  std::chrono::milliseconds attempt_deadline{std::chrono::seconds(60)};
  std::vector<core::retry::Delay> retry_delays{core::retry::master_list_schedule.begin(),
                                               core::retry::master_list_schedule.end()};
  // Empty: the system resolver.
  MasterLookupFunction lookup;
  // Whether the machine has a network beside loopback; asked only when a
  // look-up finds no such name. Empty: the machine's interfaces are looked at.
  std::function<bool()> network_present;
  // Another name (the code host's), looked up when the master's name is not
  // found or its look-up gets no answer while an interface is up: a resolver
  // that answers nothing, or "not found" for every name, is no network, and
  // only a look-up of this name that succeeds makes the master's own name the
  // fault. Empty: no second look-up, the interfaces decide alone. Looked up
  // through `lookup` when that is set.
  std::string witness_host;
  std::chrono::milliseconds witness_timeout{5000};
};

// Whether a failed name look-up failed for want of any network (no answer
// from a name server, no route, no interface), rather than finding that the
// name does not exist. `network_present` is asked only for a name not found.
bool lookup_failed_offline(std::error_code error, const std::function<bool()>& network_present);

// Whether the look-up failed by not finding the name (EAI_NONAME, no
// address): the one failure a second name's look-up tells apart.
bool lookup_found_no_name(std::error_code error);

// Whether a failed attempt is tried again: a network failure, or the master
// closing before its greeting.
bool master_failure_is_retryable(const DiscoveryError& error);

// The endpoints of the first attempt that succeeds, in the master's order, or
// the error of the last attempt. Logs nothing.
asio::awaitable<records::Result<std::vector<records::ServerEndpoint>, DiscoveryError>> fetch_master_list(
    MasterConfig config);

}  // namespace core::discovery
