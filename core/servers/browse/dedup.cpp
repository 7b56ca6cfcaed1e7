/*
 * Puts sweep outcomes in a fixed order and withdraws repeated servers. Sorting has to come first,
 * because the duplicate pass keeps whichever outcome it meets first, so the order in which probes
 * finished does not choose between different endpoints.
 */
#include "core/servers/browse/dedup.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace core::servers::browse {
namespace {

std::uint32_t as_number(const records::Ipv4Address& address) {
  std::uint32_t value = 0;
  for (const std::uint8_t octet : address.octets) value = (value << 8) | octet;
  return value;
}

}  // namespace

void dedup_outcomes(std::vector<core::discovery::QueryOutcome>& outcomes) {
  // The outcomes are large: their keys are sorted (stably, with their
  // places), and each outcome is then moved once to its place.
  std::vector<std::pair<std::uint64_t, std::size_t>> order;
  order.reserve(outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const auto& endpoint = outcomes[i].endpoint;
    order.emplace_back((std::uint64_t{as_number(endpoint.address)} << 16) | endpoint.query_port, i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<core::discovery::QueryOutcome> sorted;
  sorted.reserve(outcomes.size());
  for (const auto& [key, place] : order) sorted.push_back(std::move(outcomes[place]));
  outcomes = std::move(sorted);
  std::set<std::pair<std::uint32_t, std::uint16_t>> seen;
  for (auto& outcome : outcomes) {
    if (!outcome.server) continue;
    // Copied out because the reset below destroys the server it is read from, while the reason
    // still needs the port.
    const std::uint16_t game_port = outcome.server->game_port;
    // The address is the one in the server's own record, not the probed endpoint; emplace reports
    // true only for the first of each pair.
    if (seen.emplace(as_number(outcome.server->endpoint.address), game_port).second) continue;
    outcome.server.reset();
    outcome.reason = records::NonResultReason::duplicate_endpoint(game_port);
    outcome.stage = records::NonResultStage::EndpointDeduplication;
  }
}

std::vector<records::ServerEndpoint> distinct_in_order(const std::vector<records::ServerEndpoint>& endpoints) {
  std::vector<records::ServerEndpoint> out;
  out.reserve(endpoints.size());
  std::set<records::ServerEndpoint> seen;
  for (const auto& endpoint : endpoints) {
    if (seen.insert(endpoint).second) out.push_back(endpoint);
  }
  return out;
}

}  // namespace core::servers::browse
