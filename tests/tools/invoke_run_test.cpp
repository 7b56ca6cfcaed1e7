// quillmar-invoke's options and run loop, on the headless shell with test
// commands: the order of every command's lines, output that streams, states
// kept between commands, the exit status, and the folder dialogs' lines.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "records/json/json.hpp"
#include "shell/headless/folder_dialogs.hpp"
#include "shell/headless/headless_shell.hpp"
#include "shell/services/folder_picker.hpp"
#include "tools/invoke/options.hpp"
#include "tools/invoke/run.hpp"

namespace {

using namespace std::chrono_literals;
using shell::headless::FolderDialogAnswer;
using shell::headless::HeadlessShell;
namespace invoke = tools::invoke;

// Feeds command lines through option parsing, plan making and the run loop against a headless
// shell whose commands are implemented in the fixture, then compares the collected lines and the
// exit status. A test calls build once and then run as often as it likes, on the same shell and
// the same line list. Output and background work share one mutex and one condition variable, since
// commands also print from threads of their own. The options test at the end only parses and needs
// no shell.
constexpr auto bound = 30s;

// Managed by the app once per build, so its value carries over from step to step and from one run
// call to the next.
struct Counter {
  int value = 0;
};

// The views must outlive the parsing; the tests pass string literals, which last as long as the
// program.
records::Result<invoke::Options, std::string> parse(std::vector<std::string_view> args) {
  return invoke::parse_options(args);
}

class InvokeRun : public ::testing::Test {
 protected:
  ~InvokeRun() override {
    // Background work of a test command ends before the fixture it uses.
    std::unique_lock lock(mutex_);
    // The destructor body runs before the members are destroyed, so detached threads still find
    // the mutex and the condition variable. The bound makes stuck work delay the end by 30 s and
    // not hang it.
    changed_.wait_for(lock, bound, [this] { return running_ == 0; });
  }

  // Returns void because the ASSERT macros need that. The text takes the forms of --folder-answer:
  // none, drop or a path.
  void build(const std::string& folder_answer = "none") {
    auto answer = FolderDialogAnswer::read(folder_answer);
    ASSERT_TRUE(answer);
    shell::Builder builder;
    // The dialog's title goes through the same print as the command output, so a test can compare
    // the order of both in one list.
    builder.service(shell::headless::folder_dialog_service(
        *answer, [this](const std::string& title) { print(invoke::dialog_line(title)); }));
    builder.setup([](shell::App& app) -> records::Result<void, std::string> {
      app.manage(std::make_shared<Counter>());
      return {};
    });
    builder.command_handler([this](shell::Call call) { return handle(std::move(call)); });
    shell::ShellContext context;
    // These two labels are the windows that --then accepts, so a step can address either one.
    context.windows.push_back({.label = "main", .page = "index.html"});
    context.windows.push_back({.label = "alert-popup", .page = "popup.html"});
    // Each request gets a default grant, so access rules play no part in these tests.
    context.access = [](const shell::AccessRequest&) {
      return std::optional<shell::AccessGrant>(shell::AccessGrant{});
    };
    auto built = HeadlessShell::build(std::move(builder), std::move(context), {"quillmar"}, {});
    ASSERT_TRUE(built) << built.error();
    shell_ = std::move(*built);
    ASSERT_TRUE(shell_->start());
  }

  // Runs the command line `args`; its status.
  int run(std::vector<std::string_view> args) {
    auto options = parse(std::move(args));
    EXPECT_TRUE(options) << options.error();
    // EXPECT records the failure but goes on, so this return keeps the code below from reading
    // options that do not exist. No test here expects -1 as a status.
    if (!options) return -1;
    auto plan = invoke::make_plan(*options);
    EXPECT_TRUE(plan) << plan.error();
    if (!plan) return -1;
    auto end = invoke::run_plan(
        *shell_, *plan, [this](const std::string& line) { print(line); },
        [this](const std::string& line) { notes_.push_back(line); },
        [this](std::chrono::milliseconds limit) {
          std::unique_lock lock(mutex_);
          // Tells the run loop whether background work ended within the limit. This is how the
          // line that "late" sends after its answer can still come before that answer in the list.
          return changed_.wait_for(lock, limit, [this] { return running_ == 0; });
        },
        {bound, bound});
    EXPECT_FALSE(end.unanswered);
    return end.status;
  }

