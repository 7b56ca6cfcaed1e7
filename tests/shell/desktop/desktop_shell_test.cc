// The real GTK/WebKit shell, run as a probe program under a private X
// server and session bus, with a small test page set.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/gtk/engine_processes.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/shell/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell_tests::ChildProcess;

class DesktopShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmar-desktop-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/run");
    chmod((root_ + "/run").c_str(), 0700);
    env_ = {{"HOME", root_},
            {"XDG_DATA_HOME", root_ + "/data"},
            {"XDG_CONFIG_HOME", root_ + "/config"},
            {"XDG_CACHE_HOME", root_ + "/cache"},
            {"XDG_STATE_HOME", root_ + "/state"},
            {"XDG_RUNTIME_DIR", root_ + "/run"},
            {"NO_AT_BRIDGE", "1"},
            {"MESA_SHADER_CACHE_DISABLE", "true"}};
  }
  void TearDown() override {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    std::filesystem::remove_all(root_);
  }

  std::unique_ptr<ChildProcess> probe(std::vector<std::string> args) {
    args.insert(args.begin(), QUILLMAR_SHELL_PROBE);
    return std::make_unique<ChildProcess>(args, env_, root_);
  }

  static std::string seen(const ChildProcess& child) {
    std::string all;
    for (const auto& line : child.seen()) all += line + "\n";
    return all;
  }

  // The probe's report, once it has ended with status 0.
  json report_of(ChildProcess& child) {
    auto line = child.line_starting("REPORT ", 180s);
    EXPECT_TRUE(line) << "no report; output:\n" << seen(child);
    EXPECT_EQ(child.wait(120s), 0);
    if (!line) return json::object();
    return json::parse(line->substr(7), nullptr, false);
  }

  std::string root_;
  std::map<std::string, std::string> env_;
};

// Blocks until `pid` has ended, without reaping it; false after `limit`.
bool ended(pid_t pid, std::chrono::milliseconds limit) {
  int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  pollfd waiting{fd, POLLIN, 0};
  bool done = poll(&waiting, 1, int(limit.count())) == 1;
  close(fd);
  return done;
}

// Kills and reaps this process's children that are the web engine's
// helpers (they come here when the program that started them ends, as
// this process is their subreaper); returns how many still ran.
int kill_engine_orphans() {
  int running = 0;
  for (const auto& helper : shell::gtk::engine_processes(getpid())) {
    if (!helper.ended) ++running;
    kill(helper.pid, SIGKILL);
    waitpid(helper.pid, nullptr, 0);
  }
  return running;
}

json settled(bool ok, json value) { return {{"ok", ok}, {"value", std::move(value)}}; }

