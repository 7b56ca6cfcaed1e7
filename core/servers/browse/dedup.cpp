#include "core/servers/browse/dedup.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

namespace core::servers::browse {
namespace {

std::uint32_t as_number(const records::Ipv4Address& address) {
  std::uint32_t value = 0;
  for (const std::uint8_t octet : address.octets) value = (value << 8) | octet;
  return value;
}

}  // namespace

void dedup_outcomes(std::vector<core::discovery::QueryOutcome>& outcomes) {
  std::stable_sort(outcomes.begin(), outcomes.end(), [](const auto& a, const auto& b) {
    const auto ka = std::pair(as_number(a.endpoint.address), a.endpoint.query_port);
    const auto kb = std::pair(as_number(b.endpoint.address), b.endpoint.query_port);
    return ka < kb;
  });
  std::set<std::pair<std::uint32_t, std::uint16_t>> seen;
  for (auto& outcome : outcomes) {
    if (!outcome.server) continue;
    const std::uint16_t game_port = outcome.server->game_port;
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
