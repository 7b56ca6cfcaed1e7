// The shell's contract, checked through the headless implementation: the
// access decision before any handler, the shell's own calls, answers,
// channels, events, window events, registered state and the main thread.
#include <gtest/gtest.h>

#include <thread>

#include "shell/headless/headless_shell.hpp"

namespace {

using shell::headless::Answer;
using shell::headless::Delivery;
using shell::headless::HeadlessShell;

// The text is passed on unparsed, so a test can send a body that is not JSON at all.
shell::CallBody json(std::string text) {
  shell::CallBody body;
  body.json = std::move(text);
  return body;
}

struct Counter {
  int value = 0;
};

// Builds a headless shell around one access rule and one command handler, both of which write down
// what reached them. A test calls build() first, since shell_ is null until then, and then
// compares the answers with the recorded lists to see how far a call got.
class HeadlessShellTest : public ::testing::Test {
 protected:
  // Takes a builder so that a test can add its own listeners before the shell exists; the command
  // handler is added here in any case. The shell is already started when this returns.
  void build(shell::Builder builder = {}) {
    shell::ShellContext context;
    context.identity = {"Quillmar", "0.8.0", "org.quillmar.launcher", ""};
    context.windows.push_back({.label = "main", .page = "index.html", .title = "Quillmar"});
    // The main window may call everything but "popup_only"; the pop-up only
    // "popup_only"; remote pages nothing.
    context.access = [this](const shell::AccessRequest& request) -> std::optional<shell::AccessGrant> {
      asked.emplace_back(request.command);
      if (!request.origin.local) return std::nullopt;
      bool popup = request.window == "alert-popup";
      // Refuses when exactly one of the two holds. "echo" from "main" gives false != false and
      // passes; "popup_only" from "main" gives true != false and is refused, as is "echo" from
      // "alert-popup".
      if ((request.command == "popup_only") != popup) return std::nullopt;
      shell::AccessGrant grant;
      // Only this command gets a list of addresses; for the others the grant alone is enough.
      if (request.command == "plugin:opener|open_url") grant.allowed = {{"https://ok.example/*", std::nullopt}};
      return grant;
    };
    // Opens nothing: the address is noted and success is reported at once, so "opened" holds just
    // the addresses that passed the check.
    context.open_url = [this](const std::string& url, const shell::OpenUrlDone& done) {
      opened.push_back(url);
      done({});
    };
    // The name is noted before anything else, so "handled" proves whether a call got past the
    // access decision. Returning true takes the call; returning false leaves it to the shell,
    // which answers "not found" unless an answer was already given.
    builder.command_handler([this](shell::Call call) {
      handled.push_back(call.name);
      if (call.name == "echo") {
        call.responder.resolve(call.body.json);
        return true;
      }
      if (call.name == "fail_object") {
        call.responder.reject(R"({"kind":"offline","message":"the server is offline"})");
        return true;
      }
      if (call.name == "raw_size") {
        call.responder.resolve(call.body.raw ? std::to_string(call.body.bytes.size()) : "null");
        return true;
      }
      if (call.name == "stream") {
        auto channel = call.channel("onProgress");
        if (!channel) {
          call.responder.reject_text(channel.error());
          return true;
        }
        // The worker is detached and may run on after this handler has returned, so it holds its
        // own copies of the channel and the responder. It answers after the last send, which lets
        // the tests expect all 100 messages ahead of the answer.
        std::thread([channel = *channel, responder = call.responder] {
          for (int i = 0; i < 100; ++i) channel.send(std::to_string(i));
          responder.resolve("true");
        }).detach();
        return true;
      }
      if (call.name == "counter") {
        // Null until a test registers a Counter with manage(); after that each call adds one to
        // the same object.
        auto counter = call.window->app().state<Counter>();
        call.responder.resolve(counter ? std::to_string(++counter->value) : "null");
        return true;
      }
      if (call.name == "decline_after_answer") {
        call.responder.resolve("1");
        return false;
      }
      return false;
    });
    auto built = HeadlessShell::build(std::move(builder), std::move(context), {"/bin/quillmar"},
                                      shell::Folders{"/d", "/c", "/d/webview", "/k", "/s/logs"});
    ASSERT_TRUE(built) << built.error();
    shell_ = std::move(*built);
    ASSERT_TRUE(shell_->start());
  }

  // For calls that must be answered. A missing answer is recorded as a failure and replaced by an
  // empty Answer, so the test goes on to its own checks instead of reading an empty optional.
  Answer call(const std::string& name, std::string args = "{}", const std::string& label = "main",
              std::string address = {}) {
    auto answer = shell_->call(label, name, json(std::move(args)), std::move(address));
    EXPECT_TRUE(answer) << name << " was not answered";
    return answer.value_or(Answer{});
  }

