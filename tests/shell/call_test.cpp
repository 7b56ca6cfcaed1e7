/*
 * Checks how a page's call is answered and how it gets a channel for progress messages. Copies of
 * a Responder share one answer: the first wins, later ones are ignored, and dropping the last copy
 * unanswered counts as a rejection. Answers and rejections travel as JSON text, so the quoting is
 * pinned here too.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/call.hpp"
#include "shell/json_text.hpp"

namespace {

struct Recorded {
  std::vector<std::pair<bool, std::string>> answers;
};

// The callback keeps a reference, so the Recorded must outlive every copy of the responder; even
// dropping an unanswered one writes to it.
shell::Responder recording(Recorded& into) {
  return shell::Responder([&into](bool ok, std::string json) { into.answers.emplace_back(ok, std::move(json)); });
}

TEST(Responder, AnswersExactlyOnce) {
  Recorded seen;
  {
    // The inner block destroys both copies before the count is checked, so an extra answer from
    // their destruction would be seen.
    auto responder = recording(seen);
    auto copy = responder;
    responder.resolve("1");
    copy.reject_text("late");
    responder.resolve("2");
    EXPECT_TRUE(copy.answered());
  }
  ASSERT_EQ(seen.answers.size(), 1u);
  EXPECT_EQ(seen.answers[0], std::make_pair(true, std::string("1")));
}

TEST(Responder, DroppedUnansweredRejects) {
  Recorded seen;
  { auto responder = recording(seen); }
  ASSERT_EQ(seen.answers.size(), 1u);
  EXPECT_FALSE(seen.answers[0].first);
  EXPECT_EQ(seen.answers[0].second, "\"the command was dropped without an answer\"");
}

TEST(Responder, RacingThreadsAnswerOnce) {
  // Atomic, so that the count stays right if the callback should ever run on several threads at
  // once.
  std::atomic<int> count{0};
  {
    shell::Responder responder([&](bool, std::string) { count++; });
    std::vector<std::thread> threads;
    // Each thread holds its own copy of the responder and all eight try to answer; which one wins
    // is left open.
    for (int i = 0; i < 8; ++i) threads.emplace_back([responder, i] { responder.resolve(std::to_string(i)); });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(count.load(), 1);
}

TEST(Envelope, RejectionsTravelAsJsonText) {
  EXPECT_EQ(shell::json_string("Command x not found"), "\"Command x not found\"");
  EXPECT_EQ(shell::json_string("quote \" back \\ nl \n ctl \x01"), "\"quote \\\" back \\\\ nl \\n ctl \\u0001\"");
  // JSON text must be valid UTF-8, so the stray byte is replaced by U+FFFD, whose UTF-8 form is
  // the three bytes ef bf bd.
  EXPECT_EQ(shell::json_string("bad \xff utf"), "\"bad \xef\xbf\xbd utf\"");
  // Objects stay objects; strings stay quoted; non-JSON is quoted as text.
  EXPECT_EQ(shell::encode_rejection("{\"kind\":\"timeout\",\"message\":\"m\"}"),
            "{\"kind\":\"timeout\",\"message\":\"m\"}");
  EXPECT_EQ(shell::encode_rejection("\"plain\""), "\"plain\"");
  EXPECT_EQ(shell::encode_rejection("not json"), "\"not json\"");
}

TEST(Channel, ReferenceMustBeAChannelOfThePage) {
  // The prefix must be followed by digits and nothing else, inside a JSON string.
  EXPECT_EQ(shell::parse_channel_reference("\"__CHANNEL__:17\""), 17u);
  EXPECT_FALSE(shell::parse_channel_reference("\"__CHANNEL__:\""));
  EXPECT_FALSE(shell::parse_channel_reference("\"__CHANNEL__:1x\""));
  EXPECT_FALSE(shell::parse_channel_reference("\"__CHANNEL__:-1\""));
  EXPECT_FALSE(shell::parse_channel_reference("17"));
  EXPECT_FALSE(shell::parse_channel_reference("null"));

  shell::Call call;
  call.body.json = R"({"onProgress":"__CHANNEL__:3","other":{"a":1}})";
  std::vector<std::string> sent;
  call.open_channel = [&](std::uint64_t id) {
    // The id is put before the message, so sending "1" on channel 3 records "31".
    return shell::ChannelSender(id, [&sent, id](std::string json) { sent.push_back(std::to_string(id) + json); });
  };
  auto channel = call.channel("onProgress");
  ASSERT_TRUE(channel);
  channel->send("1");
  EXPECT_EQ(sent, std::vector<std::string>{"31"});
  auto wrong = call.channel("other");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid channel reference: {\"a\":1}");
  // A missing key is reported just like a null value.
  EXPECT_EQ(call.channel("absent").error(), "invalid channel reference: null");
  // A raw body has no named arguments, so the lookup fails even though the JSON text is still set.
  call.body.raw = true;
  EXPECT_FALSE(call.channel("onProgress"));
}

}  // namespace