TEST_F(DesktopShellTest, CallsChannelsEventsAndPagePolicy) {
  auto child = probe({"calls"});
  json r = report_of(*child);
  ASSERT_FALSE(r.contains("failed")) << r.dump();
  EXPECT_EQ(r["module"], true);
  // Only the inline script whose hash the policy lists runs.
  EXPECT_EQ(r["listed"], true);
  EXPECT_EQ(r["unlisted"], false);
  EXPECT_EQ(r["version"], settled(true, "0.8.0-test"));
  EXPECT_EQ(r["echo"], settled(true, {{"text", "a\"b</script>"}}));
  EXPECT_EQ(r["rejectObject"], settled(false, {{"kind", "offline"}, {"message", "the server is offline"}}));
  EXPECT_EQ(r["rejectText"], settled(false, "plain failure"));
  EXPECT_EQ(r["notFound"], settled(false, "Command nobody not found"));
  EXPECT_EQ(r["denied"], settled(false, "Command denied not allowed by ACL"));
  EXPECT_EQ(r["raw"], settled(true, 4));
  EXPECT_EQ(r["stream"], settled(true, true));
  json expected = json::array();
  for (int i = 0; i < 50; ++i) expected.push_back({{"step", i}});
  EXPECT_EQ(r["messages"], expected);
  EXPECT_EQ(r["openAllowed"], settled(true, nullptr));
  EXPECT_EQ(r["openRefused"], settled(false, "Not allowed to open url https://other.example/"));
  EXPECT_NE(seen(*child).find("OPENED https://allowed.example/page"), std::string::npos);
  EXPECT_EQ(seen(*child).find("OPENED https://other.example/"), std::string::npos);
  // One event to the main window, one to all; payloads arrive as data.
  EXPECT_EQ(r["otherReady"], true);
  json one = {"one", {{"text", "'); window.injected = true; //\"</script>"}}};
  json all = {"all", {{"n", 2}}};
  ASSERT_TRUE(r["mainEvents"].is_array());
  EXPECT_EQ(r["mainEvents"].size(), 2u);
  EXPECT_NE(std::find(r["mainEvents"].begin(), r["mainEvents"].end(), one), r["mainEvents"].end());
  EXPECT_NE(std::find(r["mainEvents"].begin(), r["mainEvents"].end(), all), r["mainEvents"].end());
  EXPECT_EQ(r["otherEvents"], json({{"got", json::array({all})}}));
  // New windows are refused and navigation stays in the asset scheme.
  EXPECT_EQ(r["popupOpened"], false);
  EXPECT_EQ(r["stayed"], true);
  EXPECT_EQ(r["stayedFile"], true);
  EXPECT_NE(seen(*child).find("SETUP scale=1 work="), std::string::npos) << seen(*child);
#ifdef QUILLMAR_SHELL_TEST_HOOKS
  auto evaluated = child->line_starting("EVAL ", 60s);
  ASSERT_TRUE(evaluated) << seen(*child);
  EXPECT_EQ(*evaluated, R"(EVAL ok ["probe","function"])");
  EXPECT_NE(seen(*child).find("WINDOW main visible=1"), std::string::npos) << seen(*child);
  EXPECT_NE(seen(*child).find("WINDOW other visible=1"), std::string::npos) << seen(*child);
#endif
}

// The engine takes no reference to the arguments of a message for the page:
// those the shell hands it are gone once delivered, also those it was
// handed floating, and a caller's own reference stays the caller's.
TEST_F(DesktopShellTest, MessageArgumentsAreReleasedOnceDelivered) {
  auto child = probe({"variants"});
  json r = report_of(*child);
  ASSERT_FALSE(r.contains("failed")) << r.dump();
  EXPECT_EQ(r["delivered"], settled(true, true)) << "the caller's reference was taken";
  EXPECT_EQ(r["got"], json::parse(R"([{"n":1},{"n":2}])"));
  EXPECT_EQ(r["freed"], json::parse(R"({"floating":true,"held":true})"));
}

TEST_F(DesktopShellTest, LastWindowDestroyedEndsWithZero) {
  auto child = probe({"close"});
  EXPECT_TRUE(child->line_starting("CLOSING", 180s)) << seen(*child);
  EXPECT_TRUE(child->line_starting("EVENT main destroyed", 120s)) << seen(*child);
  EXPECT_EQ(child->wait(120s), 0);
#ifdef QUILLMAR_SHELL_TEST_HOOKS
  // The first close request was prevented, the second was not.
  std::vector<std::string> events;
  for (const auto& line : child->seen()) {
    if (line.rfind("EVENT ", 0) == 0) events.push_back(line);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"EVENT main close-requested", "EVENT main close-requested",
                                              "EVENT main destroyed"}));
#endif
}

