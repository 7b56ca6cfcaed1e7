/*
 * Runs the master list client over loopback TCP against a fake master whose behaviour each test
 * scripts: what it greets with, what it replies, how slowly, and whether it closes. A test sets
 * the script first, then fetches, then compares the list or the error with the number of
 * connections the fake has counted. That count is what tells a retried failure from one that is
 * tried once. It adds up over the whole test, so a second fetch in the same test expects a higher
 * number.
 */
#include "core/discovery/master_client.hpp"

#include <gtest/gtest.h>

#include "core/discovery/master_protocol.hpp"
#include "tests/core/discovery/real_server.hpp"
#include "tests/core/discovery/run_async.hpp"
#include "tests/fakes/fake_master.hpp"

namespace core::discovery {
namespace {

using namespace std::chrono_literals;
using tests::run_async;
using tests::fakes::FakeLoop;
using tests::fakes::FakeMaster;
using tests::fakes::master_list;
using tests::fakes::MasterScript;

// Shared by the fake master and the client's configuration, so that validation succeeds by
// default. The validate value expected in the first list test depends on it and on the default
// challenge; changing either one changes that value.
constexpr const char* key = "Abc123";

// The default challenge has six characters, the length the client insists on.
MasterScript greeting(std::string challenge = "XYZabc") {
  MasterScript script;
  script.greeting = "\\basic\\\\secure\\" + challenge;
  return script;
}

MasterScript listing(std::string reply) {
  MasterScript script = greeting();
  script.reply = std::move(reply);
  return script;
}

// Turns endpoints into address:port text, so that a failed comparison is readable. Order and
// duplicates are kept, since the tests check both.
std::vector<std::string> texts(const std::vector<records::ServerEndpoint>& endpoints) {
  std::vector<std::string> out;
  for (const auto& e : endpoints) out.push_back(records::address_with_port(e.address, e.query_port));
  return out;
}

class MasterTest : public ::testing::Test {
 protected:
  // The port is a parameter so that a test can aim the same settings at another master or at a
  // port that refuses connections.
  MasterConfig config(std::uint16_t port) const {
    MasterConfig c;
    c.host = "127.0.0.1";
    c.port = port;
    c.game = records::TargetGame::AlliedAssault;
    c.key = key;
    // Bounds that a loaded machine never reaches by accident; the tests of
    // the time-outs themselves set short ones.
    c.step_timeout = 10s;
    c.attempt_deadline = 30s;
    // Two delays mean two retries, so at most three connections for one fetch; they are short to
    // keep the retrying tests quick.
    c.retry_delays = {1ms, 3ms};
    return c;
  }

  records::Result<std::vector<records::ServerEndpoint>, DiscoveryError> fetch() {
    return run_async(fetch_master_list(config(master.port())));
  }

  // With a short step limit, for the tests that wait for silence.
  records::Result<std::vector<records::ServerEndpoint>, DiscoveryError> fetch_with_short_steps() {
    // The step limit is well below the attempt's deadline, so it is the step limit that ends a
    // silent exchange.
    auto c = config(master.port());
    c.step_timeout = 400ms;
    c.attempt_deadline = 3s;
    return run_async(fetch_master_list(c));
  }

  // Must stay above the master, which is built on it: members are constructed in this order and
  // destroyed in reverse.
  FakeLoop loop;
  FakeMaster master{loop, key};
};

TEST_F(MasterTest, NormalListAfterAValidatedRequest) {
  // The first and third entries are equal on purpose: the client passes duplicates on and leaves
  // the order alone.
  master.script(listing(master_list({{"192.168.0.10", 12300}, {"10.0.0.1", 12203}, {"192.168.0.10", 12300}})));
  auto list = fetch();
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"192.168.0.10:12300", "10.0.0.1:12203", "192.168.0.10:12300"}));
  ASSERT_EQ(master.requests().size(), 1u);
  EXPECT_EQ(master.requests()[0],
            "\\gamename\\mohaa\\gamever\\1\\location\\0\\validate\\mHbKI8u4"
            "\\final\\\\queryid\\1.1\\list\\cmp\\gamename\\mohaa\\final\\");
  EXPECT_EQ(master.rejected_validations(), 0u);
  EXPECT_EQ(master.connections(), 1u);
}

TEST_F(MasterTest, CloseBeforeGreetingIsRetriedTwice) {
  MasterScript closing;
  closing.close_at_once = true;
  master.script(closing);
  auto list = fetch();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, DiscoveryError::Kind::ClosedBeforeGreeting);
  EXPECT_EQ(list.error().message(), "master closed the connection before its greeting");
  // The first attempt and one for each of the two retry delays.
  EXPECT_EQ(master.connections(), 3u);
}