  // Returns a copy made under the lock, so the caller can compare it while other threads may still
  // print.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::unique_ptr<HeadlessShell> shell_;
  std::vector<std::string> notes_;

 private:
  // The channel lines of one hand-over come together, split here.
  void print(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Adds one entry per line: "a\nb" gives "a" and "b". For the last piece feed is npos, and
    // substr cuts the oversized length down to the rest of the text. A text without a line feed
    // gives one entry, even when it is empty.
    for (std::size_t start = 0;;) {
      const std::size_t feed = text.find('\n', start);
      lines_.push_back(text.substr(start, feed - start));
      if (feed == std::string::npos) break;
      start = feed + 1;
    }
    // Wakes all waiters, because those on this condition variable wait for different things: a
    // certain line, or no running work.
    changed_.notify_all();
  }

  // Waits until an entry equals the whole line and returns false when the limit passes. It
  // searches the list from its start, so a line printed before the call counts as well.
  bool printed(const std::string& line, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit,
                             [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }

  // Counted background work, as the command runtime counts it.
  void background(std::function<void()> work) {
    {
      // Counted on the calling thread before the new thread exists. Counting inside the thread
      // would let a waiter see 0 between the start and the work.
      std::lock_guard lock(mutex_);
      ++running_;
    }
    std::thread([this, work = std::move(work)] {
      // Runs without the mutex, because the work may call printed or cause a print, and both lock
      // it; std::mutex must not be locked twice by one thread.
      work();
      std::lock_guard lock(mutex_);
      --running_;
      // Notified with the lock still held, so the destructor's wait cannot return and let the
      // condition variable be destroyed during this call.
      changed_.notify_all();
    }).detach();
  }

  // Returns true for a command it knows, even one it rejects, and false for an unknown name. The
  // answer goes through the responder and may come later from another thread, so the lambdas below
  // keep their own copy of it.
  bool handle(shell::Call call) {
    shell::App& app = call.window->app();
    const shell::Responder responder = call.responder;
    if (call.name == "count") {
      // Increments before reading, so the first call answers 1.
      responder.resolve(std::to_string(++app.state<Counter>()->value));
    } else if (call.name == "fail") {
      responder.reject_text("no");
    } else if (call.name == "talk") {
      // Two messages around two equal emissions, then a burst; the answer
      // waits until the last message was printed, which a run holding its output back
      // until the end never does.
      auto channel = call.channel("onProgress");
      // The comma expression rejects the call and still returns true: the command was known, only
      // its argument was bad.
      if (!channel) return responder.reject_text(channel.error()), true;
      background([this, &app, channel = *channel, responder] {
        channel.send("1");
        app.emit_all("ping", "null");
        app.emit_all("ping", "null");
        channel.send("2");
        // A burst, which may be handed over (and printed) together.
        for (int i = 3; i <= 6; ++i) channel.send(std::to_string(i));
        // If output were held back until the answer, this wait would run its full 30 s and answer
        // "held back", which the expected lines do not contain.
        const bool streamed = printed(R"({"channel":"progress","message":6})", bound);
        responder.resolve(streamed ? "\"streamed\"" : "\"held back\"");
      });
    } else if (call.name == "late") {
      // Answers at once; its background work speaks after the answer.
      auto channel = call.channel("onDone");
      if (!channel) return responder.reject_text(channel.error()), true;
      responder.resolve("null");
      background([channel = *channel] { channel.send("\"after\""); });
    } else if (call.name == "pick") {
      auto picker = app.state<shell::services::FolderPicker>();
      // Three outcomes: an error rejects with its message, an empty answer resolves to null, and a
      // folder resolves to its path as a JSON string.
      picker->pick_folder("Select your Allied Assault game folder", [responder](shell::services::FolderAnswer a) {
        if (!a) return responder.reject_text(shell::services::message(a.error()));
        std::string out = "null";
        if (*a) {
          out.clear();
          records::json::append_string(out, **a);
        }
        responder.resolve(out);
      });
    } else if (call.name == "quit") {
      // Ends the program, as an installed update does, and answers after.
      background([&app, responder] {
        app.emit_all("bye", "null");
        // Exits before it answers, so the run has to report the exit status; the test expects no
        // resolve line for this command.
        app.exit(3);
        responder.resolve("null");
      });
    } else if (call.name == "stop_picking") {
      responder.resolve("null");
    } else {
      return false;
    }
    return true;
  }

  // Guards lines_ and running_; changed_ is signalled when a line is added or a piece of work
  // ends.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  // Background work started and not yet finished; 0 lets the run loop's wait and the destructor go
  // on.
  int running_ = 0;
};

TEST_F(InvokeRun, EachCommandsLinesEndInItsAnswerAndStatesStayForTheNext) {
  build();
  // The status is 1 because the last step, "fail", is rejected. The two counts are sent from
  // different windows and still give 1 and 2, as both use the app's one Counter.
  EXPECT_EQ(run({"talk", R"({"onProgress":{"__channel":"progress"}})", "--then", "main", "late",
                 R"({"onDone":{"__channel":"done"}})", "--then", "alert-popup", "count", "{}", "--then", "main",
                 "count", "{}", "--then", "main", "fail", "{}"}),
            1);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         R"({"channel":"progress","message":1})",
                         // Two emissions, two lines; a broadcast to both windows is one.
                         R"({"event":"ping","payload":null})",
                         R"({"event":"ping","payload":null})",
                         R"({"channel":"progress","message":2})",
                         R"({"channel":"progress","message":3})",
                         R"({"channel":"progress","message":4})",
                         R"({"channel":"progress","message":5})",
                         R"({"channel":"progress","message":6})",
                         R"({"resolve":"streamed"})",
                         R"({"channel":"done","message":"after"})",
                         R"({"resolve":null})",
                         R"({"resolve":1})",
                         R"({"resolve":2})",
                         R"({"reject":"no"})",
                     }));
  // The exit status is the last command's, whatever came before.
  EXPECT_EQ(run({"fail", "{}", "--then", "main", "count", "{}"}), 0);
  // The first run left the counter at 2, and this run uses the same shell, so the count goes on to
  // 3.
  EXPECT_EQ(lines().back(), R"({"resolve":3})");
  EXPECT_TRUE(notes_.empty());
}