  std::unique_ptr<HeadlessShell> shell_;
  std::vector<std::string> asked;
  std::vector<std::string> handled;
  std::vector<std::string> opened;
};

TEST_F(HeadlessShellTest, AccessListDecidesBeforeAnyHandler) {
  build();
  ASSERT_TRUE(shell_->app().create_window({.label = "alert-popup", .page = "popup.html"}));

  // The body cannot be parsed, yet the refusal names the access list: the decision does not depend
  // on the arguments.
  Answer refused = call("popup_only", "not even json");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, "\"Command popup_only not allowed by ACL\"");
  Answer popup = call("popup_only", "{}", "alert-popup");
  EXPECT_EQ(popup.json, "\"Command popup_only not found\"");  // allowed, nobody takes it
  // A page that left the asset scheme may call nothing, the shell's own
  // services included.
  Answer remote = call("plugin:app|version", "{}", "main", "https://evil.example/");
  EXPECT_EQ(remote.json, "\"Command plugin:app|version not allowed by ACL\"");
  // The address begins with the page's own scheme and host name, but the host runs on after
  // "localhost", so comparing only the beginning would wrongly accept it.
  Answer spoofed = call("echo", "{}", "main", "quillmar://localhost.evil.example/");
  EXPECT_EQ(spoofed.json, "\"Command echo not allowed by ACL\"");
  // Of the four calls only the pop-up's was allowed, so it alone reached the handler.
  EXPECT_EQ(handled, std::vector<std::string>{"popup_only"});
}

TEST_F(HeadlessShellTest, HandlerAnswersAndUnhandledCallsAreNotFound) {
  build();
  Answer echo = call("echo", R"({"value":"a \"b\""})");
  EXPECT_TRUE(echo.ok);
  EXPECT_EQ(echo.json, R"({"value":"a \"b\""})");
  Answer object = call("fail_object");
  EXPECT_FALSE(object.ok);
  EXPECT_EQ(object.json, R"({"kind":"offline","message":"the server is offline"})");
  EXPECT_EQ(call("track_Event").json, "\"Command track_Event not found\"");
  // Answered, then declined: the first answer stands, no second one.
  Answer once = call("decline_after_answer");
  EXPECT_TRUE(once.ok);
  EXPECT_EQ(once.json, "1");

  shell::CallBody raw;
  raw.raw = true;
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  raw.bytes = std::string("\0\1\2", 3);
  EXPECT_EQ(shell_->call("main", "raw_size", raw)->json, "3");
}