TEST_F(MasterTest, RetryThatSucceedsReportsNoFailure) {
  MasterScript closing;
  closing.close_at_once = true;
  // One script for each connection in turn: the first is closed, the second gets the list, and the
  // second retry is not needed.
  master.scripts({closing, listing(master_list({{"1.2.3.4", 5}}))});
  auto list = fetch();
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(texts(*list), std::vector<std::string>{"1.2.3.4:5"});
  EXPECT_EQ(master.connections(), 2u);
}

TEST_F(MasterTest, SilenceTimesOutWithoutRetry) {
  MasterScript silent;
  silent.never_greet = true;
  master.script(silent);
  auto list = fetch_with_short_steps();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, DiscoveryError::Kind::Timeout);
  EXPECT_EQ(master.connections(), 1u);

  // The other place to wait: here the greeting arrives and the request goes out, but no reply
  // follows. The count of 2 below is one connection from each fetch.
  MasterScript mute = greeting();
  mute.silent_after_request = true;
  master.script(mute);
  auto after_request = fetch_with_short_steps();
  ASSERT_FALSE(after_request);
  EXPECT_EQ(after_request.error().kind, DiscoveryError::Kind::Timeout);
  EXPECT_EQ(master.connections(), 2u);
}

TEST_F(MasterTest, SplitGreetingFailsAsTheChallengeLength) {
  MasterScript split = greeting("XYZ");
  // Together the pieces would make a valid challenge of six characters. The client judges the
  // greeting by what came first, so it sees three and gives up without a retry.
  split.greeting_rest = "abc";
  split.reply = master_list({{"1.2.3.4", 5}});
  master.script(split);
  auto list = fetch();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "malformed reply: master challenge has length 3; expected 6");
  EXPECT_EQ(master.connections(), 1u);
}

TEST_F(MasterTest, TrickledReplyIsCollected) {
  MasterScript trickle = listing(master_list({{"1.2.3.4", 5}, {"5.6.7.8", 28900}}));
  // One byte at a time splits both the records and the end marker over many reads, so the client
  // has to join them before it can decode.
  trickle.trickle_bytes = 1;
  trickle.trickle_delay = 2ms;
  trickle.hold_open = true;  // the marker alone must end the reading
  master.script(trickle);
  auto list = fetch();
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"1.2.3.4:5", "5.6.7.8:28900"}));
}

TEST_F(MasterTest, MarkerBytesInsideRecordsDoNotEndTheList) {
  // 1.92.102.105:28257 and 108.92.3.4:5 hold "\final\" across their boundary.
  const std::string records(
      "\x01\\fina"
      "l\\\x03\x04\x00\x05",
      12);
  // A record is four address bytes and a big-endian port: the letters n and a are 0x6E61, which is
  // 28257. The stray marker starts after one byte, which is no whole number of records; the real
  // one starts after twelve. The explicit length above is needed because the second port holds a
  // zero byte, where a plain C string would end.
  MasterScript tricky = listing(records + "\\final\\");
  tricky.trickle_bytes = 8;  // the first piece ends right after the stray marker
  tricky.trickle_delay = 20ms;
  tricky.hold_open = true;
  master.script(tricky);
  auto list = fetch();
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"1.92.102.105:28257", "108.92.3.4:5"}));
}

TEST_F(MasterTest, BytesAfterTheMarkerAreNotRead) {
  // The second list has an address of its own, so reading past the first marker would show up in
  // the result.
  MasterScript extra = listing(master_list({{"1.2.3.4", 5}}) + "trailing junk" + master_list({{"9.9.9.9", 9}}));
  extra.hold_open = true;
  master.script(extra);
  auto list = fetch();
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(texts(*list), std::vector<std::string>{"1.2.3.4:5"});
}

TEST_F(MasterTest, MalformedRepliesAreNotRetried) {
  struct Case {
    std::string reply;
    std::string message;
  };
  // The last two cases stand on either side of the size limit: a reply of exactly 4194304 bytes is
  // still accepted for reading and fails only for want of a marker, while one byte more is
  // reported as too long.
  const Case cases[] = {
      {std::string("\x01\x02\x03\x04\x00\x05", 6), "malformed reply: master reply has no final marker"},
      {master_list({{"1.2.3.4", 5}, {"5.6.7.8", 0}}), "malformed reply: master reply contains query port zero"},
      {std::string(master_response_limit, 'x'), "malformed reply: master reply has no final marker"},
      {std::string(master_response_limit + 1, 'x'), "master response exceeded 4194304 bytes"},
  };
  // The fixture's master serves all cases, so each must add exactly one connection; a retry would
  // put the count out.
  std::size_t connections = 0;
  for (const auto& c : cases) {
    master.script(listing(c.reply));
    auto list = fetch();
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message(), c.message);
    EXPECT_EQ(master.connections(), ++connections);
  }
}