// The page process killed at each load: the first death reloads the page,
// a second within a minute asks with the native dialog, and its Reload
// brings the page back.
TEST_F(DesktopShellTest, DeadPageReloadsThenAsksAndReloadOnTheDialogBringsItBack) {
  auto child = probe({"crash"});
  json r = report_of(*child);
  ASSERT_FALSE(r.contains("failed")) << r.dump() << "\n" << seen(*child);
  EXPECT_EQ(r["reloaded"], true);
  std::vector<std::string> steps;
  for (const auto& line : child->seen()) {
    if (line.rfind("EVENT main page-crashed", 0) == 0 || line.rfind("DIALOG", 0) == 0) steps.push_back(line);
  }
  // A machine slow enough that a minute passed between two deaths sees
  // more reloads before the dialog; the order is what counts.
  ASSERT_GE(steps.size(), 3u) << seen(*child);
  EXPECT_EQ(steps.front(), "EVENT main page-crashed reloaded crashed");
  EXPECT_EQ(steps[steps.size() - 2], "EVENT main page-crashed asked crashed");
  EXPECT_EQ(steps.back(), "DIALOG reload pressed");
}

// What the page stored is on disk once the program has ended: the engine's
// helpers killed the moment it ends take nothing with them.
TEST_F(DesktopShellTest, LocalStorageSurvivesARestart) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto writer = probe({"storage-write", "token-4711"});
  auto line = writer->line_starting("REPORT ", 180s);
  ASSERT_TRUE(line) << seen(*writer);
  ASSERT_TRUE(ended(writer->pid(), 120s));
  EXPECT_EQ(kill_engine_orphans(), 0) << "the engine still ran when the program had ended";
  EXPECT_EQ(writer->wait(10s), 0);
  EXPECT_EQ(json::parse(line->substr(7), nullptr, false)["written"], "token-4711");
  auto reader = probe({"storage-read"});
  json read = report_of(*reader);
  EXPECT_EQ(read["value"], "token-4711");
  EXPECT_TRUE(std::filesystem::exists(root_ + "/data/org.quillmar.launcher.test/webview"));
}

TEST_F(DesktopShellTest, SecondStartHandsOverAndExitsZero) {
  auto first = probe({"guard"});
  ASSERT_TRUE(first->line_starting("READY", 180s)) << seen(*first);
  std::filesystem::create_directories(root_ + "/elsewhere");
  auto second = std::make_unique<ChildProcess>(
      std::vector<std::string>{QUILLMAR_SHELL_PROBE, "guard", "--background", "x y"}, env_, root_ + "/elsewhere");
  EXPECT_EQ(second->wait(120s), 0);
  EXPECT_FALSE(second->line(1s).has_value());  // it made no window and said nothing
  auto handed = first->line_starting("SECOND ", 120s);
  ASSERT_TRUE(handed) << seen(*first);
  json got = json::parse(handed->substr(7), nullptr, false);
  EXPECT_EQ(got["args"], json({QUILLMAR_SHELL_PROBE, "guard", "--background", "x y"}));
  EXPECT_EQ(got["cwd"], root_ + "/elsewhere");
  EXPECT_EQ(got["main"], true);
  EXPECT_EQ(first->wait(120s), 0);
}

// The program's end looks through every process of the system for its
// engine helpers, while others start and end: one that ends between the
// open and the read of its stat is skipped, and the others are still found.
// (A stat that is a folder fails on read as that of an ended process does.)
TEST(EngineProcesses, TheEngineHelpersOfOneParentAndNoFailureForAProcessThatEnds) {
  fakes::TempFolder proc;
  proc.write("100/stat", "100 (WebKitWebProces) S 42 100 1 0");
  proc.folder("101/stat");
  proc.write("102/stat", "102 (WebKitNetworkPr) Z 42 102 1 0");
  proc.write("103/stat", "103 (WebKit) (x)) S 42 103 1 0");
  proc.write("104/stat", "104 (WebKitWebProces) S 43 104 1 0");
  proc.write("105/stat", "105 (bash) S 42 105 1 0");
  proc.write("106/stat", "");
  proc.write("self/stat", "107 (WebKitWebProces) S 42 107 1 0");
  std::vector<std::string> seen;
  for (const auto& helper : shell::gtk::engine_processes(42, proc.path().string())) {
    seen.push_back(std::to_string(helper.pid) + " " + helper.name + (helper.ended ? " ended" : ""));
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"100 WebKitWebProces", "102 WebKitNetworkPr ended", "103 WebKit) (x)"}));
}

}  // namespace