TEST_F(HeadlessShellTest, ShellOwnedCalls) {
  build();
  EXPECT_EQ(call("plugin:app|version").json, "\"0.8.0\"");
  EXPECT_TRUE(call("plugin:event|listen", R"({"event":"quillmar://x"})").ok);
  EXPECT_FALSE(call("plugin:event|listen", "{}").ok);

  ASSERT_TRUE(shell_->app().get_window("main")->hide());
  EXPECT_TRUE(call("plugin:window|request_user_attention", R"({"value":"informational"})").ok);
  EXPECT_EQ(shell_->record("main")->attention, shell::AttentionLevel::Informational);
  EXPECT_TRUE(call("plugin:window|request_user_attention", R"({"value":null})").ok);
  EXPECT_FALSE(shell_->record("main")->attention.has_value());

  EXPECT_TRUE(call("plugin:opener|open_url", R"({"url":"https://ok.example/maps"})").ok);
  // The pattern has a slash right after the host, so "ok.example.evil" does not match although it
  // starts with the same letters.
  Answer refused = call("plugin:opener|open_url", R"({"url":"https://ok.example.evil/"})");
  EXPECT_EQ(refused.json, "\"Not allowed to open url https://ok.example.evil/\"");
  // The address itself is allowed. The grant's entry names no program, so asking for a particular
  // one is refused.
  Answer with = call("plugin:opener|open_url", R"({"url":"https://ok.example/maps","with":"firefox"})");
  EXPECT_EQ(with.json, "\"Not allowed to open url https://ok.example/maps with firefox\"");
  EXPECT_EQ(opened, std::vector<std::string>{"https://ok.example/maps"});
  // The shell answered these calls itself; none was passed to the command handler.
  EXPECT_TRUE(handled.empty());
}

TEST_F(HeadlessShellTest, ChannelMessagesArriveInOrderForTheCallingPageOnly) {
  build();
  // Must be switched on before the call: deliveries are otherwise told to a watcher and not
  // stored.
  shell_->keep_channel_deliveries(true);
  Answer answer = call("stream", R"({"onProgress":"__CHANNEL__:7"})");
  EXPECT_TRUE(answer.ok);
  shell_->pump();
  std::vector<std::string> messages;
  for (const auto& delivery : shell_->deliveries()) {
    EXPECT_EQ(delivery.kind, Delivery::Kind::Channel);
    EXPECT_EQ(delivery.window, "main");
    EXPECT_EQ(delivery.channel, 7u);
    messages.push_back(delivery.json);
  }
  ASSERT_EQ(messages.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(messages[i], std::to_string(i));

  // The reference lacks the "__CHANNEL__:" prefix. The offending value is quoted inside the
  // message, and the message is itself a JSON string, hence the doubled escaping.
  Answer bad = call("stream", R"({"onProgress":"7"})");
  EXPECT_EQ(bad.json, "\"invalid channel reference: \\\"7\\\"\"");
}

TEST_F(HeadlessShellTest, ChannelMessagesAreOnlyToldToTheWatcherUnlessKept) {
  build();
  std::size_t told = 0;
  // The comparison adds 1 for a channel message and 0 for any other delivery.
  shell_->watch_deliveries([&told](const Delivery& delivery) { told += delivery.kind == Delivery::Kind::Channel; });
  EXPECT_TRUE(call("stream", R"({"onProgress":"__CHANNEL__:7"})").ok);
  shell_->pump();
  EXPECT_EQ(told, 100u);
  EXPECT_TRUE(shell_->deliveries().empty());
}

// Messages that wait together are told as one hand-over: each but the last
// says another follows, in the order sent. With a pace longer than the
// test, no channel message after the first hand-over wakes the main thread;
// the answer does, and the messages that waited come before it. (How many
// hand-overs a pump makes depends on how the sender and the main thread
// interleave; what the pace saves is the browse benchmark's to show.)
TEST_F(HeadlessShellTest, PacedChannelMessagesComeInFewHandOversBeforeTheAnswer) {
  // Runs the same stream once without a pace and once with an hour's pace, which cannot run out
  // during the test.
  for (const auto pace : {std::chrono::milliseconds(0), std::chrono::milliseconds(std::chrono::hours(1))}) {
    build();
    shell_->pace_channel_messages(pace);
    std::vector<std::string> told;
    std::size_t hand_overs = 0;
    // The watcher holds references to this round's locals, so the shell is dropped at the end of
    // the round, before they go.
    shell_->watch_deliveries([&](const Delivery& delivery) {
      told.push_back(delivery.json);
      if (!delivery.more) ++hand_overs;
    });
    EXPECT_TRUE(call("stream", R"({"onProgress":"__CHANNEL__:7"})").ok);
    // There is no pump() before this check: the messages must all have been told by the time the
    // answer is back.
    ASSERT_EQ(told.size(), 100u) << "pace " << pace.count() << " ms";
    for (int i = 0; i < 100; ++i) EXPECT_EQ(told[i], std::to_string(i));
    EXPECT_GE(hand_overs, 1u);
    shell_.reset();
  }
}

TEST_F(HeadlessShellTest, EventsToOneWindowAndToAll) {
  build();
  ASSERT_TRUE(shell_->app().create_window({.label = "alert-popup", .page = "popup.html", .visible = false}));
  // Joining only proves that the events were sent; they are delivered when the main thread pumps
  // below.
  std::thread([app = &shell_->app()] {
    app->emit_all("quillmar://all", "null");
    (void)app->emit_to("alert-popup", "quillmar://one", R"({"n":1})");
  }).join();
  EXPECT_FALSE(shell_->app().emit_to("nobody", "quillmar://one", "1"));
  shell_->pump();
  auto deliveries = shell_->deliveries();
  // Two windows get the event for all and one gets its own: 2 + 1 = 3. The hidden pop-up counts
  // like a visible one.
  ASSERT_EQ(deliveries.size(), 3u);
  int all = 0;
  for (const auto& d : deliveries) {
    if (d.event == "quillmar://all")
      all++;
    else {
      EXPECT_EQ(d.window, "alert-popup");
      EXPECT_EQ(d.json, R"({"n":1})");
    }
  }
  EXPECT_EQ(all, 2);
}

TEST_F(HeadlessShellTest, ClosePreventedKeepsTheWindowAndTheLastWindowEndsTheLoop) {
  bool hide_instead = true;
  std::vector<std::string> events;
  shell::Builder builder;
  // The listener refers to the test's locals, so flipping hide_instead later changes what the next
  // close request does.
  builder.on_window_event([&](shell::Window& window, shell::WindowEvent& event) {
    events.push_back(window.label() + ":" + std::to_string(int(event.kind())));
    if (event.kind() == shell::WindowEvent::Kind::CloseRequested && hide_instead) {
      event.prevent_close();
      (void)window.hide();
    }
  });
  build(std::move(builder));
  shell_->request_close("main");
  EXPECT_TRUE(shell_->app().get_window("main"));
  EXPECT_FALSE(shell_->record("main")->visible);
  EXPECT_FALSE(shell_->exit_code());

  shell_->change_scale("main", 1.5);
  EXPECT_EQ(*shell_->app().get_window("main")->scale_factor(), 1.5);
  hide_instead = false;
  shell_->request_close("main");
  EXPECT_FALSE(shell_->app().get_window("main"));
  EXPECT_EQ(shell_->run_loop(), 0);
  // In order: a close request that was prevented, the scale change, a close request that was let
  // through, and the window's end.
  EXPECT_EQ(events, (std::vector<std::string>{"main:0", "main:1", "main:0", "main:2"}));
}

TEST_F(HeadlessShellTest, ExitFromAnotherThreadKeepsTheFirstCode) {
  build();
  std::thread([app = &shell_->app()] {
    app->exit(3);
    app->exit(0);
  }).join();
  EXPECT_EQ(shell_->run_loop(), 3);
}

TEST_F(HeadlessShellTest, RegisteredStateAndMainThread) {
  build();
  auto& app = shell_->app();
  EXPECT_EQ(call("counter").json, "null");
  EXPECT_TRUE(app.manage(std::make_shared<Counter>()));
  EXPECT_FALSE(app.manage(std::make_shared<Counter>()));  // one value per type
  EXPECT_EQ(call("counter").json, "1");
  EXPECT_EQ(call("counter").json, "2");
  EXPECT_EQ(shell::missing_state_text("state", "browse_servers"),
            "state not managed for field `state` on command `browse_servers`. You must call `.manage()` "
            "before using this command");

  // The test runs on the main thread, where waiting for the main thread would never end; the call
  // reports an error instead.
  EXPECT_EQ(app.invoke_on_main_sync([] {}).error(), shell::ShellError::CalledFromMainThread);
  bool ran_on_main = false;
  std::thread worker([&] {
    auto done = app.invoke_on_main_sync([&] { ran_on_main = app.on_main_thread(); });
    EXPECT_TRUE(done);
    // A window operation from a worker is carried to the main thread too.
    EXPECT_TRUE(app.get_window("main")->set_position({10, 20}));
  });
  // The main loop has to turn while the worker waits for it, so joining first would hang. Gives up
  // after 200 turns of 25 ms, about five seconds, so that a failure cannot spin here for ever.
  for (int i = 0; i < 200 && (!ran_on_main || shell_->record("main")->position.x != 10); ++i) {
    (void)shell_->run_loop(std::chrono::milliseconds(25));
  }
  worker.join();
  EXPECT_TRUE(ran_on_main);
}

TEST_F(HeadlessShellTest, WindowsAndSecondStart) {
  std::vector<std::string> got;
  shell::Builder builder;
  builder.single_instance([&](shell::App& app, std::vector<std::string> args, std::string cwd) {
    EXPECT_TRUE(app.on_main_thread());
    got = args;
    got.push_back(cwd);
  });
  build(std::move(builder));
  auto& app = shell_->app();
  EXPECT_EQ(app.create_window({.label = "main"}).error(), shell::ShellError::WindowExists);
  EXPECT_EQ(app.create_window({.label = "bad label"}).error(), shell::ShellError::InvalidLabel);
  // Four bytes for each of 32 x 32 pixels, 4096 in all. Dropping one byte below leaves 4095, which
  // no longer fits the stated size.
  shell::RgbaImage icon{std::vector<std::uint8_t>(4 * 32 * 32), 32, 32};
  EXPECT_TRUE(app.get_window("main")->set_icon(icon));
  icon.pixels.pop_back();
  EXPECT_EQ(app.get_window("main")->set_icon(icon).error(), shell::ShellError::InvalidIcon);

  // The callback appends the working folder to the arguments, so one comparison covers both; it
  // runs by the time pump() returns.
  shell_->second_start({"--background"}, "/home/p");
  shell_->pump();
  EXPECT_EQ(got, (std::vector<std::string>{"--background", "/home/p"}));
}

}  // namespace
