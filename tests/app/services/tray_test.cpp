// The main window's close, the tray's commands, menu and clicks, the scale
// change and the second start, on the headless shell with a fake tray.
#include <gtest/gtest.h>

#include "app/tray/tray.hpp"
#include "tests/app/services/fixture.hpp"

namespace app::services_test {
namespace {

using shell::services::ButtonState;
using shell::services::MouseButton;
using shell::services::TrayError;
using shell::services::TrayEventKind;

// The option helpers take and return StartOptions by value, so they can be nested, as in
// no_tray(with_popup()), without changing the caller's copy.
StartOptions no_tray(StartOptions o = {}) {
  o.with_tray = false;
  return o;
}
StartOptions with_popup(StartOptions o = {}) {
  o.with_popup = true;
  return o;
}
// The tray is there but refuses the icon. The tests treat this as a real failure, unlike
// NoNotificationArea, with which close-to-tray can still be turned on.
StartOptions refusing_tray() {
  StartOptions o;
  o.fail_create = TrayError::RegistrationRefused;
  return o;
}

// Counts over all deliveries since the start, so a second close is expected to give 2 and not 1
// again. The payload is not checked here.
int hidden_broadcasts(const shell::headless::HeadlessShell& shell) {
  int count = 0;
  for (const auto& d : shell.deliveries()) count += d.event == tray::hidden_to_tray_event && d.window == "main";
  return count;
}

TEST(CloseToTray, FirstEnablingBuildsTheOneIconAsSpecified) {
  auto s = start();
  auto& app = s->shell->app();
  // Turning off what was never on succeeds and makes no icon.
  ASSERT_TRUE(tray::set_close_to_tray(app, false));
  EXPECT_EQ(s->tray->created, 0);
  EXPECT_FALSE(app.state<tray::TrayState>()->close_to_tray());

  ASSERT_TRUE(tray::set_close_to_tray(app, true));
  // The second request finds the icon already made, so created stays at 1.
  ASSERT_TRUE(tray::set_close_to_tray(app, true));
  EXPECT_EQ(s->tray->created, 1);
  EXPECT_TRUE(app.state<tray::TrayState>()->close_to_tray());
  const auto& details = *s->tray->details;
  // The item is known to the desktop by the program's identifier.
  EXPECT_EQ(details.id, "org.quillmar.launcher");
  EXPECT_EQ(details.tooltip, "Quillmar is watching your servers");
  // The left click is kept for showing the window, so it must not open the menu as well.
  EXPECT_FALSE(details.menu_on_left_click);
  ASSERT_EQ(details.menu.size(), 3u);
  EXPECT_EQ(details.menu[0].id, "tray-open");
  EXPECT_EQ(details.menu[0].text, "Open Quillmar");
  EXPECT_TRUE(details.menu[1].separator);
  EXPECT_EQ(details.menu[2].id, "tray-quit");
  EXPECT_EQ(details.menu[2].text, "Quit Quillmar");
  // The window's scale is 1.0 here, which gives the tray size 16.
  EXPECT_EQ(details.icon.width, 16);

  // Off hides the same icon; on shows it again.
  ASSERT_TRUE(tray::set_close_to_tray(app, false));
  EXPECT_FALSE(s->tray->visible);
  ASSERT_TRUE(tray::set_close_to_tray(app, true));
  EXPECT_TRUE(s->tray->visible);
  EXPECT_EQ(s->tray->created, 1);
}

// The answer says how a hidden window comes back: the notification area
// (there or not, whichever way the switch went) and the applications menu.
TEST(CloseToTray, AnswersWhetherTheDesktopHasANotificationArea) {
  StartOptions refusing;
  refusing.fail_create = TrayError::NoNotificationArea;
  struct Case {
    StartOptions options;
    bool enabled;
    bool area;
  };
  // The area is reported with the switch off as well as on. A missing tray service and a tray
  // without an area both answer false, and both still count as success, so the page gets an answer
  // rather than an error.
  const Case cases[] = {{{}, false, true},       {{}, true, true},          {refusing, false, false},
                        {refusing, true, false}, {no_tray(), false, false}, {no_tray(), true, false}};
  for (const auto& c : cases) {
    auto s = start(c.options);
    auto reach = tray::set_close_to_tray(s->shell->app(), c.enabled);
    ASSERT_TRUE(reach);
    EXPECT_EQ(reach->notification_area, c.area) << c.enabled;
    EXPECT_FALSE(reach->applications_menu);  // the headless shell's folders hold no entry
    EXPECT_EQ(tray::reach_json(*reach),
              std::string(R"({"notificationArea":)") + (c.area ? "true" : "false") + R"(,"applicationsMenu":false})");
  }
}

TEST(CloseToTray, FailuresLeaveItOffWithTheTraysText) {
  {
    auto s = start(refusing_tray());
    auto done = tray::set_close_to_tray(s->shell->app(), true);
    ASSERT_FALSE(done);
    // The caller gets the tray's own message as the error, not a general text.
    EXPECT_EQ(done.error(), shell::services::message(TrayError::RegistrationRefused));
    EXPECT_FALSE(s->shell->app().state<tray::TrayState>()->has_icon());
  }
  {
    auto s = start();
    auto& app = s->shell->app();
    ASSERT_TRUE(tray::set_close_to_tray(app, true));
    // The icon exists by now, so the failure comes from showing it and not from making it.
    // Close-to-tray was on before this call and must be off after it, or a close would hide the
    // window behind an icon that may not be there.
    s->tray->fail_visible = TrayError::ExportFailed;
    EXPECT_FALSE(tray::set_close_to_tray(app, true));
    EXPECT_FALSE(app.state<tray::TrayState>()->close_to_tray());
  }
}

TEST(CloseToTray, WithoutTheStateBothCommandsAreUnavailable) {
  // A bare shell without the set-up hook, so no TrayState is registered. Both commands must return
  // an error instead of following a missing state.
  auto built = shell::headless::HeadlessShell::build(shell::Builder{}, shell::ShellContext{}, {"q"}, {});
  ASSERT_TRUE(built);
  EXPECT_EQ(tray::set_close_to_tray((*built)->app(), true).error(), "Quillmar's tray state is unavailable");
  EXPECT_EQ(tray::set_tray_tooltip((*built)->app(), "x").error(), "Quillmar's tray state is unavailable");
}

TEST(TrayTooltip, TextRulesAndTheIconsLifetime) {
  auto s = start();
  auto& app = s->shell->app();
  struct Case {
    std::string text;
    bool valid;
  };
  // The limit is 128 bytes, measured on the text as given: 125 letters and 4 spaces make 129 and
  // are refused, though trimming would leave 125. Text of nothing but white space is refused like
  // empty text.
  const Case cases[] = {
      {"", false},
      {"   ", false},
      {" \t\n", false},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {std::string(125, 'a') + "    ", false},  // 129 bytes, shorter once trimmed
      {"Ünïcode ✓", true},
  };
  for (const auto& c : cases) {
    // No icon exists during this loop, and a valid text is still answered with success.
    auto done = tray::set_tray_tooltip(app, c.text);
    EXPECT_EQ(static_cast<bool>(done), c.valid) << '"' << c.text << '"';
    if (!c.valid) {
      EXPECT_EQ(done.error(), "Invalid tray tooltip");
    }
  }
  // Before the icon exists the text is dropped; the icon starts with its own.
  ASSERT_TRUE(tray::set_close_to_tray(app, true));
  EXPECT_EQ(s->tray->tooltip, "Quillmar is watching your servers");
  ASSERT_TRUE(tray::set_tray_tooltip(app, "  3 servers watched  "));
  // The spaces reach the tray untouched; blanks matter for the check alone.
  EXPECT_EQ(s->tray->tooltip, "  3 servers watched  ");
  s->tray->fail_tooltip = TrayError::ExportFailed;
  EXPECT_EQ(tray::set_tray_tooltip(app, "x").error(), shell::services::message(TrayError::ExportFailed));
}

TEST(MainWindowClose, HidesAndBroadcastsOncePerCloseWhileCloseToTrayIsOn) {
  auto s = start(with_popup());
  auto& shell = *s->shell;
  ASSERT_TRUE(tray::set_close_to_tray(shell.app(), true));
  shell.request_close("main");
  shell.pump();
  EXPECT_FALSE(shell.record("main")->visible);
  EXPECT_FALSE(shell.record("main")->destroyed);
  // Hiding the main window leaves the popup alive, whereas a close that ends the program destroys
  // it too.
  EXPECT_FALSE(shell.record("alert-popup")->destroyed);
  EXPECT_EQ(hidden_broadcasts(shell), 1);
  // The window is already hidden, yet a further close request is broadcast again: the count
  // follows the requests, not the changes of visibility.
  shell.request_close("main");
  shell.pump();
  EXPECT_EQ(hidden_broadcasts(shell), 2);
  // No exit code is set while the program merely hides.
  EXPECT_FALSE(shell.exit_code());

  // "Quit Quillmar" ends the program with 0 while the window is hidden.
  s->tray->details->on_menu("tray-quit");
  EXPECT_EQ(shell.exit_code(), 0);
}

// GNOME without its tray extension: no notification area. The window the
// player asked to keep hides all the same and a start from the applications
// menu brings it back; the page is told there is no icon, so it can say so.
TEST(CloseToTray, WithoutANotificationAreaTheWindowHidesAndASecondStartBringsItBack) {
  StartOptions refusing;
  refusing.fail_create = TrayError::NoNotificationArea;
  // Two ways to have no icon must act alike: a shell without any tray service, and a tray that
  // reports no notification area.
  for (StartOptions options : {no_tray(with_popup()), with_popup(refusing)}) {
    auto s = start(options);
    auto& shell = *s->shell;
    ASSERT_TRUE(tray::set_close_to_tray(shell.app(), true));
    const auto state = shell.app().state<tray::TrayState>();
    EXPECT_TRUE(state->close_to_tray());
    // Close-to-tray is on and without_icon records that no icon stands behind it. The payload
    // below takes "icon":false from the same situation.
    EXPECT_TRUE(state->without_icon());
    shell.request_close("main");
    shell.pump();
    EXPECT_FALSE(shell.record("main")->visible);
    EXPECT_FALSE(shell.record("main")->destroyed);
    EXPECT_FALSE(shell.exit_code());
    // Asserted first, because the loop below would pass without checking anything if no event had
    // been delivered.
    ASSERT_EQ(hidden_broadcasts(shell), 1);
    for (const auto& d : shell.deliveries()) {
      if (d.event == tray::hidden_to_tray_event) {
        EXPECT_EQ(d.json, R"({"icon":false,"applicationsMenu":false})");
      }
    }

    shell.second_start({"/usr/bin/quillmar"}, "/home/p");
    shell.pump();
    EXPECT_TRUE(shell.record("main")->visible);
    // The second start must also give the window the focus, not just make it visible.
    EXPECT_TRUE(shell.record("main")->focused);

    // Off: closing ends the program again.
    ASSERT_TRUE(tray::set_close_to_tray(shell.app(), false));
    EXPECT_FALSE(state->close_to_tray());
    shell.request_close("main");
    EXPECT_TRUE(shell.record("main")->destroyed);
  }

  // A later request tries again, and an area that came meanwhile gets the icon.
  auto s = start(refusing);
  // Succeeds without an icon, which leaves the next call something to make up for.
  ASSERT_TRUE(tray::set_close_to_tray(s->shell->app(), true));
  // From here the fake tray can make icons, as if the area had come up in the meantime.
  s->tray->fail_create.reset();
  ASSERT_TRUE(tray::set_close_to_tray(s->shell->app(), true));
  EXPECT_EQ(s->tray->created, 1);
  EXPECT_TRUE(s->shell->app().state<tray::TrayState>()->has_icon());
}

TEST(MainWindowClose, EndsTheProgramWhenCloseToTrayIsOff) {
  // Off after a failed request too: a tray that refused the icon.
  StartOptions options = with_popup();
  options.fail_create = TrayError::RegistrationRefused;
  auto s = start(options);
  auto& shell = *s->shell;
  // The refused request must leave close-to-tray off, so that the close below takes the ordinary
  // way out.
  EXPECT_FALSE(tray::set_close_to_tray(shell.app(), true));
  shell.request_close("main");
  EXPECT_TRUE(shell.record("main")->destroyed);
  // The end of the main window takes the popup with it; a popup left open must not keep the
  // program running.
  EXPECT_TRUE(shell.record("alert-popup")->destroyed);
  EXPECT_EQ(shell.run_loop(std::chrono::seconds(2)), 0);
  // The page is not told of hiding when the window is really closed.
  EXPECT_EQ(hidden_broadcasts(shell), 0);
}

TEST(MainWindowClose, OtherWindowsTakeTheirDefaultCourse) {
  auto s = start(with_popup());
  ASSERT_TRUE(tray::set_close_to_tray(s->shell->app(), true));
  // The hiding applies to "main" alone. Another window is destroyed on its close request even with
  // close-to-tray on, and the main window is not affected.
  s->shell->request_close("alert-popup");
  EXPECT_TRUE(s->shell->record("alert-popup")->destroyed);
  EXPECT_FALSE(s->shell->record("main")->destroyed);
}

TEST(TrayEvents, OpenAndLeftClickShowTheWindowOtherEventsDoNothing) {
  auto s = start();
  auto& shell = *s->shell;
  ASSERT_TRUE(tray::set_close_to_tray(shell.app(), true));
  const auto& details = *s->tray->details;
  // Hides the window through a real close request. The ASSERT leaves only the lambda when it
  // fails, so the rest of the test still runs.
  auto hide = [&] {
    shell.request_close("main");
    shell.pump();
    ASSERT_FALSE(shell.record("main")->visible);
  };

  hide();
  // Each icon event here differs from the one that opens the window in a single point: the button,
  // press instead of release, or the kind of event. The unknown menu id must be ignored too.
  details.on_icon_event({TrayEventKind::Click, MouseButton::Right, ButtonState::Up});
  details.on_icon_event({TrayEventKind::Click, MouseButton::Left, ButtonState::Down});
  details.on_icon_event({TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up});
  details.on_icon_event({TrayEventKind::Enter, MouseButton::Left, ButtonState::Up});
  details.on_menu("something-else");
  EXPECT_FALSE(shell.record("main")->visible);
  // The release of the left button is what counts, so one click shows the window once and not on
  // both press and release.
  details.on_icon_event({TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_TRUE(shell.record("main")->visible);
  EXPECT_TRUE(shell.record("main")->focused);

  hide();
  details.on_menu("tray-open");
  EXPECT_TRUE(shell.record("main")->visible);
  EXPECT_FALSE(shell.exit_code());
}

TEST(ScaleChange, GivesBothIconsTheirSizes) {
  auto s = start();
  auto& shell = *s->shell;
  shell.change_scale("main", 1.5);
  EXPECT_EQ(shell.record("main")->icon->width, 48u);  // no tray icon yet: nothing else
  ASSERT_TRUE(tray::set_close_to_tray(shell.app(), true));
  // The scale changed before the icon was made, so creation has to read the present scale: 16 *
  // 1.5 = 24.
  EXPECT_EQ(s->tray->icon->width, 24);  // made at the window's scale
  shell.change_scale("main", 2.0);
  EXPECT_EQ(shell.record("main")->icon->width, 64u);
  EXPECT_EQ(s->tray->icon->width, 32);
  // A tray that refuses keeps its old icon; the window's still changes.
  s->tray->fail_icon = TrayError::ExportFailed;
  // At 3.5 the tray size would be 64, but the fake refuses the change and stays at 32, while the
  // title bar goes on to 128.
  shell.change_scale("main", 3.5);
  EXPECT_EQ(shell.record("main")->icon->width, 128u);
  EXPECT_EQ(s->tray->icon->width, 32);
}

TEST(SecondStart, ShowsTheWindowUnlessItIsAStartAtSignIn) {
  auto s = start();
  auto& shell = *s->shell;
  ASSERT_TRUE(tray::set_close_to_tray(shell.app(), true));
  shell.request_close("main");
  shell.pump();

  // A start at sign-in while the program already runs must not pull the hidden window forward.
  shell.second_start({"/usr/bin/quillmar", "--background"}, "/home/p");
  shell.pump();
  EXPECT_FALSE(shell.record("main")->visible);

  ASSERT_TRUE(shell.app().get_window("main")->hide());
  // The flag is matched exactly here too, so the capital B makes this an ordinary start that shows
  // the window.
  shell.second_start({"/usr/bin/quillmar", "--Background"}, "/");
  shell.pump();
  EXPECT_TRUE(shell.record("main")->visible);
  EXPECT_FALSE(shell.record("main")->minimized);
  EXPECT_TRUE(shell.record("main")->focused);

  ASSERT_TRUE(shell.app().get_window("main")->hide());
  // An empty argument list, without even a program path, counts as an ordinary start.
  shell.second_start({}, "");
  shell.pump();
  EXPECT_TRUE(shell.record("main")->visible);
}

}  // namespace
}  // namespace app::services_test
