#include "app/servers/server_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::servers {
namespace {

using records::TargetGame;

records::Server row(std::uint8_t last, std::uint16_t port, std::string name = {}) {
  records::Server server;
  server.endpoint.address.octets = {10, 0, 0, last};
  server.endpoint.query_port = static_cast<std::uint16_t>(port + 1);
  server.game_port = port;
  server.hostname = std::move(name);
  return server;
}

std::vector<std::string> names(ServerListState& state) {
  auto locked = lock_server_list(state);
  std::vector<std::string> out;
  for (const auto& r : locked->list().rows) out.push_back(r.hostname);
  return out;
}

TEST(ServerList, LookUpNeedsASweepOfTheSameGameAndAReadableAddress) {
  ServerListState state;
  EXPECT_EQ(preview_row(state, "10.0.0.1:12203", TargetGame::AlliedAssault).error(), kRowGone);

  auto ticket = begin_sweep(state, TargetGame::AlliedAssault);
  ASSERT_TRUE(ticket);
  ASSERT_TRUE(*commit_sweep_rows(state, *ticket, {row(1, 12203, "first"), row(1, 12203, "second")}, false));
  EXPECT_EQ(preview_row(state, "10.0.0.1:012203", TargetGame::AlliedAssault)->hostname, "first");
  EXPECT_EQ(preview_row(state, "10.0.0.1:12203", TargetGame::Spearhead).error(), kRowGone);

  for (std::string bad : {"10.0.0.01:12203", "10.0.0.1", " 10.0.0.1:12203", "10.0.0.1:12203 ", "host:12203",
                          "[::1]:12203"}) {
    EXPECT_EQ(preview_row(state, bad, TargetGame::AlliedAssault).error(),
              "Quillmar could not read the address " + bad + ": invalid IPv4 socket address syntax");
  }

  ASSERT_TRUE(begin_sweep(state, TargetGame::Spearhead));
  EXPECT_EQ(preview_row(state, "10.0.0.1:12203", TargetGame::AlliedAssault).error(), kRowGone);
}

TEST(ServerList, CommitsMergeReplaceAndSpareProtectedRows) {
  ServerListState state;
  auto ticket = *begin_sweep(state, TargetGame::AlliedAssault);
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(1, 1, "a"), row(2, 2, "b"), row(3, 3, "c")}, false));
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(1, 1, "a2")}, false));
  EXPECT_EQ(names(state), (std::vector<std::string>{"b", "c", "a2"}));

  auto held = hold_row(state, "10.0.0.2:2", TargetGame::AlliedAssault);
  ASSERT_TRUE(held);
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(2, 2, "b-new")}, false));
  EXPECT_EQ(names(state), (std::vector<std::string>{"b", "c", "a2"}));
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {}, true));
  EXPECT_EQ(names(state), (std::vector<std::string>{"b"}));

  // A foreground start makes every earlier ticket stale.
  auto next = *begin_sweep(state, TargetGame::AlliedAssault);
  EXPECT_FALSE(*commit_sweep_rows(state, ticket, {row(9, 9, "late")}, true));
  EXPECT_TRUE(names(state).empty());
  EXPECT_EQ(next.generation, ticket.generation + 1);
}

TEST(ServerList, BackgroundSweepKeepsRowsAndProtectsOnlyHeldKeys) {
  ServerListState state;
  auto ticket = *begin_sweep(state, TargetGame::AlliedAssault);
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(1, 1, "a"), row(2, 2, "b")}, true));
  {
    auto held = hold_row(state, "10.0.0.1:1", TargetGame::AlliedAssault);
    ASSERT_TRUE(held);
    auto released = hold_row(state, "10.0.0.2:2", TargetGame::AlliedAssault);
    ASSERT_TRUE(released);
    { auto gone = std::move(released->hold); }
    auto background = *begin_background_sweep(state, TargetGame::AlliedAssault);
    EXPECT_EQ(background.generation, ticket.generation);
    ASSERT_TRUE(*commit_sweep_rows(state, background, {row(1, 1, "a-new"), row(2, 2, "b-new")}, true));
    EXPECT_EQ(names(state), (std::vector<std::string>{"a", "b-new"}));
  }
  auto other = *begin_background_sweep(state, TargetGame::Breakthrough);
  EXPECT_EQ(other.generation, ticket.generation + 1);
  EXPECT_TRUE(names(state).empty());
}

TEST(ServerList, CancelIsStoredOnceAndWakesOneWaiter) {
  CancelSignal cancel;
  cancel.signal();
  cancel.signal();
  EXPECT_TRUE(cancel.consume());
  EXPECT_FALSE(cancel.consume());

  int woken = 0;
  cancel.wait([&] { ++woken; });
  cancel.signal();
  cancel.signal();  // no waiter now: stored
  EXPECT_EQ(woken, 1);
  cancel.wait([&] { ++woken; });  // consumes the stored request at once
  EXPECT_EQ(woken, 2);
  EXPECT_FALSE(cancel.consume());
}

}  // namespace
}  // namespace app::servers
