// The telemetry service against a loopback capture server: request bodies,
// sessions, delivery failures, the consent file and the gates.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/logs/filter.hpp"
#include "app/logs/sink.hpp"
#include "app/telemetry/commands.hpp"
#include "records/json/json.hpp"
#include "tests/app/servers/log_capture.hpp"
#include "tests/app/telemetry/fixture.hpp"

namespace {

using namespace telemetry_tests;
namespace json = records::json;
namespace ev = records::telemetry_event;
namespace tm = app::telemetry;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// text comparison in the calling test instead of an exception.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parse result is dereferenced unchecked, so this is only for requests whose body must be
// valid JSON. Callers likewise dereference find() for fields every event carries; for optional
// ones they test the pointer first.
json::Value body_of(const fakes::CaptureServer::Request& r) { return *json::parse(r.body); }

TEST(TelemetryCapture, PostsOneGoldenBodyPerEvent) {
  fakes::TempFolder folder;
  fakes::CaptureServer server;
  ManualClock clock;
  auto t = service(folder, server, clock);
  // Read before the first capture. The manual clock stands still during this test, so the session
  // cannot roll over and the same id belongs in the expected body below.
  const std::string session = t->session().id.text();
  tm::capture(*t,
              ev::JoinClicked{records::TargetGame::Spearhead, records::EngineChoice::Openmohaa, false, std::nullopt});
  tm::capture(*t, ev::AppStarted{});
  // An assertion that stops the test, because requests[0] and requests[1] are indexed below
  // without another size check.
  ASSERT_TRUE(server.wait_for(2, std::chrono::seconds(5)));
  const auto requests = server.requests();
  EXPECT_EQ(requests[0].path, "/i/v0/e/");
  // The session id and the event id are version 7 UUIDs of the clock's
  // instant (0x018e0d70efb4 ms) with the counting random bytes elsewhere.
  EXPECT_EQ(session.substr(0, 14), "018e0d70-efb4-");
  // The event id is made inside capture, so the test can only learn it from the request. Its first
  // 15 characters are checked here, 12 hex digits of time, two dashes and the version digit 7,
  // before the whole id is spliced into the expected body.
  const std::string event_id = body_of(requests[0]).find("uuid")->as_string();
  EXPECT_EQ(event_id.substr(0, 15), "018e0d70-efb4-7");
  // The comparison is on raw text, so it also fixes key order and spacing: keys are sorted by byte
  // at both levels, which puts the "$" names ahead of the letters. The event's empty optional
  // leaves no key behind, while accept_incomplete is written even though it is false.
  EXPECT_EQ(requests[0].body,
            R"({"api_key":"phc_testkey","distinct_id":"0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f","event":"join_clicked",)"
            R"("properties":{"$geoip_disable":true,"$lib":"quillmar","$lib_version":"1.5.0",)"
            R"("$process_person_profile":false,"$session_id":")" +
                session +
                R"(","accept_incomplete":false,"app_version":"1.5.0","engine":"openmohaa","game":"spearhead",)"
                R"("os":"linux"},"timestamp":"2024-03-05T07:08:09.012Z","uuid":")" +
                event_id + R"("})");
  EXPECT_EQ(body_of(requests[1]).find("event")->as_string(), "app_started");
  // Both events share the clock's instant, so it is the random part that keeps their ids apart.
  EXPECT_NE(body_of(requests[1]).find("uuid")->as_string(), event_id);
}

