// The crash marker written by a dying child process, and the reports of the
// next start.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/telemetry/crash.hpp"
#include "records/json/json.hpp"
#include "tests/app/telemetry/fixture.hpp"

namespace {

using namespace telemetry_tests;
namespace tm = app::telemetry;
namespace json = records::json;

// Reads the bytes unchanged, so markers can be compared exactly. A file that cannot be opened
// gives an empty string, which differs from the contents the tests expect.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The child installs the hook of a service with sharing on or off, then
// dies in the given way.
enum class Death { Panic, Segfault, Uncaught };

// The null store is the point: keep the undefined-behaviour checker of the
// sanitizer build from turning it into an ordinary exit.
[[gnu::noinline, gnu::no_sanitize("undefined", "address")]] void die(Death how) {
  switch (how) {
    case Death::Panic: tm::panic("the list lost its head");
    case Death::Segfault: {
      // The volatile pointee keeps the compiler from dropping a store whose result is never read.
      volatile int* nowhere = nullptr;
      *nowhere = 1;
      break;
    }
    // An exception that leaves a thread's function ends in std::terminate, which aborts by
    // default. On the calling thread GoogleTest could catch it around the death test statement.
    case Death::Uncaught:
      // Thrown on a thread of its own, where nothing catches it.
      std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
      break;
  }
}

// Runs only in the child of a death test. The service must exist before the hook is installed on
// it, and it stays alive on this stack while die runs. Passing no identifier is what turns sharing
// off.
void crash_child(const std::filesystem::path& folder, bool shared, Death how) {
  tm::Telemetry t(folder, "1.5.0", tm::capture_client("http://127.0.0.1:9", "phc_k"),
                  shared ? std::optional(fixed_id()) : std::nullopt, true);
  tm::install_crash_hook(t);
  die(how);
}

class CrashMarker : public ::testing::Test {
 protected:
  // The fast style forks and runs the statement at once, so child and parent use the same folder
  // path. The threadsafe style would start the test program again and build a new fixture, and the
  // marker could land in a folder the parent never reads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  fakes::TempFolder folder;
};

TEST_F(CrashMarker, PanicLeavesTheExactMarkerAndStillAborts) {
  // Checks both the signal that ended the child and its error output. The line number is left as a
  // pattern, so that edits to this file do not break the test.
  EXPECT_EXIT(crash_child(folder.path(), true, Death::Panic), ::testing::KilledBySignal(SIGABRT),
              "quillmar panicked at quillmar/tests/app/telemetry/crash_test.cpp:[0-9]+: the list lost its head");
  const std::string marker = read_file(folder / "telemetry-crash.json");
  EXPECT_TRUE(marker.starts_with(R"({"version":"1.5.0","location":"quillmar/tests/app/telemetry/crash_test.cpp:)"))
      << marker;
  EXPECT_TRUE(marker.ends_with("\"}")) << marker;
  auto read = json::read_text<records::CrashMarker>(marker);
  ASSERT_TRUE(read);
  // The event splits the marker's location into file name and line. It is kept in a variable
  // because e refers into it.
  auto event = tm::exception_event(*read);
  const auto& e = std::get<records::telemetry_event::Exception>(event);
  EXPECT_EQ(e.entry.frame.filename, "quillmar/tests/app/telemetry/crash_test.cpp");
  EXPECT_TRUE(e.entry.frame.in_app);
  EXPECT_TRUE(e.entry.frame.lineno.has_value());

  // The next start reports it, then the update, then the start itself.
  folder.write("telemetry-version.txt", "1.4.0");
  fakes::CaptureServer server;
  ManualClock clock;
  // A second service on the same folder plays the next start. It runs as 1.5.0 while the version
  // file says 1.4.0, which is why an update is reported as well.
  auto next = service(folder, server, clock);
  tm::startup_reports(*next);
  ASSERT_TRUE(server.wait_for(3, std::chrono::seconds(5)));
  std::vector<std::string> names;
  for (const auto& r : server.requests()) names.push_back(json::parse(r.body)->find("event")->as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"$exception", "app_updated", "app_started"}));
  // Held by value because frame below refers into it.
  const auto first = *json::parse(server.requests()[0].body);
  const auto& frame = first.find("properties")
                          ->find("$exception_list")
                          ->as_array()[0]
                          .find("stacktrace")
                          ->find("frames")
                          ->as_array()[0];
  EXPECT_EQ(frame.find("filename")->as_string(), "quillmar/tests/app/telemetry/crash_test.cpp");
  EXPECT_TRUE(frame.find("in_app")->as_bool());
  // The marker must go once it is reported, or each later start would report the same crash again.
  EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-crash.json"));
}

