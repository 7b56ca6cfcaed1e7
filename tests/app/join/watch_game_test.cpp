/*
 * Tests the watch that waits for a started game to end, looks for a client still running, and then
 * stops the presence, captures an exit event and tells the pages. The processes waited on are
 * real, but the running check answers from a script and the clock moves only when the watch
 * sleeps, so long plays take no real time. The last tests cover handing the watch to a thread:
 * what it keeps alive, and what happens when no thread can be had.
 */
#include "app/join/launch/watch_game.hpp"

#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "app/presence/state.hpp"

namespace app::join::launch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using records::PlayTime;

// Answers the running check from a script: true running, false not
// running, none unreadable. Past the script's end it answers not running.
class ScriptedList final : public host::ProcessList {
 public:
  explicit ScriptedList(std::vector<std::optional<bool>> answers) : answers_(std::move(answers)) {}
  // Each call uses up one answer and counts itself, even past the script's end, so asked is the
  // number of checks made. The bash entry is there in both lists to show that another program does
  // not count as a client.
  records::Result<std::vector<std::string>, host::ProcessListError> program_names() override {
    const auto answer = asked < answers_.size() ? answers_[asked] : std::optional<bool>(false);
    ++asked;
    if (!answer) return records::Err{host::ProcessListError::Unreadable};
    return *answer ? std::vector<std::string>{"bash", "openmohaa"} : std::vector<std::string>{"bash"};
  }
  std::size_t asked = 0;

 private:
  std::vector<std::optional<bool>> answers_;
};

// A child that ends at once, started for real: the watch waits on it.
std::unique_ptr<host::ChildProcess> ended_child() {
  host::SystemLauncher launcher(std::nullopt);
  auto child = launcher.start({"/bin/true", {}, std::nullopt});
  // EXPECT records a failed start but does not leave the function, hence the null return for that
  // case.
  EXPECT_TRUE(child);
  return child ? std::move(*child) : nullptr;
}

const Clock::time_point start{1000s};

// Feeds a watch its time and records what it does. The callbacks hold a plain pointer to this
// object, so it must neither move nor end before a watch it gave out; the process list and the
// profile are shared instead.
struct Watched {
  Watched(std::shared_ptr<ScriptedList> answers, Clock::time_point at) : list(std::move(answers)), now(at) {}

  std::shared_ptr<ScriptedList> list;
  Clock::time_point now;
  std::vector<std::chrono::seconds> sleeps;
  std::vector<std::uint64_t> stopped;
  std::vector<records::TelemetryEvent> events;
  std::vector<std::string> told;

  WatchServices services() {
    WatchServices s;
    s.processes = list;
    s.profile = std::make_shared<const host::HostProfile>(host::linux_profile({"x86_64", {}, std::nullopt}));
    s.clock = [this] { return now; };
    // Moves the clock by exactly the span asked for, so two sleeps of 15 s make 30 s of play at
    // once.
    s.sleep = [this](std::chrono::seconds span) {
      sleeps.push_back(span);
      now += span;
    };
    s.stop_playing = [this](std::uint64_t id) { stopped.push_back(id); };
    s.capture = [this](records::TelemetryEvent e) { events.push_back(std::move(e)); };
    s.exited = [this](std::string json) { told.push_back(std::move(json)); };
    return s;
  }
  // The launch time is always start, while the clock begins at the constructor's time: their
  // difference is the play time at the first check.
  GameWatch watch(std::optional<std::uint64_t> play_id = 7) {
    return {ended_child(), play_id, start, records::TargetGame::Spearhead, records::EngineChoice::Openmohaa,
            services()};
  }
  // None unless there is exactly one event and it is an exit of the game and engine that watch()
  // sets. A missing, repeated or wrong event thus fails the comparison with a play time.
  std::optional<PlayTime> played() const {
    if (events.size() != 1) return std::nullopt;
    const auto* exited = std::get_if<records::telemetry_event::GameExited>(&events[0]);
    if (!exited || exited->game != records::TargetGame::Spearhead || exited->engine != records::EngineChoice::Openmohaa)
      return std::nullopt;
    return exited->played;
  }
};

