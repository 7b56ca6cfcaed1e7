// The alert pop-up: card limits, the placement, the chime over a burst, the
// card queue before the page listens, the window's own making, and the
// page's actions.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/popup/popup.hpp"
#include "records/json/json.hpp"
#include "tests/app/popup/popup_fixture.hpp"

namespace app::popup_test {
namespace {

using app::popup::PixelRect;

// Tests the alert pop-up from its card limits and placement arithmetic up to the commands that
// pages call. A card shown from the main window waits in a queue until the pop-up's page says it
// is ready; later cards go to that page as events. The page fits the window to its height, which
// shows or hides it, and sends actions back to the main window. Queue, chime and window carry over
// between the calls of a test, so the order of commands matters. The last test makes two threads
// race to create the window.
records::Card card(std::string id = "ev-1") {
  records::Card c;
  c.event_id = std::move(id);
  c.game = "allied_assault";
  c.address = "10.0.0.1:12203";
  c.hostname = "Omaha";
  c.count = 2;
  return c;
}

TEST(PopupCards, LimitsAreCountedInBytes) {
  const std::string e_acute = "\xc3\xa9";
  struct Case {
    const char* name;
    std::function<void(records::Card&)> change;
    bool accepted;
  };
  // An id of 63 letters and a two-byte character makes 65 bytes and is over the limit of 64; a
  // host name of 128 such characters makes 256 and just fits.
  const std::vector<Case> cases = {
      {"id of 64", [](records::Card& c) { c.event_id = std::string(64, 'a'); }, true},
      {"id of 65", [](records::Card& c) { c.event_id = std::string(65, 'a'); }, false},
      {"id of 63 bytes and a two-byte character",
       [&](records::Card& c) { c.event_id = std::string(63, 'a') + e_acute; }, false},
      {"empty id", [](records::Card& c) { c.event_id.clear(); }, false},
      {"game of 32", [](records::Card& c) { c.game = std::string(32, 'g'); }, true},
      {"game of 33", [](records::Card& c) { c.game = std::string(33, 'g'); }, false},
      {"address of 65", [](records::Card& c) { c.address = std::string(65, '1'); }, false},
      {"host of 256 bytes in characters",
       [&](records::Card& c) {
         c.hostname.clear();
         for (int i = 0; i < 128; ++i) c.hostname += e_acute;
       },
       true},
      {"host of 257", [](records::Card& c) { c.hostname = std::string(257, 'h'); }, false},
      {"count 0", [](records::Card& c) { c.count = 0; }, false},
      {"title of 257", [](records::Card& c) { c.title = std::string(257, 't'); }, false},
      {"detail of 256", [](records::Card& c) { c.detail = std::string(256, 'd'); }, true},
      {"no title, no detail",
       [](records::Card& c) {
         c.title.reset();
         c.detail.reset();
       },
       true},
  };
  for (const auto& c : cases) {
    // Starts from a fresh acceptable card, so a refusal can come only from the change made here.
    records::Card changed = card();
    c.change(changed);
    EXPECT_EQ(app::popup::card_acceptable(changed), c.accepted) << c.name;
  }
}

TEST(PopupPlacement, BottomRightOfTheWorkAreaInPhysicalPixels) {
  struct Case {
    PixelRect area;
    double scale;
    double height;
    PixelRect expected;
  };
  // Width 360, height at most 720 and a margin of 16 are multiplied by the scale. At 1.5 and
  // height 200 that gives 540, 300 and 24: left is 1920 - 540 - 24 = 1356, top is 1040 - 300 - 24
  // = 716. The third area starts at 1920, 24, and that origin is added. In the last case the right
  // edge stops at the largest signed 32-bit value before 360 + 16 is taken off.
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1040}, 1.5, 200, {1356, 716, 540, 300}},
      {{0, 0, 1920, 1040}, 1.0, 900, {1544, 304, 360, 720}},
      {{1920, 24, 2560, 1416}, 2.0, 120, {3728, 1168, 720, 240}},
      {{0, 0, 1920, 1040}, 1.0, 1e300, {1544, 304, 360, 720}},
      {{0, 0, 4'000'000'000, 1040}, 1.0, 100, {2'147'483'647 - 376, 924, 360, 100}},
  };
  for (const auto& c : cases) {
    const PixelRect got = app::popup::place_popup(c.area, c.scale, c.height);
    EXPECT_EQ(got.left, c.expected.left) << c.scale << " " << c.height;
    EXPECT_EQ(got.top, c.expected.top) << c.scale << " " << c.height;
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
}

// The id goes into the JSON unescaped, so it must hold no quotes or backslashes. Title and detail
// are left out, which the program reads as null.
std::string show(const char* id, bool sound) {
  return std::string(R"({"card":{"eventId":")") + id +
         R"(","game":"allied_assault","address":"10.0.0.1:12203","hostname":"Omaha","count":2},"sound":)" +
         (sound ? "true}" : "false}");
}

using PopupCommands = CommandFixture;