TEST(TelemetryCapture, TimestampsAndUuidVersions) {
  using namespace std::chrono;
  EXPECT_EQ(tm::timestamp_text(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  // An instant before 1970 is held at the epoch rather than printed with a negative or wrapped
  // date.
  EXPECT_EQ(tm::timestamp_text(system_clock::time_point{} - hours(5)), "1970-01-01T00:00:00.000Z");
  // Microseconds are cut off, not rounded. Rounding 999 ms and 999 us up would carry through the
  // seconds, minutes and hours and turn this leap day into 1 March.
  EXPECT_EQ(tm::timestamp_text(sys_days{year{2000} / 2 / 29} + 23h + 59min + 59s + 999ms + 999us),
            "2000-02-29T23:59:59.999Z");
  auto random = counting_random();
  auto v4 = tm::uuid_v4(random);
  EXPECT_EQ(v4.version(), 4);
  // The top two bits of byte 8 are the UUID variant and must be binary 10. The mask 0xC0 keeps
  // just those two, whatever random bits fill the other six.
  EXPECT_EQ(v4.bytes[8] & 0xC0, 0x80);
  auto v7 = tm::uuid_v7(system_clock::time_point{} - hours(1), random);
  EXPECT_EQ(v7.version(), 7);
  // A version 7 id starts with 48 bits of milliseconds, which are 12 hex digits or 13 characters
  // with the dash. An instant before the epoch gives zeros there instead of wrapping to a huge
  // time.
  EXPECT_EQ(v7.text().substr(0, 13), "00000000-0000");
}

// Follows one session through the idle limit, a clock set back and the age limit. Renewal happens
// inside capture, so each step moves the clock, captures an event and then looks at the session's
// id.
TEST(TelemetryCapture, SessionsRollOverAfterIdleAndAge) {
  fakes::TempFolder folder;
  fakes::CaptureServer server;
  ManualClock clock;
  auto t = service(folder, server, clock);
  const auto first = t->session().id;
  // One millisecond short of the limit. Idle time is counted in whole seconds, so 1799.999 s
  // counts as 1799 and the session stays.
  clock.advance(1799s + 999ms);
  tm::capture(*t, ev::AppStarted{});
  EXPECT_EQ(t->session().id, first);  // 1799 whole seconds idle
  // Idle time runs from the event just captured, not from the session's start, so a full 1800 s
  // has to pass again before this capture renews the id.
  clock.advance(1800s);
  tm::capture(*t, ev::AppStarted{});
  const auto second = t->session().id;
  EXPECT_NE(second, first);  // 1800 s idle
  // Clock set back: same session, which takes the new instant.
  clock.advance(-1h);
  tm::capture(*t, ev::AppStarted{});
  EXPECT_EQ(t->session().id, second);
  EXPECT_EQ(t->session().last_event_at, *clock.now);
  // Events every 20 minutes: renewed at 24 h of age.
  const auto started = t->session().started_at;
  std::optional<records::Uuid> after;
  // The clock now stands an hour before the instant at which this session began. A hundred steps
  // of 20 minutes make 33 h 20 min, enough to pass 24 h of age even with that extra hour, and the
  // bound ends the loop if no renewal ever comes.
  for (int i = 0; i < 100 && !after; ++i) {
    clock.advance(20min);
    tm::capture(*t, ev::AppStarted{});
    if (t->session().id != second) after = t->session().id;
  }
  ASSERT_TRUE(after);
  EXPECT_GE(*clock.now - started, 24h);
  // Steps of 20 minutes stay under the idle limit of 30, so age alone can cause this renewal. It
  // falls on the first event at or past 24 h, hence less than one step late.
  EXPECT_LT(*clock.now - started, 24h + 20min);
  EXPECT_TRUE(server.wait_for(3, std::chrono::seconds(5)));
}

TEST(TelemetryCapture, NothingWhileSharingOffOrWithoutClient) {
  fakes::TempFolder folder;
  fakes::CaptureServer server;
  ManualClock clock;
  auto off = service(folder, server, clock, false);
  // A copy, to compare with after the capture. Two hours would be enough to renew the session if
  // sharing were on, so an unchanged id and last_event_at show that capture stops before it
  // touches the session.
  const auto session = off->session();
  clock.advance(2h);
  tm::capture(*off, ev::AppStarted{});
  EXPECT_EQ(off->session().id, session.id);
  EXPECT_EQ(off->session().last_event_at, session.last_event_at);
  // A key made of blanks counts as no key, so there is no client and the service is unavailable.
  // The status still reports the choice itself as shared: {available false, shared true}.
  tm::Telemetry no_client(folder.path(), "1.5.0", tm::capture_client(server.base_address(), " \t "), fixed_id(), true);
  EXPECT_FALSE(no_client.available());
  EXPECT_EQ(no_client.status(), (records::TelemetryStatus{false, true}));
  tm::capture(no_client, ev::AppStarted{});
  // Covers both services above, since they were given the same server. Absence can only be shown
  // by waiting a while, so this spends its full 200 ms whenever the test passes.
  EXPECT_FALSE(server.wait_for(1, std::chrono::milliseconds(200)));
}

// One DEBUG line per undelivered event, and a single connection each.
TEST(TelemetryDelivery, FailuresLogOnceAndAreNotRetried) {
  fakes::TempFolder logs;
  // The sink belongs to the whole process and outlives a test, so this test can read its own log
  // file only if it is the first to install one.
  if (app::logs::sink_installed()) GTEST_SKIP() << "another test installed the log sink in this process";
  const int fd = ::open((logs / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_TRUE(app::logs::install_file_sink(*app::logs::LogFilter::parse("debug"), fd));
  const std::chrono::milliseconds limit(3000);
  for (int status : {404, 500}) {
    fakes::CaptureServer server(status);
    tm::deliver({server.base_address() + "/i/v0/e/", "{}"}, limit);
    // A retry would open a second connection, so a count of one shows that an error status ends
    // the delivery.
    EXPECT_EQ(server.connections(), 1u);
  }
  int closed_port = 0;
  {
    // Started only to obtain a port number. Leaving the scope destroys the server, so the delivery
    // below meets a port that has just lost its listener and fails without any HTTP status.
    fakes::CaptureServer gone;
    closed_port = gone.port();
  }
  tm::deliver({"http://127.0.0.1:" + std::to_string(closed_port) + "/i/v0/e/", "{}"}, limit);
  fakes::CaptureServer fine(200);
  tm::deliver({fine.base_address() + "/i/v0/e/", "{}"}, limit);
  const std::string text = read_file(logs / "log");
  std::size_t count = 0;
  for (auto at = text.find("telemetry event was not delivered"); at != std::string::npos;
       at = text.find("telemetry event was not delivered", at + 1)) {
    ++count;
  }
  // Three of the four deliveries fail: 404, 500 and the closed port. The one answered with 200
  // must add no line.
  EXPECT_EQ(count, 3u) << text;
  EXPECT_NE(text.find("404"), std::string::npos);
  EXPECT_NE(text.find("500"), std::string::npos);
  EXPECT_EQ(text.find("phc_"), std::string::npos);
}

TEST(TelemetryDelivery, CaptureReturnsAtOnceAgainstAStalledService) {
  fakes::TempFolder folder;
  // Status 0 makes a server that takes the request but does not answer, so the delivery ends by
  // its own time-out.
  fakes::CaptureServer stalled(0);
  tm::Environment env;
  // Longer than the 1000 ms allowed to capture below. If capture waited for the delivery it would
  // take at least 1500 ms and miss that bound.
  env.timeout = std::chrono::milliseconds(1500);
  // The delivery runs on a thread of its own, as in the program; the test
  // joins it once its time-out has ended it, so that no transfer is still
  // going when the process exits.
  std::vector<std::thread> deliveries;
  // Holds the vector by reference, so the vector is declared before the service that keeps this
  // function and is destroyed after it.
  env.spawn = [&deliveries](std::function<void()> work) { deliveries.emplace_back(std::move(work)); };
  tm::Telemetry t(folder.path(), "1.5.0", tm::capture_client(stalled.base_address(), "phc_k"), fixed_id(), true, env);
  const auto before = std::chrono::steady_clock::now();
  tm::capture(t, ev::AppStarted{});
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
  EXPECT_TRUE(stalled.wait_for(1, std::chrono::seconds(5)));
  // Destroying a thread that is still joinable terminates the process. The checks above are
  // therefore EXPECT, which carries on after a failure, and not ASSERT, which would return before
  // this loop.
  for (auto& delivery : deliveries) delivery.join();
}

// ---------------------------------------------------------------- consent file

TEST(TelemetryChoice, LoadingTable) {
  ManualClock clock;
  auto random = counting_random();
  const auto client = tm::capture_client("https://example.invalid", "phc_k");
  {  // first start with a key: a new id, written pretty, sharing on
    fakes::TempFolder folder;
    // The folder "sub" does not exist yet, so load_choice has to create it before it can write the
    // new file.
    auto id = tm::load_choice(folder.path() / "sub", client, random);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->version(), 4);
    EXPECT_EQ(read_file(folder / "sub/telemetry.json"),
              "{\n  \"shared\": true,\n  \"installation_id\": \"" + id->text() + "\"\n}");
  }
  {  // first start without a key: nothing written
    fakes::TempFolder folder;
    EXPECT_FALSE(tm::load_choice(folder.path(), std::nullopt, random));
    EXPECT_FALSE(std::filesystem::exists(folder / "telemetry.json"));
  }
  struct Case {
    const char* text;
    bool on;
  };
  // An id comes back only when the file says shared and also names an installation id. Text that
  // does not parse, or a choice without an id, counts as off; no new id is made up for it as on a
  // first start.
  const Case cases[] = {
      {"not json at all", false},
      {R"({"shared": true})", false},
      {R"({"shared": false, "installation_id": "0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f"})", false},
      {R"({"shared": true, "installation_id": "0b9e4f1c-5d2a-4e3b-9c8d-7a6b5c4d3e2f"})", true},
  };
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    folder.write("telemetry.json", c.text);
    EXPECT_EQ(tm::load_choice(folder.path(), client, random).has_value(), c.on) << c.text;
    // Compares the exact text, so even a damaged file must be left as it was found and not
    // replaced with a tidy one.
    EXPECT_EQ(read_file(folder / "telemetry.json"), c.text);  // never rewritten at start
  }
}

// Walks one service through on, off, off and on again. The steps build on each other: the request
// count at the end also proves that none of the earlier steps sent anything.
TEST(TelemetryChoice, SwitchingOffAndOn) {
  fakes::TempFolder folder;
  fakes::CaptureServer server;
  ManualClock clock;
  auto t = service(folder, server, clock);
  // On while on: same id, file rewritten, nothing captured.
  auto same = tm::set_telemetry_shared(*t, true);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, (records::TelemetryStatus{true, true}));
  EXPECT_EQ(t->installation_id(), fixed_id());
  EXPECT_EQ(read_file(folder / "telemetry.json"), records::stored_choice_text(fixed_id()));
  // Off: {"shared": false}, the other two files removed, nothing sent.
  folder.write("telemetry-crash.json", "{}");
  folder.write("telemetry-version.txt", "1.4.0");
  auto off = tm::set_telemetry_shared(*t, false);
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, (records::TelemetryStatus{true, false}));
  EXPECT_EQ(read_file(folder / "telemetry.json"), "{\n  \"shared\": false\n}");
  EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-crash.json"));
  EXPECT_FALSE(std::filesystem::exists(folder / "telemetry-version.txt"));
  EXPECT_FALSE(t->sharing->load());
  EXPECT_TRUE(tm::set_telemetry_shared(*t, false));  // off while off: no complaint
  // Must be dropped for good, not held back until sharing returns. Its failure would show later as
  // a second request.
  tm::capture(*t, ev::AppStarted{});
  // On again: a new id and one "app_started".
  auto on = tm::set_telemetry_shared(*t, true);
  ASSERT_TRUE(on);
  ASSERT_TRUE(t->installation_id());
  EXPECT_NE(*t->installation_id(), fixed_id());
  ASSERT_TRUE(server.wait_for(1, std::chrono::seconds(5)));
  const auto requests = server.requests();
  // Exactly one request: none from rewriting the choice while on, none from the capture while off,
  // one from switching on again.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(body_of(requests[0]).find("event")->as_string(), "app_started");
  // The event carries the new id, so the id has to be in place before switching on captures
  // "app_started".
  EXPECT_EQ(body_of(requests[0]).find("distinct_id")->as_string(), t->installation_id()->text());
  // The file is replaced in one step: no temporary file stays behind.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename(), "telemetry.json");
  }
}