TEST(WatchGame, PlayTimeIsMeasuredFromTheLaunchToTheCheckThatFoundNoClient) {
  // Both edges of the middle range: 60 s and 600 s belong to it, while 1 ms less than the first or
  // 1 ms more than the second does not.
  const struct {
    Clock::duration exit_after;
    PlayTime played;
  } cases[] = {
      {59'999ms, PlayTime::UnderAMinute},
      {60s, PlayTime::UpToTenMinutes},
      {600s, PlayTime::UpToTenMinutes},
      {600'001ms, PlayTime::OverTenMinutes},
  };
  for (const auto& c : cases) {
    Watched run{std::make_shared<ScriptedList>(std::vector<std::optional<bool>>{false}), start + c.exit_after};
    watch_game(run.watch());
    EXPECT_EQ(run.played(), c.played);
    EXPECT_TRUE(run.sleeps.empty());
    EXPECT_EQ(run.stopped, std::vector<std::uint64_t>{7});
  }
}

// The pages hear the end of play with the play time in whole seconds, so a
// game that ended within seconds of its start (a program Wine could not
// run) can be told apart from a short round.
TEST(WatchGame, ThePagesHearTheEndOfPlayWithItsSeconds) {
  Watched quick{std::make_shared<ScriptedList>(std::vector<std::optional<bool>>{false}), start + 1'400ms};
  watch_game(quick.watch());
  EXPECT_EQ(quick.told, std::vector<std::string>{
                            R"({"game":"spearhead","engine":"openmohaa","played":"under_a_minute","seconds":1})"});

  // Two running answers mean two sleeps of 15 s, so the third check comes at 50 + 2 × 15 = 80 s.
  Watched played{std::make_shared<ScriptedList>(std::vector<std::optional<bool>>{true, true, false}), start + 50s};
  watch_game(played.watch());
  EXPECT_EQ(played.told, std::vector<std::string>{
                             R"({"game":"spearhead","engine":"openmohaa","played":"up_to_ten_minutes","seconds":80})"});

  Watched failed{std::make_shared<ScriptedList>(std::vector<std::optional<bool>>{false}), start};
  GameWatch watch{std::make_unique<host::ChildProcess>(::getpid()),
                  3,
                  start,
                  records::TargetGame::Spearhead,
                  records::EngineChoice::Openmohaa,
                  failed.services()};
  watch_game(std::move(watch));
  EXPECT_TRUE(failed.told.empty()) << "a failed wait tells nothing";
}

TEST(WatchGame, FollowsAClientThatOutlivesTheStartedProcess) {
  using A = std::vector<std::optional<bool>>;
  const auto r = std::optional<bool>(true);
  const auto u = std::optional<bool>();
  const auto n = std::optional<bool>(false);
  // The first check comes at once and each later one after 15 s, so there is one sleep fewer than
  // checks: 40 running answers give 41 checks and 40 × 15 = 600 s. When unknown answers end the
  // watch, play counts only to the last sighting. In the third case that is the first check, so
  // the end is 0 s although four sleeps passed.
  const struct {
    const char* name;
    A answers;
    std::size_t checks;
    Clock::duration end;  // after the process exit, at 50 s
  } cases[] = {
      // Ten more minutes of a client: the end is the check that saw none.
      {"client keeps running", A(40, r), 41, 600s},
      {"three unknown answers are tolerated", A{r, u, u, u, r, n}, 6, 75s},
      {"the fourth unknown answer ends the watch", A{r, u, u, u, u, r}, 5, 0s},
      {"an unknown first answer ends the watch at once", A{u, r}, 1, 0s},
  };
  for (const auto& c : cases) {
    auto list = std::make_shared<ScriptedList>(c.answers);
    Watched run{list, start + 50s};
    watch_game(run.watch());
    EXPECT_EQ(list->asked, c.checks) << c.name;
    EXPECT_EQ(run.sleeps.size(), c.checks - 1) << c.name;
    for (auto span : run.sleeps) EXPECT_EQ(span, 15s) << c.name;
    // play_time takes a count of nanoseconds. In the first case 50 s + 600 s = 650 s, which is
    // over ten minutes.
    const auto played = std::chrono::duration_cast<std::chrono::nanoseconds>(50s + c.end).count();
    EXPECT_EQ(run.played(), records::play_time(played)) << c.name;
    EXPECT_EQ(run.stopped.size(), 1U) << c.name;
  }
}

TEST(WatchGame, AFailedWaitChangesNothing) {
  Watched run{std::make_shared<ScriptedList>(std::vector<std::optional<bool>>{false}), start};
  // This process is no child of itself: the wait fails.
  GameWatch watch{std::make_unique<host::ChildProcess>(::getpid()),
                  3,
                  start,
                  records::TargetGame::Spearhead,
                  records::EngineChoice::Openmohaa,
                  run.services()};
  watch_game(std::move(watch));
  // The process list is not even asked: unless the child is known to have ended, neither the
  // presence nor the play time is touched.
  EXPECT_EQ(run.list->asked, 0U);
  EXPECT_TRUE(run.stopped.empty());
  EXPECT_TRUE(run.events.empty());
}

TEST(WatchGame, AnOlderWatchDoesNotClearANewerPlay) {
  auto presence = std::make_shared<presence::Presence>();
  const auto playing = [](const char* host) {
    return presence::Playing{host, std::chrono::system_clock::now(), records::TargetGame::AlliedAssault};
  };
  const auto first = presence->start_playing(playing("one"));
  const auto second = presence->start_playing(playing("two"));
  ASSERT_TRUE(first && second);

  // The older play ends first, while the newer one is showing, and must leave it in place. Only
  // the end of the second play, by its own id, clears the presence.
  for (auto [id, still_playing] : {std::pair{*first, true}, std::pair{*second, false}}) {
    Watched run{std::make_shared<ScriptedList>(std::vector<std::optional<bool>>{false}), start};
    auto watch = run.watch(id);
    watch.services.stop_playing = [presence](std::uint64_t play) { presence->stop_playing(play); };
    watch_game(std::move(watch));
    EXPECT_EQ(presence->view().playing, still_playing);
  }
}

TEST(WatchGame, KeepsWhatItUsesUntilItEnds) {
  Watched run{std::make_shared<ScriptedList>(std::vector<std::optional<bool>>{false}), start};
  std::function<void()> thread;
  auto watch = run.watch();
  auto token = std::make_shared<int>(1);
  watch.services.keep_alive = token;
  const std::weak_ptr<void> kept = token;
  const std::weak_ptr<host::ProcessList> list = run.list;
  // From here on only the watch owns the token and the process list, so a weak pointer that
  // expires before the work runs would show that they were let go too early.
  token.reset();
  run.list.reset();
  // The work is only stored, and true reports that a thread took it, so the test can look at what
  // is held before anything runs.
  start_watch(std::move(watch),
              [&thread](std::function<void()> work) {
                thread = std::move(work);
                return true;
              },
              {});
  EXPECT_FALSE(kept.expired());
  EXPECT_FALSE(list.expired());
  // The variable still holds the function after this call, so the token can expire only if the
  // work itself lets go of the watch when it ends.
  thread();
  EXPECT_TRUE(kept.expired());
  EXPECT_EQ(run.events.size(), 1U);
}

TEST(WatchGame, WithoutAThreadThePresenceStopsAndTheChildIsReaped) {
  Watched run{std::make_shared<ScriptedList>(std::vector<std::optional<bool>>{}), start};
  std::unique_ptr<host::ChildProcess> reaped;
  // With false for the thread, play 9 must be stopped at once and the child given to the second
  // callback. No exit event is captured, as nobody saw the game end.
  start_watch(
      run.watch(9), [](std::function<void()>) { return false; },
      [&reaped](std::unique_ptr<host::ChildProcess> child) { reaped = std::move(child); });
  EXPECT_EQ(run.stopped, std::vector<std::uint64_t>{9});
  ASSERT_TRUE(reaped);
  // The child arrives still to be waited for; waiting here collects it, so no zombie is left.
  EXPECT_TRUE(reaped->wait());
  EXPECT_TRUE(run.events.empty());
}

TEST(WatchGame, TheDetachedThreadRunsTheWork) {
  std::promise<void> ran;
  auto done = ran.get_future();
  ASSERT_TRUE(start_detached_thread([&ran] { ran.set_value(); }));
  // The wait is bounded, so work that never runs fails the test after 60 s instead of hanging it.
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
}

}  // namespace
}  // namespace app::join::launch