TEST_F(PopupCommands, CardsWaitForThePageAndOnlyTheFirstSoundingCardOfABurstChimes) {
  EXPECT_EQ(call("main", "show_alert_popup", show("a", true)).json, "true");
  EXPECT_EQ(call("main", "show_alert_popup", show("b", false)).json, "true");  // silent: does not use the chime
  EXPECT_EQ(call("main", "show_alert_popup", show("c", true)).json, "true");
  auto record = shell_->record("alert-popup");
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->visible);
  EXPECT_EQ(record->description.page, "popup.html");
  EXPECT_TRUE(record->description.always_on_top);
  // Not focusable, so the pop-up cannot take the keyboard from the window in use.
  EXPECT_FALSE(record->description.focusable);
  EXPECT_TRUE(record->description.skip_taskbar);
  EXPECT_TRUE(record->description.notification);

  // Hands over the waiting cards in the order they came and switches later cards to events.
  auto ready = call("alert-popup", "alert_popup_ready");
  ASSERT_TRUE(ready.ok) << ready.json;
  auto cards = records::json::parse(ready.json);
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->as_array().size(), 3u);
  // Card a uses the burst's one chime, b asked for no sound, and c asked but came after a.
  const std::vector<bool> chimes = {true, false, false};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cards->as_array()[i].find("chime")->as_bool(), chimes[i]) << i;
  }
  const std::string first =
      R"([{"eventId":"a","game":"allied_assault","address":"10.0.0.1:12203","hostname":"Omaha","count":2,)"
      R"("title":null,"detail":null,"chime":true})";
  EXPECT_EQ(ready.json.substr(0, first.size()), first);
  EXPECT_EQ(call("alert-popup", "alert_popup_ready").json, "[]");

  // Once the page listens a card is an event to the pop-up only; hiding
  // (height 0) ends the burst and the next sounding card chimes again.
  EXPECT_EQ(call("main", "show_alert_popup", show("d", true)).json, "true");
  EXPECT_TRUE(call("alert-popup", "fit_alert_popup", R"({"height":0})").ok);
  EXPECT_EQ(call("main", "show_alert_popup", show("e", true)).json, "true");
  std::vector<std::string> popup_cards;
  for (const auto& line : events()) {
    if (line.rfind("alert-popup quillmar://popup-card ", 0) == 0) popup_cards.push_back(line);
  }
  ASSERT_EQ(popup_cards.size(), 2u);
  EXPECT_NE(popup_cards[0].find(R"("eventId":"d")"), std::string::npos);
  // Card d still belongs to the burst in which a chimed: handing the queue over does not end a
  // burst.
  EXPECT_NE(popup_cards[0].find(R"("chime":false)"), std::string::npos);
  EXPECT_NE(popup_cards[1].find(R"("chime":true)"), std::string::npos);
}

TEST_F(PopupCommands, InvalidCardsAndUnknownActionsAreRefused) {
  auto zero = call("main", "show_alert_popup",
                   R"({"card":{"eventId":"x","game":"","address":"","hostname":"","count":0},"sound":true})");
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.json, "\"Invalid pop-up\"");
  // The card is checked before the window is made, so a refused one leaves no pop-up behind.
  EXPECT_FALSE(shell_->record("alert-popup"));
  // Empty game, address and host name are accepted here, with an id set and a count of 1; a null
  // title counts as no title. This call also makes the window that the next one is sent from.
  EXPECT_TRUE(
      call("main", "show_alert_popup",
           R"({"card":{"eventId":"t","game":"","address":"","hostname":"","count":1,"title":null},"sound":false})")
          .ok);
  auto open = call("alert-popup", "alert_popup_action", R"({"action":"Open","eventId":"x"})");
  EXPECT_FALSE(open.ok);
  EXPECT_EQ(open.json, "\"Unknown pop-up action\"");
}

TEST_F(PopupCommands, FittingSizesPlacesShowsAndHides) {
  // No window yet: nothing happens.
  EXPECT_TRUE(call("main", "fit_alert_popup", R"({"height":200})").ok);
  // Fitting does not create the window; showing a card does.
  EXPECT_FALSE(shell_->record("alert-popup"));

  ASSERT_TRUE(call("main", "show_alert_popup", show("a", false)).ok);
  EXPECT_TRUE(call("alert-popup", "fit_alert_popup", R"({"height":900})").ok);
  auto record = shell_->record("alert-popup");
  EXPECT_TRUE(record->visible);
  EXPECT_FALSE(record->focused);
  EXPECT_EQ(record->inner_size.width, 360);
  EXPECT_EQ(record->inner_size.height, 720);
  // The headless screen's work area is 1920 x 1040 at scale 1.
  EXPECT_EQ(record->position.x, 1920 - 360 - 16);
  EXPECT_EQ(record->position.y, 1040 - 720 - 16);
  for (const char* height : {"0", "-1"}) {
    ASSERT_TRUE(call("alert-popup", "fit_alert_popup", std::string(R"({"height":)") + height + "}").ok);
    EXPECT_FALSE(shell_->record("alert-popup")->visible) << height;
    // Shows the window again, so the next height is tested against a visible pop-up.
    ASSERT_TRUE(call("alert-popup", "fit_alert_popup", R"({"height":120})").ok);
  }
}

