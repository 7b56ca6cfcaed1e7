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
  EXPECT_EQ(preview_row(state, "10.0.0.1:12203", TargetGame::AlliedAssault).error(), row_gone);

  auto ticket = begin_sweep(state, TargetGame::AlliedAssault);
  ASSERT_TRUE(ticket);
  ASSERT_TRUE(*commit_sweep_rows(state, *ticket, {row(1, 12203, "first"), row(1, 12203, "second")}, false));
  EXPECT_EQ(preview_row(state, "10.0.0.1:012203", TargetGame::AlliedAssault)->hostname, "first");
  EXPECT_EQ(preview_row(state, "10.0.0.1:12203", TargetGame::Spearhead).error(), row_gone);

  for (std::string bad :
       {"10.0.0.01:12203", "10.0.0.1", " 10.0.0.1:12203", "10.0.0.1:12203 ", "host:12203", "[::1]:12203"}) {
    EXPECT_EQ(preview_row(state, bad, TargetGame::AlliedAssault).error(),
              "Quillmar could not read the address " + bad + ": invalid IPv4 socket address syntax");
  }

  ASSERT_TRUE(begin_sweep(state, TargetGame::Spearhead));
  EXPECT_EQ(preview_row(state, "10.0.0.1:12203", TargetGame::AlliedAssault).error(), row_gone);
}

TEST(ServerList, CommitsMergeReplaceAndSpareProtectedRows) {
  ServerListState state;
  auto ticket = *begin_sweep(state, TargetGame::AlliedAssault);
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(1, 1, "a"), row(2, 2, "b"), row(3, 3, "c")}, false));
  // A newer reading of a row takes its place.
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(1, 1, "a2")}, false));
  EXPECT_EQ(names(state), (std::vector<std::string>{"a2", "b", "c"}));

  auto held = hold_row(state, "10.0.0.2:2", TargetGame::AlliedAssault);
  ASSERT_TRUE(held);
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(2, 2, "b-new")}, false));
  EXPECT_EQ(names(state), (std::vector<std::string>{"a2", "b", "c"}));
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {}, true));
  EXPECT_EQ(names(state), (std::vector<std::string>{"b"}));

  // A foreground start makes every earlier ticket stale.
  auto next = *begin_sweep(state, TargetGame::AlliedAssault);
  EXPECT_FALSE(*commit_sweep_rows(state, ticket, {row(9, 9, "late")}, true));
  EXPECT_TRUE(names(state).empty());
  EXPECT_EQ(next.generation, ticket.generation + 1);
}

// The places of the rows stay right after rows before them go, whether a
// check removes one or a final commit replaces the list around held rows.
TEST(ServerList, RowsAreFoundAndReplacedAfterRemovals) {
  ServerListState state;
  auto ticket = *begin_sweep(state, TargetGame::AlliedAssault);
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(1, 1, "a"), row(2, 2, "b"), row(3, 3, "c")}, false));
  ASSERT_TRUE(*settle_checked_row(state, ticket, {}, RowKey{row(1, 1).endpoint.address, 1}, std::nullopt));
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(3, 3, "c2")}, false));
  EXPECT_EQ(names(state), (std::vector<std::string>{"b", "c2"}));
  EXPECT_EQ(preview_row(state, "10.0.0.3:3", TargetGame::AlliedAssault)->hostname, "c2");

  auto held = hold_row(state, "10.0.0.3:3", TargetGame::AlliedAssault);
  ASSERT_TRUE(held);
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(4, 4, "d"), row(3, 3, "c3")}, true));
  ASSERT_TRUE(*commit_sweep_rows(state, ticket, {row(4, 4, "d2")}, false));
  EXPECT_EQ(names(state), (std::vector<std::string>{"c2", "d2"}));
  EXPECT_EQ(preview_row(state, "10.0.0.4:4", TargetGame::AlliedAssault)->hostname, "d2");
}

// Rows committed one at a time, as a sweep streams them, grow the list
// geometrically: a few dozen moves of the whole list for thousands of rows,
// not one per row.
TEST(ServerList, StreamedRowsGrowTheListGeometrically) {
  ServerListState state;
  auto ticket = *begin_sweep(state, TargetGame::AlliedAssault);
  constexpr std::size_t count = 4000;
  std::size_t growths = 0;
  std::size_t capacity = 0;
  for (std::size_t i = 0; i < count; ++i) {
    records::Server server = row(static_cast<std::uint8_t>(i % 250), static_cast<std::uint16_t>(1000 + i / 250));
    ASSERT_TRUE(*commit_sweep_rows(state, ticket, {std::move(server)}, false));
    auto locked = lock_server_list(state);
    ASSERT_EQ(locked->list().rows.size(), i + 1);
    if (locked->list().rows.all().capacity() != capacity) {
      capacity = locked->list().rows.all().capacity();
      ++growths;
    }
  }
  EXPECT_LE(growths, 40u);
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

TEST(ServerList, AStopIsForTheBrowseInFlightOnly) {
  int woken = 0;
  const auto waiter = [&] { ++woken; };
  CancelSignal cancel;
  // No browse in flight: the stop is dropped, not kept for the next one.
  cancel.signal();
  {
    const auto admitted = cancel.admit();
    cancel.wait(waiter);
    EXPECT_EQ(woken, 0);
    cancel.signal();
    cancel.signal();  // the waiter is gone: stored
    EXPECT_EQ(woken, 1);
    cancel.stop_waiting();
  }
  // The stop stored for the browse that ended is not kept for the next.
  {
    const auto admitted = cancel.admit();
    cancel.wait(waiter);
    EXPECT_EQ(woken, 1);
    cancel.stop_waiting();
  }
  // A stop after the browse was admitted and before it waits (it was still
  // reading the game folder) wakes its waiter at once.
  {
    const auto admitted = cancel.admit();
    cancel.signal();
    cancel.wait(waiter);
    EXPECT_EQ(woken, 2);
    cancel.stop_waiting();
  }
  // While one of two browses is in flight, a stop is still kept.
  {
    const auto first = cancel.admit();
    { const auto second = cancel.admit(); }
    cancel.signal();
    cancel.wait(waiter);
    EXPECT_EQ(woken, 3);
  }
}

}  // namespace
}  // namespace app::servers