TEST(TelemetryChoice, AFailedSaveChangesNothing) {
  // A file where the folder should be fails even for root.
  fakes::TempFolder folder;
  fakes::CaptureServer server;
  ManualClock clock;
  folder.write("blocker", "a file, not a folder");
  tm::Environment env;
  // Runs the work on the calling thread, so a delivery would be finished before
  // set_telemetry_shared returns.
  env.spawn = [](std::function<void()> w) { w(); };
  tm::Telemetry t(folder / "blocker", "1.5.0", tm::capture_client(server.base_address(), "phc_k"), fixed_id(), true,
                  env);
  auto refused = tm::set_telemetry_shared(t, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not save the telemetry choice at " + (folder / "blocker/telemetry.json").string() +
                                 ": Not a directory");
  // The service in memory must agree with what is on disk. Since the save failed, sharing stays on
  // here and in the flag checked next.
  EXPECT_EQ(t.status(), (records::TelemetryStatus{true, true}));
  EXPECT_TRUE(t.sharing->load());
}

// The refusal says why: the system's reason (above), or what stands in the
// file's place.
TEST(TelemetryChoice, AFailedSaveSaysWhy) {
  struct Case {
    const char* name;
    // Puts something other than a regular file at the path of the choice file. An ASSERT inside
    // such a function returns from that function alone, not from the test.
    std::function<void(const std::filesystem::path& file)> block;
    std::string why;
  };
  const Case cases[] = {
      {"a pipe", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "not a regular file"},
      {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempFolder folder;
    const std::filesystem::path storage = folder.folder("config");
    c.block(storage / "telemetry.json");
    tm::Environment env;
    env.spawn = [](std::function<void()> w) { w(); };
    // Built without a client: the choice is still saved, or refused with a reason, when nothing
    // could be sent.
    tm::Telemetry t(storage, "1.5.0", std::nullopt, fixed_id(), true, env);
    auto refused = tm::set_telemetry_shared(t, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "could not save the telemetry choice at " + (storage / "telemetry.json").string() + ": " + c.why);
  }
}

TEST(TelemetryChoice, FailuresAreLoggedWithTheSystemsReason) {
  servers_tests::LogCapture log;
  fakes::TempFolder folder;
  fakes::CaptureServer server;
  folder.write("blocker", "a file, not a folder");
  tm::Telemetry t(folder / "blocker", "1.5.0", tm::capture_client(server.base_address(), "phc_k"), fixed_id(), true);
  EXPECT_FALSE(tm::set_telemetry_shared(t, false));
  // A choice file that is not a regular file is not read, and says why.
  ASSERT_EQ(::mkfifo((folder / "telemetry.json").c_str(), 0600), 0);
  // A client and a random source are both given, so the missing id is due to the pipe alone and
  // not to a start without a key.
  EXPECT_FALSE(tm::load_choice(folder.path(), tm::capture_client("http://127.0.0.1:9", "phc_k"), counting_random()));
  const std::string lines = log.lines();
  EXPECT_NE(lines.find("could not save the telemetry choice"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Not a directory"), std::string::npos) << lines;
  EXPECT_NE(lines.find("could not read the telemetry choice"), std::string::npos) << lines;
  EXPECT_NE(lines.find("telemetry.json is not a regular file"), std::string::npos) << lines;
}

TEST(TelemetryGates, OncePerRunAndNotUsedUpWhileOff) {
  fakes::TempFolder folder;
  fakes::CaptureServer server;
  ManualClock clock;
  auto t = service(folder, server, clock, false);
  using records::ui_event::SectionOpened;
  using records::ui_event::ServerSelected;
  // If this dropped event used up the gate, the "server_selected:false" expected below would never
  // be sent.
  tm::track_event(*t, records::UiEvent{ServerSelected{true}});  // off: dropped, gate kept
  ASSERT_TRUE(tm::set_telemetry_shared(*t, true));              // app_started
  tm::track_event(*t, records::UiEvent{ServerSelected{false}});
  // The gate is for the kind of event and ignores its value, so ready=true is dropped after
  // ready=false has gone out.
  tm::track_event(*t, records::UiEvent{ServerSelected{true}});
  // Sections each have a gate of their own: Admin passes once out of two, and Content still passes
  // after it.
  tm::track_event(*t, records::UiEvent{SectionOpened{records::Section::Admin}});
  tm::track_event(*t, records::UiEvent{SectionOpened{records::Section::Admin}});
  tm::track_event(*t, records::UiEvent{SectionOpened{records::Section::Content}});
  tm::track_event(*t, records::UiEvent{records::ui_event::AlertWatchRemoved{}});
  // The names collected below do not include the game, so the test fixes only how many events
  // these four reports give together, which is three.
  tm::report_game_installs(*t, {records::TargetGame::AlliedAssault});
  tm::report_game_installs(*t, {records::TargetGame::AlliedAssault});
  tm::report_game_installs(*t, {records::TargetGame::AlliedAssault, records::TargetGame::Spearhead});
  tm::report_game_installs(*t, {records::TargetGame::AlliedAssault});
  // Eight is the sum of 1 app_started, 1 server_selected, 2 section_opened, 1 alert_watch_removed
  // and 3 game_install_detected.
  ASSERT_TRUE(server.wait_for(8, std::chrono::seconds(5)));
  std::vector<std::string> names;
  for (const auto& r : server.requests()) {
    auto body = body_of(r);
    std::string name = body.find("event")->as_string();
    // The suffix tells apart events that share a name. Events without the property get a null
    // pointer here and keep their bare name.
    if (const auto* section = body.find("properties")->find("section")) name += ":" + section->as_string();
    if (const auto* ready = body.find("properties")->find("ready")) name += ready->as_bool() ? ":true" : ":false";
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"app_started", "server_selected:false", "section_opened:admin",
                                             "section_opened:content", "alert_watch_removed", "game_install_detected",
                                             "game_install_detected", "game_install_detected"}));
}

}  // namespace