TEST_F(PopupCommands, ActionsOpenTheAlertSnoozeOrAskForMore) {
  ASSERT_TRUE(call("main", "show_alert_popup", show("a", false)).ok);
  shell_->change_focus("main", false);
  EXPECT_TRUE(call("alert-popup", "alert_popup_action", R"({"action":"join","eventId":"ev-7"})").ok);
  EXPECT_TRUE(call("alert-popup", "alert_popup_action", R"({"action":"snooze","eventId":""})").ok);
  EXPECT_TRUE(call("alert-popup", "alert_popup_action", R"({"action":"more","eventId":""})").ok);
  shell_->pump();
  const auto seen = events();
  auto has = [&](const std::string& line) { return std::find(seen.begin(), seen.end(), line) != seen.end(); };
  EXPECT_TRUE(has(R"(main quillmar://player-alert-open {"eventId":"ev-7","join":true})"))
      << testing::PrintToString(seen);
  EXPECT_TRUE(has("main quillmar://popup-snooze null"));
  EXPECT_TRUE(has("main quillmar://popup-more null"));
  EXPECT_TRUE(shell_->record("main")->visible);
}

TEST_F(PopupCommands, PopupSupportedFollowsTheDisplay) { EXPECT_EQ(call("main", "popup_supported").json, "true"); }

// An application whose lookups of the pop-up window meet at a barrier after
// looking: two lookups made at the same time from two threads both find
// nothing, as two overlapping alerts on workers could. Lookups one after the
// other (on the main thread) pass after a bounded wait.
class MeetingApp final : public shell::App {
 public:
  explicit MeetingApp(shell::App& inner) : inner_(inner) {}
  std::shared_ptr<shell::Window> get_window(const std::string& label) override {
    // The real lookup runs before the wait and its answer is returned after it. Both threads
    // therefore leave with the answer that there is no window, although one of them may create it
    // a moment later.
    auto found = inner_.get_window(label);
    if (label == app::popup::window_label) {
      std::unique_lock lock(mutex_);
      // The count is not lowered again, so once two lookups have arrived later ones pass without
      // waiting.
      ++waiting_;
      met_.notify_all();
      // The wait ends after 500 ms even when nobody else comes; a lone lookup, or one whose
      // partner is held back by a lock, would otherwise block the test for good.
      met_.wait_for(lock, std::chrono::milliseconds(500), [this] { return waiting_ >= 2; });
    }
    return found;
  }
  records::Result<std::shared_ptr<shell::Window>, shell::ShellError> create_window(
      shell::WindowDescription description) override {
    return inner_.create_window(std::move(description));
  }
  std::vector<std::string> window_labels() override { return inner_.window_labels(); }
  void emit_all(std::string event, std::string json) override { inner_.emit_all(std::move(event), std::move(json)); }
  records::Result<void, shell::ShellError> emit_to(const std::string& label, std::string event,
                                                   std::string json) override {
    return inner_.emit_to(label, std::move(event), std::move(json));
  }
  void exit(int code) override { inner_.exit(code); }
  void run_on_main(std::function<void()> fn) override { inner_.run_on_main(std::move(fn)); }
  records::Result<void, shell::ShellError> invoke_on_main_sync(std::function<void()> fn) override {
    return inner_.invoke_on_main_sync(std::move(fn));
  }
  bool on_main_thread() const override { return inner_.on_main_thread(); }
  const shell::Folders& folders() const override { return inner_.folders(); }
  const shell::Identity& identity() const override { return inner_.identity(); }
  const std::vector<std::string>& args() const override { return inner_.args(); }

 protected:
  // Keeps state of its own, apart from the wrapped application's, so what the pop-up code stores
  // through this wrapper starts empty.
  shell::StateRegistry& registry() override { return registry_; }
  const shell::StateRegistry& registry() const override { return registry_; }

 private:
  shell::App& inner_;
  shell::StateRegistry registry_;
  std::mutex mutex_;
  std::condition_variable met_;
  int waiting_ = 0;
};

TEST_F(PopupCommands, TwoAlertsAtOnceMakeOneWindowAndBothShow) {
  MeetingApp app(shell_->app());
  std::atomic<int> made{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) {
    workers.emplace_back([&] {
      // Counts a caller that got a window, whether it made it or found the other's.
      if (app::popup::popup_window_of(app)) ++made;
      ++finished;
    });
  }
  // The main thread (this one) serves the workers' steps.
  for (int i = 0; i < 2000 && finished.load() < 2; ++i) {
    // The workers' steps on the main thread run inside pump, so this thread must keep pumping
    // until both are done; joining first would leave the threads waiting for each other. With a 5
    // ms pause after an empty pump, an idle loop gives up after about 10 seconds.
    if (shell_->pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(made.load(), 2);
  EXPECT_TRUE(shell_->record("alert-popup"));
}

}  // namespace
}  // namespace app::popup_test