TEST_F(CrashMarker, SegfaultAndUncaughtExceptionKeepTheirSignals) {
  // The empty pattern accepts whatever the child prints. Both deaths use one folder, so the second
  // exact comparison also shows that a new marker replaces the old one instead of being added to
  // it.
  EXPECT_EXIT(crash_child(folder.path(), true, Death::Segfault), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(read_file(folder / "telemetry-crash.json"), R"({"version":"1.5.0","location":"signal SIGSEGV"})");
  EXPECT_EXIT(crash_child(folder.path(), true, Death::Uncaught), ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(read_file(folder / "telemetry-crash.json"), R"({"version":"1.5.0","location":"uncaught exception"})");
}

// The deaths keep their signals with sharing off, so the hook may skip the marker but must not
// swallow the crash.
TEST_F(CrashMarker, NothingWrittenWhileSharingIsOff) {
  EXPECT_EXIT(crash_child(folder.path(), false, Death::Panic), ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(crash_child(folder.path(), false, Death::Segfault), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-crash.json"));
}

TEST(CrashLocation, NormalisesPaths) {
  EXPECT_EQ(tm::crash_location("quillmar\\app\\servers\\browse", 120), "quillmar/app/servers/browse:120");
  EXPECT_EQ(tm::crash_location("C:\\build\\deps\\lib-1.2\\src\\file", 7), "lib-1.2/src/file:7");
  EXPECT_EQ(tm::crash_location("/usr/include/c++/12/bits/stl_vector.h", 1123), "12/bits/stl_vector.h:1123");
  EXPECT_EQ(tm::crash_location("/a/b", 1), "/a/b:1");  // fewer than three pieces: all of them
  EXPECT_EQ(tm::crash_location("src\\x", 102), "src/x:102");
}

TEST(CrashLocation, SplitsFileAndLine) {
  struct Case {
    const char* location;
    const char* filename;
    std::optional<std::uint32_t> line;
    bool in_app;
  };
  // The text after the colon counts as a line only if it is a number that fits 32 bits, with a
  // plus sign allowed. 4294967295 is the largest that fits; one more leaves the whole text as the
  // file name, as do "12a", "-3" and nothing at all.
  const Case cases[] = {
      {"quillmar/app/servers/browse:120", "quillmar/app/servers/browse", 120, true},
      {"lib-1.2/src/file:+7", "lib-1.2/src/file", 7, false},
      {"no colon here", "no colon here", std::nullopt, false},
      {"file:12a", "file:12a", std::nullopt, false},
      {"file:", "file:", std::nullopt, false},
      {"file:-3", "file:-3", std::nullopt, false},
      {"file:4294967295", "file", 4294967295u, false},
      {"file:4294967296", "file:4294967296", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto event = tm::exception_event({"1.4.0", c.location});
    const auto& e = std::get<records::telemetry_event::Exception>(event);
    EXPECT_EQ(e.entry.frame.filename, c.filename) << c.location;
    EXPECT_EQ(e.entry.frame.lineno, c.line) << c.location;
    EXPECT_EQ(e.entry.frame.in_app, c.in_app) << c.location;
    // The message repeats the location as it was stored, even where no line could be split off.
    EXPECT_EQ(e.entry.value, std::string("Quillmar stopped at ") + c.location);
    EXPECT_EQ(e.crashed_version, "1.4.0");
  }
}

// ---------------------------------------------------------------- start-up reports

std::vector<std::string> event_names(fakes::CaptureServer& server) {
  // Gives the names in the order of the server's requests, so comparing the list checks the order
  // of sending too.
  std::vector<std::string> names;
  for (const auto& r : server.requests()) names.push_back(json::parse(r.body)->find("event")->as_string());
  return names;
}

TEST(StartupReports, CrashThenUpdateThenStart) {
  fakes::TempFolder folder;
  fakes::CaptureServer server;
  ManualClock clock;
  folder.write("telemetry-crash.json", R"({"version":"1.4.0","location":"quillmar/app/x.cpp:9"})");
  // The newline must be trimmed: previous_version is expected as plain 1.4.0, and the file is
  // later rewritten without one.
  folder.write("telemetry-version.txt", "1.4.0\n");
  auto t = service(folder, server, clock);
  tm::startup_reports(*t);
  ASSERT_TRUE(server.wait_for(3, std::chrono::seconds(5)));
  EXPECT_EQ(event_names(server), (std::vector<std::string>{"$exception", "app_updated", "app_started"}));
  const auto updated = *json::parse(server.requests()[1].body);
  EXPECT_EQ(updated.find("properties")->find("previous_version")->as_string(), "1.4.0");
  EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-crash.json"));
  EXPECT_EQ(read_file(folder / "telemetry-version.txt"), "1.5.0");
}

TEST(StartupReports, VersionFileAndMarkerCases) {
  struct Case {
    const char* marker;   // nullptr: none
    const char* version;  // nullptr: none
    std::vector<std::string> events;
  };
  const std::string long_version(33, '1');
  // No row may report an update: the version is absent, equal to the running 1.5.0, or not
  // accepted because of its length, a space or an underscore. The broken marker yields no
  // exception event either.
  const Case cases[] = {
      {nullptr, nullptr, {"app_started"}},
      {nullptr, "1.5.0", {"app_started"}},
      {nullptr, long_version.c_str(), {"app_started"}},
      {nullptr, "1.4 0", {"app_started"}},
      {nullptr, "1_4", {"app_started"}},
      {"{not json", nullptr, {"app_started"}},
  };
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    fakes::CaptureServer server;
    ManualClock clock;
    if (c.marker) folder.write("telemetry-crash.json", c.marker);
    if (c.version) folder.write("telemetry-version.txt", c.version);
    auto t = service(folder, server, clock);
    tm::startup_reports(*t);
    // The fixture delivers each event before capture returns, so an event too many is already
    // there and fails the comparison below.
    ASSERT_TRUE(server.wait_for(c.events.size(), std::chrono::seconds(5)));
    EXPECT_EQ(event_names(server), c.events) << (c.version ? c.version : "") << (c.marker ? c.marker : "");
    // A marker that cannot be parsed is removed like a good one, and the version file ends at the
    // running version in each row.
    EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-crash.json"));
    EXPECT_EQ(read_file(folder / "telemetry-version.txt"), "1.5.0");
  }
}

TEST(StartupReports, SharingOffDeletesTheMarkerAndSendsNothing) {
  fakes::TempFolder folder;
  fakes::CaptureServer server;
  ManualClock clock;
  folder.write("telemetry-crash.json", R"({"version":"1.4.0","location":"x:1"})");
  folder.write("telemetry-version.txt", "1.4.0");
  auto t = service(folder, server, clock, false);
  tm::startup_reports(*t);
  EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-crash.json"));
  // The old version stays in place, unlike in a start with sharing on.
  EXPECT_EQ(read_file(folder / "telemetry-version.txt"), "1.4.0");
  // Absence can only be shown by waiting, so this line spends the full 200 ms when the test
  // passes.
  EXPECT_FALSE(server.wait_for(1, std::chrono::milliseconds(200)));
}

}  // namespace
