// Desktop notifications: the checks and wording, and a click on a shown
// notification coming back as the alert to open.
#include <gtest/gtest.h>

#include <mutex>

#include "app/notice/notice.hpp"
#include "tests/app/popup/popup_fixture.hpp"

namespace app::popup_test {
namespace {

// Checks which notices are accepted and how a player alert is worded, first as plain function
// calls and then through the command router. The command tests put a fake notifier in place of the
// desktop's service: a command sends a notification, the fake stores it with its click handler,
// and the test later calls that handler as a click would. The click's effect is read back from the
// shell's recorded events and window state. The fake has to be in services_ before the base
// fixture starts the shell.
TEST(NoticeWording, NoticesAndPlayerAlertsKeepToTheirLimits) {
  using app::notice::notice_acceptable;
  EXPECT_FALSE(notice_acceptable("   ", "body"));
  EXPECT_FALSE(notice_acceptable("\xe3\x80\x80\t", "body"));  // ideographic space and a tab
  // The title's limit counts bytes before trimming: 255 spaces and an x make 256 and pass, one
  // more space makes 257 and is refused.
  EXPECT_TRUE(notice_acceptable(std::string(255, ' ') + "x", ""));
  EXPECT_FALSE(notice_acceptable(std::string(256, ' ') + "x", ""));
  EXPECT_TRUE(notice_acceptable("t", std::string(512, 'b')));
  EXPECT_FALSE(notice_acceptable("t", std::string(513, 'b')));

  struct Case {
    std::string id;
    std::uint32_t count;
    std::optional<std::string> detail;
    std::optional<std::string> title;  // none: refused
    std::string body;
  };
  const std::string e_acute = "\xc3\xa9";
  // Blank detail falls back to the standard body, even at 300 spaces, while 300 visible bytes are
  // refused. Detail that has text is kept as given, leading space included. The id is measured in
  // bytes: 63 plus a two-byte character is 65, one over the limit.
  const std::vector<Case> cases = {
      {"ev", 1, std::nullopt, "1 player on Omaha", "A server you follow is no longer empty."},
      {"ev", 2, std::string("   "), "2 players on Omaha", "A server you follow is no longer empty."},
      {"ev", 3, std::string(" obj_team2 \xc2\xb7 42 ms"), "3 players on Omaha", " obj_team2 \xc2\xb7 42 ms"},
      {"ev", 0, std::nullopt, std::nullopt, ""},
      {std::string(64, 'i'), 1, std::nullopt, "1 player on Omaha", "A server you follow is no longer empty."},
      {std::string(63, 'i') + e_acute, 1, std::nullopt, std::nullopt, ""},
      {"", 1, std::nullopt, std::nullopt, ""},
      {"ev", 1, std::string(300, 'd'), std::nullopt, ""},
      {"ev", 1, std::string(300, ' '), "1 player on Omaha", "A server you follow is no longer empty."},
  };
  for (const auto& c : cases) {
    auto worded = app::notice::word_player_alert(c.id, "Omaha", c.count, c.detail);
    // Stops the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(worded.has_value(), c.title.has_value()) << c.id.size() << " " << c.count;
    if (!worded) continue;
    EXPECT_EQ(worded->title, *c.title);
    EXPECT_EQ(worded->body, c.body);
  }
  EXPECT_TRUE(app::notice::word_player_alert("ev", "", 1, std::nullopt));  // an empty host name is fine
  EXPECT_FALSE(app::notice::word_player_alert("ev", std::string(257, 'h'), 1, std::nullopt));
}

// A notifier that keeps what it was asked to show and the click handlers.
struct FakeNotifier final : shell::services::Notifier {
  records::Result<void, shell::services::NotifyError> show(const shell::services::Notification& n,
                                                           shell::services::ActivationHandler on_activated) override {
    std::lock_guard lock(mutex);
    // A failing call returns before anything is stored, so both lists keep the same length and an
    // index names one notification and its handler.
    if (fail) return records::Err{shell::services::NotifyError::NoServer};
    shown.push_back(n);
    handlers.push_back(std::move(on_activated));
    return {};
  }
  std::mutex mutex;
  bool fail = false;
  std::vector<shell::services::Notification> shown;
  std::vector<shell::services::ActivationHandler> handlers;
};

class NoticeCommands : public CommandFixture {
 protected:
  void SetUp() override {
    notifier_ = std::make_shared<FakeNotifier>();
    // The lambda holds its own shared pointer, so the program and the test reach the same fake.
    services_.notifier = [n = notifier_] { return n; };
    CommandFixture::SetUp();
  }
  std::shared_ptr<FakeNotifier> notifier_;
};

TEST_F(NoticeCommands, APlayerAlertShowsJoinAndItsClicksOpenTheAlert) {
  auto sent = call("main", "send_player_notification",
                   R"({"eventId":"ev-9","hostname":"<Omaha>","count":1,"detail":null,"sound":true})");
  ASSERT_TRUE(sent.ok) << sent.json;
  EXPECT_EQ(sent.json, "null");
  ASSERT_TRUE(call("main", "send_quillmar_notice", R"({"title":"Quillmar","body":"Still running","sound":false})").ok);
  ASSERT_EQ(notifier_->shown.size(), 2u);
  EXPECT_EQ(notifier_->shown[0].title, "1 player on <Omaha>");
  EXPECT_EQ(notifier_->shown[0].body, "A server you follow is no longer empty.");
  EXPECT_TRUE(notifier_->shown[0].join_action);
  EXPECT_TRUE(notifier_->shown[0].sound);
  EXPECT_FALSE(notifier_->shown[1].join_action);
  EXPECT_FALSE(notifier_->shown[1].sound);

  // Focus is taken away first so that the last check can show a click gave it back.
  shell_->change_focus("main", false);
  notifier_->handlers[0]("");      // the body
  notifier_->handlers[0]("join");  // the button
  notifier_->handlers[1]("");      // a plain notice only brings the window back
  shell_->pump();
  const auto seen = events();
  // Broadcasts: with one window open they are recorded under it.
  const std::vector<std::string> opened = {R"(main quillmar://player-alert-open {"eventId":"ev-9","join":false})",
                                           R"(main quillmar://player-alert-open {"eventId":"ev-9","join":true})"};
  // The whole list is compared, so an event from the plain notice's click would fail here.
  EXPECT_EQ(seen, opened);
  EXPECT_TRUE(shell_->record("main")->focused);
}

TEST_F(NoticeCommands, RefusalsAndAFailingNotifier) {
  auto blank = call("main", "send_quillmar_notice", R"({"title":"   ","body":"","sound":false})");
  EXPECT_EQ(blank.json, "\"Invalid notice\"");
  auto zero = call("main", "send_player_notification",
                   R"({"eventId":"e","hostname":"h","count":0,"detail":null,"sound":false})");
  EXPECT_EQ(zero.json, "\"Invalid player alert\"");
  // Refusal comes before the notifier: neither command above left an entry.
  EXPECT_TRUE(notifier_->shown.empty());
  notifier_->fail = true;
  auto failed = call("main", "send_quillmar_notice", R"({"title":"t","body":"","sound":false})");
  EXPECT_FALSE(failed.ok);
  // NoServer from the fake comes back to the page as this text, a quoted JSON string.
  EXPECT_EQ(failed.json, "\"no desktop notification service is available\"");
}

}  // namespace
}  // namespace app::popup_test
