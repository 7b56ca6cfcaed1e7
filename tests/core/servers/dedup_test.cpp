/*
 * Checks that dedup_outcomes sorts query outcomes in place and turns later duplicates into
 * non-results, and that distinct_in_order drops repeats without sorting. Small builders make
 * endpoints, answered outcomes and timed-out ones, so a test reads as an input table followed by
 * the expected order.
 */
#include "core/servers/browse/dedup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace core::servers::browse {
namespace {

using core::discovery::QueryOutcome;
using records::NonResultReasonKind;
using records::NonResultStage;

records::ServerEndpoint at(std::uint8_t a, std::uint8_t d, std::uint16_t port) {
  return records::ServerEndpoint{records::Ipv4Address{{a, 0, 0, d}}, port};
}

QueryOutcome answered(records::ServerEndpoint endpoint, std::uint16_t game_port, std::string name) {
  QueryOutcome outcome;
  outcome.endpoint = endpoint;
  records::Server server;
  server.endpoint = endpoint;
  server.game_port = game_port;
  server.hostname = std::move(name);
  outcome.server = std::move(server);
  return outcome;
}

QueryOutcome silent(records::ServerEndpoint endpoint) {
  QueryOutcome outcome;
  outcome.endpoint = endpoint;
  outcome.reason = records::NonResultReason::timeout();
  return outcome;
}

TEST(DedupOutcomes, SortsByAddressNumberThenPortAndMarksLaterDuplicates) {
  std::vector<QueryOutcome> outcomes = {
      answered(at(10, 1, 12301), 12203, "second endpoint"),
      silent(at(10, 1, 12299)),
      answered(at(9, 1, 12300), 12203, "other address"),
      answered(at(10, 1, 12300), 12203, "first endpoint"),
      answered(at(10, 2, 12300), 12203, "listed twice, first"),
      answered(at(10, 2, 12300), 12203, "listed twice, later"),
  };
  dedup_outcomes(outcomes);

  ASSERT_EQ(outcomes.size(), 6u);
  // Addresses compare as numbers; as text, "10" would come before "9".
  EXPECT_EQ(outcomes[0].server->hostname, "other address");  // 9.x before 10.x
  EXPECT_FALSE(outcomes[1].server);                          // non-result keeps its place
  EXPECT_EQ(outcomes[1].endpoint.query_port, 12299);
  EXPECT_EQ(outcomes[1].reason->kind, NonResultReasonKind::Timeout);
  EXPECT_EQ(outcomes[2].server->hostname, "first endpoint");
  EXPECT_FALSE(outcomes[3].server);
  EXPECT_EQ(outcomes[3].endpoint.query_port, 12301);
  EXPECT_EQ(outcomes[3].reason->kind, NonResultReasonKind::DuplicateEndpoint);
  // The detail names the shared game port, 12203, not the query port 12301.
  EXPECT_EQ(outcomes[3].reason->detail_text(), std::optional<std::string>("12203"));
  EXPECT_EQ(outcomes[3].stage, NonResultStage::EndpointDeduplication);
  EXPECT_EQ(outcomes[4].server->hostname, "listed twice, first");  // stable among equals
  EXPECT_FALSE(outcomes[5].server);
  EXPECT_EQ(outcomes[5].reason->kind, NonResultReasonKind::DuplicateEndpoint);
}

TEST(DistinctInOrder, KeepsTheOrderAndTheFirstOfARepeat) {
  const std::vector<records::ServerEndpoint> listed{at(10, 9, 1), at(10, 1, 2), at(10, 9, 1), at(10, 1, 1),
                                                    at(10, 1, 2)};
  EXPECT_EQ(distinct_in_order(listed),
            (std::vector<records::ServerEndpoint>{at(10, 9, 1), at(10, 1, 2), at(10, 1, 1)}));
  EXPECT_TRUE(distinct_in_order({}).empty());
}

}  // namespace
}  // namespace core::servers::browse