TEST_F(InvokeRun, ACommandThatEndsTheProgramPrintsItsLinesAndTheExitStatus) {
  build();
  // The 3 is the value "quit" passes to exit. The second count must not run, which the counter's
  // value below confirms.
  EXPECT_EQ(run({"count", "{}", "--then", "main", "quit", "{}", "--then", "main", "count", "{}"}), 3);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         R"({"resolve":1})",
                         R"({"event":"bye","payload":null})",
                         R"({"exit":3})",
                     }));
  EXPECT_EQ(shell_->app().state<Counter>()->value, 1) << "nothing runs after the program ended";
}

TEST_F(InvokeRun, AFolderDialogPrintsItsTitleBeforeTheAnswer) {
  build("/games/Medal of Honor");
  // The first pick has no JSON and the second passes {}; both must print the same two lines.
  EXPECT_EQ(run({"pick", "--then", "main", "pick", "{}"}), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         R"({"dialog":"Select your Allied Assault game folder"})",
                         R"({"resolve":"/games/Medal of Honor"})",
                         R"({"dialog":"Select your Allied Assault game folder"})",
                         R"({"resolve":"/games/Medal of Honor"})",
                     }));
}

TEST(InvokeOptions, ReadsStepsWindowsAndAnswers) {
  auto o = parse({"--window", "alert-popup", "count", "--folder-answer", "some/folder", "--then", "main", "talk",
                  R"({"a":1})", "--cancel-after-ms", "250", "stop", "{}"});
  ASSERT_TRUE(o) << o.error();
  ASSERT_EQ(o->steps.size(), 2u);
  EXPECT_EQ(o->steps[0].window, "alert-popup");
  EXPECT_EQ(o->steps[0].command, "count");
  // No JSON followed "count", so the empty object stands in for it.
  EXPECT_EQ(o->steps[0].json, "{}");
  EXPECT_EQ(o->steps[1].window, "main");
  EXPECT_EQ(o->steps[1].json, R"({"a":1})");
  // The cancel command comes from the last command's window.
  EXPECT_EQ(o->cancel.window, "main");
  EXPECT_EQ(o->cancel_after_ms, 250);
  EXPECT_EQ(o->folder_answer.kind, FolderDialogAnswer::Kind::Folder);
  // A relative folder is resolved against the current working folder, so the answer is an absolute
  // path.
  EXPECT_EQ(o->folder_answer.folder, (std::filesystem::current_path() / "some/folder").string());

  // A further --cancel-after-ms adds a command at its own time.
  auto twice = parse({"count", "--cancel-after-ms", "1", "a", "{}", "--cancel-after-ms", "2", "b", R"({"x":1})"});
  ASSERT_TRUE(twice) << twice.error();
  // The first --cancel-after-ms keeps its own fields, and the later one goes to further_cancels as
  // a pair of time and command.
  EXPECT_EQ(twice->cancel_after_ms, 1);
  EXPECT_EQ(twice->cancel.command, "a");
  ASSERT_EQ(twice->further_cancels.size(), 1u);
  EXPECT_EQ(twice->further_cancels[0].first, 2);
  EXPECT_EQ(twice->further_cancels[0].second.command, "b");
  EXPECT_EQ(twice->further_cancels[0].second.json, R"({"x":1})");
  EXPECT_EQ(twice->further_cancels[0].second.window, "main");

  auto lingering = parse(
      {"--linger-ms", "1500", "--background-ms", "90000", "--start-playing", "spearhead", "Omaha Beach", "count"});
  ASSERT_TRUE(lingering) << lingering.error();
  EXPECT_EQ(lingering->linger_ms, 1500);
  EXPECT_EQ(lingering->background_ms, 90000);
  EXPECT_FALSE(parse({"count"})->background_ms);
  EXPECT_EQ(lingering->start_playing, (std::pair<std::string, std::string>{"spearhead", "Omaha Beach"}));
  EXPECT_FALSE(parse({"count"})->linger_ms);

  // Leaving the option out means the same as none, a dismissed dialog, while drop gives the
  // separate kind Never.
  EXPECT_EQ(parse({"count"})->folder_answer.kind, FolderDialogAnswer::Kind::Dismissed);
  EXPECT_EQ(parse({"--folder-answer", "drop", "count"})->folder_answer.kind, FolderDialogAnswer::Kind::Never);
  EXPECT_EQ(parse({"--folder-answer", "none", "count"})->folder_answer.kind, FolderDialogAnswer::Kind::Dismissed);

  // Each row pairs a command line with its exact error text. JSON may be left out for the first
  // command but not after --then, and the first command must come before any --then. Times must be
  // whole numbers in range: -1 and 600001 lie just outside it, and 12x has a trailing letter.
  const std::pair<std::vector<std::string_view>, std::string> refused[] = {
      {{"count", "{}", "--then", "main", "talk"}, "--then needs WINDOW COMMAND 'JSON'"},
      {{"count", "--then", "side", "talk", "{}"}, "--then takes the window main or alert-popup, not side"},
      {{"count", "--folder-answer"}, "--folder-answer needs PATH, none or drop"},
      {{"count", "--folder-answer", ""},
       "--folder-answer takes PATH, none or drop: a folder answer is a folder's path, none or drop"},
      {{"count", "{}", "talk"}, "too many arguments"},
      {{"--then", "main", "count", "{}"}, "no command given"},
      {{"--list-settings", "--then", "main", "count", "{}"}, "too many arguments"},
      {{"count", "--linger-ms", "-1"}, "--linger-ms takes a number of milliseconds from 0 to 600000"},
      {{"count", "--linger-ms", "12x"}, "--linger-ms takes a number of milliseconds from 0 to 600000"},
      {{"count", "--background-ms", "600001"}, "--background-ms takes a number of milliseconds from 0 to 600000"},
      {{"count", "--background-ms"}, "--background-ms takes a number of milliseconds from 0 to 600000"},
      {{"count", "--start-playing", "mohaa", "x"},
       "--start-playing takes allied_assault, spearhead or breakthrough, not mohaa"},
      {{"count", "--start-playing", "spearhead"}, "--start-playing needs GAME HOSTNAME"},
  };
  for (const auto& [args, why] : refused) {
    auto refusal = parse(args);
    // Stops at the first row that parses, since there would be no error to read; the expected text
    // names the row.
    ASSERT_FALSE(refusal) << why;
    EXPECT_EQ(refusal.error(), why);
  }
}

}  // namespace