// A master that does not take our key says so in its own words; that is a
// refusal, tried once, and never a list.
TEST_F(MasterTest, WrongValidationIsTheMastersRefusal) {
  // A second master on the same loop that expects another key, while config() still gives the
  // client the fixture's key.
  FakeMaster strict(loop, "Other1");
  strict.script(listing(master_list({{"1.2.3.4", 5}})));
  auto list = run_async(fetch_master_list(config(strict.port())));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, DiscoveryError::Kind::Refused);
  EXPECT_TRUE(list.error().key_refused);
  EXPECT_EQ(list.error().message(),
            "master refused this build's master key: You failed to authenticate. See the master's page for more "
            "info.");
  EXPECT_EQ(strict.rejected_validations(), 1u);
  EXPECT_EQ(strict.connections(), 1u);
}

// The captured refusal, and refusals whose bodies are whole records' worth
// (which a list decoding would take for addresses), sent at once or a few
// bytes at a time, with the connection closed or held open after.
TEST_F(MasterTest, ATextReplyIsARefusalWhateverItsLength) {
  struct Case {
    std::string reply;
    std::string message;
  };
  // The made-up bodies are multiples of the six-byte record: the echo tag and 60 letters make 66
  // bytes, or eleven records, and the error tag and 65 letters make 72, or twelve. Length alone
  // therefore cannot tell them from a list.
  const Case cases[] = {
      {tests::real_server_reply("master-refusal-wrong-key.bin"),
       "master refused this build's master key: You failed to authenticate. See 333networks.com for more info."},
      {"\\echo\\" + std::string(60, 'x') + "\\final\\", "master refused the request: " + std::string(60, 'x')},
      {"\\error\\" + std::string(65, 'z') + "\\final\\", "master refused the request: " + std::string(65, 'z')},
  };
  std::size_t connections = 0;
  for (const auto& c : cases) {
    for (const bool trickled : {false, true}) {
      SCOPED_TRACE(c.message + (trickled ? " (trickled, held open)" : ""));
      MasterScript script = listing(c.reply);
      if (trickled) {
        // Pieces of five bytes also cut the end marker of the made-up replies in two.
        script.trickle_bytes = 5;
        script.trickle_delay = 1ms;
        script.hold_open = true;
      }
      master.script(script);
      // A held-open refusal ends at its marker, long before the step limit.
      auto list = fetch();
      ASSERT_FALSE(list);
      EXPECT_EQ(list.error().kind, DiscoveryError::Kind::Refused);
      EXPECT_EQ(list.error().message(), c.message);
      EXPECT_FALSE(master_failure_is_retryable(list.error()));
      EXPECT_EQ(master.connections(), ++connections);
    }
  }
}

TEST_F(MasterTest, EmptyKeyFailsTheValidationOnce) {
  master.script(listing(master_list({})));
  auto c = config(master.port());
  // Only the client's key is emptied. The failure comes after the connection is made, hence the
  // count of one, and it is not retried.
  c.key.clear();
  auto list = run_async(fetch_master_list(c));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "could not encode master validation: GameSpy encryption key is empty");
  EXPECT_EQ(master.connections(), 1u);
}

TEST_F(MasterTest, ConnectionRefusedIsANetworkFailure) {
  auto list = run_async(fetch_master_list(config(tests::fakes::refused_tcp_port())));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, DiscoveryError::Kind::Network);
  // Comparing with the portable condition keeps the test independent of the platform's own error
  // number.
  EXPECT_TRUE(list.error().io == std::errc::connection_refused) << list.error().io.message();
  EXPECT_EQ(list.error().message(), "network request failed");
  EXPECT_TRUE(master_failure_is_retryable(list.error()));
}

TEST_F(MasterTest, OneAttemptHasAnOverallDeadline) {
  // One byte per 100 ms keeps every read within its own limit; the attempt's
  // deadline ends it all the same.
  MasterScript drip = listing(std::string(600, 'x') + "\\final\\");
  // The 607 bytes would take about a minute at this pace. Each gap of 100 ms is within the 300 ms
  // step limit, so only the 700 ms deadline can stop the attempt, after some seven bytes.
  drip.trickle_bytes = 1;
  drip.trickle_delay = 100ms;
  master.script(drip);
  auto c = config(master.port());
  c.step_timeout = 300ms;
  c.attempt_deadline = 700ms;
  const auto started = std::chrono::steady_clock::now();
  auto list = run_async(fetch_master_list(c));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, DiscoveryError::Kind::Timeout);
  // Loose enough for a slow machine, yet far below the minute that the whole reply would need.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // Not retried. (On a loaded machine the deadline can pass before the one
  // connection is even made.)
  EXPECT_LE(master.connections(), 1u);
}

}  // namespace
}  // namespace core::discovery
