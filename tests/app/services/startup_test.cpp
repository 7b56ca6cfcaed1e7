// The set-up hook: the states in their order, the title-bar icon, the
// "--background" start, and states without a data folder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/admin/state.hpp"
#include "app/autostart/autostart.hpp"
#include "app/icons/icons.hpp"
#include "app/main/command_runtime.hpp"
#include "app/self_update/state.hpp"
#include "app/servers/remembered.hpp"
#include "app/telemetry/service.hpp"
#include "app/tray/tray.hpp"
#include "tests/app/servers/log_capture.hpp"
#include "tests/app/services/fixture.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::services_test {
namespace {

using shell::services::TrayError;

// Counts the started-hidden events that reached "main" and checks the payload of each on the way.
// A wrong payload fails the test through EXPECT but is still counted, so the number stays right
// for the caller's own check. Callers pump the shell before they count.
int started_hidden_broadcasts(const shell::headless::HeadlessShell& shell) {
  int count = 0;
  for (const auto& d : shell.deliveries()) {
    if (d.event != tray::started_hidden_event || d.window != "main") continue;
    EXPECT_EQ(d.json, R"({"applicationsMenu":false})");
    ++count;
  }
  return count;
}

// The names are compared as one list, so a state that is added, dropped or moved in the set-up
// hook fails here until the list below is changed with it.
TEST(Setup, RegistersTheFourteenStatesInOrder) {
  StartOptions options;
  options.folders.data = "/home/p/.local/share/org.quillmar.launcher";
  auto s = start(options);
  // A failed start ends the test here, before the lookups below follow pointers to states that
  // might not be registered.
  ASSERT_TRUE(s->started) << s->started.error();
  const std::vector<std::string> order{"Telemetry",         "TrayState",      "PopupState",   "CopyState",
                                       "EngineInstallGate", "OfferBook",      "RebornCancel", "ServerListState",
                                       "RememberedServers", "JoinCache",      "Presence",     "CatalogueState",
                                       "AdminState",        "SelfUpdateState"};
  EXPECT_EQ(s->registered, order);
  auto& app = s->shell->app();
  EXPECT_TRUE(app.state<app::telemetry::Telemetry>());
  EXPECT_TRUE(app.state<self_update::SelfUpdateState>());
  auto tray = app.state<tray::TrayState>();
  ASSERT_TRUE(tray);
  // A plain start leaves close-to-tray off and makes no icon. Both come later, from the page's
  // switch or from a "--background" start.
  EXPECT_FALSE(tray->close_to_tray());
  EXPECT_FALSE(tray->has_icon());
  EXPECT_EQ(app.state<servers::RememberedServers>()->path(),
            std::filesystem::path("/home/p/.local/share/org.quillmar.launcher/remembered-servers.json"));
  EXPECT_EQ(app.state<app::admin::AdminState>()->path,
            std::filesystem::path("/home/p/.local/share/org.quillmar.launcher/admin-servers.json"));
  // The title bar took the icon for the window's scale (1.0).
  ASSERT_TRUE(s->shell->record("main")->icon);
  EXPECT_EQ(s->shell->record("main")->icon->width, 32u);
  EXPECT_TRUE(s->shell->record("main")->visible);
}

// The two extra states can be looked up on the app, yet the recorded list still has 14 names, so
// they do not count towards the order checked in the test above.
TEST(Setup, RegistersTheDispatchersStatesFirstWhenGivenTheSettings) {
  StartOptions options;
  options.with_settings = true;
  auto s = start(options);
  ASSERT_TRUE(s->started);
  EXPECT_TRUE(s->shell->app().state<main::CommandRuntime>());
  EXPECT_TRUE(s->shell->app().state<main::BuildSettings>());
  EXPECT_EQ(s->registered.size(), 14u);
}

// Both list states are registered all the same, each with an empty path, so code that uses them
// must expect a list without a file behind it.
TEST(Setup, WithoutADataFolderTheListsHaveNoFile) {
  auto s = start();
  ASSERT_TRUE(s->started);
  EXPECT_EQ(s->registered.size(), 14u);
  EXPECT_FALSE(s->shell->app().state<servers::RememberedServers>()->path());
  EXPECT_FALSE(s->shell->app().state<app::admin::AdminState>()->path);
}

TEST(Setup, ScaleTableOnEveryRow) {
  struct Row {
    double scale;
    std::uint32_t title_bar, tray;
  };
  // Each size is the base, 32 for the title bar and 16 for the tray, times the scale, taken up to
  // the next size on offer. Scale 1.0001 needs 32.0032 pixels and gets 40; scale 3.5 needs 112 and
  // 56 and gets 128 and 64. A scale below 1 still gets the base size, and NaN and infinity get the
  // largest.
  const Row rows[] = {
      {0.5, 32, 16},
      {1.0, 32, 16},
      {1.0001, 40, 20},
      {1.25, 40, 20},
      {1.5, 48, 24},
      {1.75, 56, 28},
      {2.0, 64, 32},
      {2.5, 80, 40},
      {3.0, 96, 48},
      {3.5, 128, 64},
      {std::numeric_limits<double>::quiet_NaN(), 128, 64},
      {std::numeric_limits<double>::infinity(), 128, 64},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(icons::title_bar_size(row.scale), row.title_bar) << row.scale;
    EXPECT_EQ(icons::tray_size(row.scale), row.tray) << row.scale;
  }
}

TEST(Setup, IconBitmapsAtEverySize) {
  for (std::uint32_t size : icons::icon_sizes) {
    const auto image = icons::icon_bitmap(size);
    // The dimensions are asserted before any pixel is read, because a wrong size would put the
    // indexes below outside the buffer.
    ASSERT_EQ(image.width, size);
    ASSERT_EQ(image.height, size);
    ASSERT_EQ(image.pixels.size(), std::size_t{4} * size * size);
    // A pixel takes four bytes with alpha last, so index 3 is the alpha of the top left pixel.
    EXPECT_EQ(image.pixels[3], 0) << "the corner is transparent at " << size;
    // Byte offset of the middle pixel: for size 16 it is (8 * 16 + 8) * 4 = 544, which puts its
    // alpha at 547.
    const std::size_t centre = (std::size_t{size / 2} * size + size / 2) * 4;
    EXPECT_EQ(image.pixels[centre + 3], 255) << "the middle is opaque at " << size;
  }
  // Fixed totals beside the formula above: 16 * 16 * 4 = 1024 and 128 * 128 * 4 = 65536.
  EXPECT_EQ(icons::icon_bitmap(16).pixels.size(), 1024u);
  EXPECT_EQ(icons::icon_bitmap(128).pixels.size(), 65536u);
}

TEST(Setup, BackgroundFlagIsMatchedExactlyAfterTheProgramPath) {
  struct Case {
    std::vector<std::string> args;
    bool background;
  };
  // The first argument is the program path and is skipped, so "--background" standing there does
  // not count. After it the flag may stand anywhere and may be repeated, but it must match byte
  // for byte. The case with the NUL byte gives its length, 13, because a string built from the
  // plain literal would end at the NUL and equal the real flag.
  const Case cases[] = {
      {{"/usr/bin/quillmar", "--background"}, true},
      {{"/usr/bin/quillmar", "--background", "--background"}, true},
      {{"/usr/bin/quillmar", "-x", "--background"}, true},
      {{"/usr/bin/quillmar"}, false},
      {{"--background"}, false},
      {{"--background", "x"}, false},
      {{"/usr/bin/quillmar", "--Background"}, false},
      {{"/usr/bin/quillmar", "-background"}, false},
      {{"/usr/bin/quillmar", "—background"}, false},
      {{"/usr/bin/quillmar", "--background "}, false},
      {{"/usr/bin/quillmar", "--background=1"}, false},
      {{"/usr/bin/quillmar", std::string("--background\0", 13)}, false},
      {{"/usr/bin/quillmar", "\xff--background"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startup::starts_in_background(c.args), c.background) << ::testing::PrintToString(c.args);
  }
}

TEST(Setup, BackgroundStartEndsInTheTray) {
  StartOptions options;
  // The flag is given twice to show that a repeat still makes one icon.
  options.args = {"/usr/bin/quillmar", "--background", "--background"};
  auto s = start(options);
  ASSERT_TRUE(s->started);
  EXPECT_FALSE(s->shell->record("main")->visible);
  EXPECT_EQ(s->tray->created, 1);
  EXPECT_TRUE(s->tray->visible);
  // The background start turns close-to-tray on by itself; no call to set_close_to_tray is made
  // here.
  EXPECT_TRUE(s->shell->app().state<tray::TrayState>()->close_to_tray());
  EXPECT_EQ(s->registered.size(), 14u);

  // A later second start without the flag brings the window back.
  s->shell->second_start({"/usr/bin/quillmar"}, "/");
  s->shell->pump();
  EXPECT_TRUE(s->shell->record("main")->visible);
}

// A sign-in start with no notification area yet: the window hides as asked,
// and the program waits a bounded while for a panel that comes up after it.
TEST(Setup, BackgroundStartWithoutANotificationAreaHidesAndWaitsForOne) {
  // Both ends of the wait run through the same start: an area that comes up in time, and one that
  // does not.
  for (const bool appears : {true, false}) {
    servers_tests::LogCapture log;
    StartOptions options;
    options.args = {"/usr/bin/quillmar", "--background"};
    // Makes the fake tray fail creation with the one error that leads to waiting; another error
    // keeps the window shown, as a later test checks.
    options.fail_create = TrayError::NoNotificationArea;
    auto s = start(options);
    ASSERT_TRUE(s->started);
    const auto state = s->shell->app().state<tray::TrayState>();
    EXPECT_FALSE(s->shell->record("main")->visible);
    EXPECT_TRUE(state->close_to_tray());
    EXPECT_TRUE(state->without_icon());
    // There must be exactly one wait, since answer_area below replies to it.
    ASSERT_EQ(s->tray->area_waits, 1);
    EXPECT_EQ(s->tray->area_within, std::chrono::seconds(30));

    if (appears) {
      // The failure is cleared before the answer, because the answer sets off a new attempt to
      // make the icon and that attempt would fail again.
      s->tray->fail_create.reset();
      s->tray->answer_area(true);
      EXPECT_EQ(s->tray->created, 1);
      EXPECT_TRUE(state->has_icon());
      s->shell->pump();
      EXPECT_EQ(started_hidden_broadcasts(*s->shell), 0);
    } else {
      s->tray->answer_area(false);
      // The failed attempt at the start is not counted in created, so the number is still 0.
      EXPECT_EQ(s->tray->created, 0);
      EXPECT_TRUE(state->without_icon());
      EXPECT_NE(log.lines().find("no notification area came up after the start"), std::string::npos) << log.lines();
      // The page is told, once, so that it can say how the window comes back.
      s->shell->pump();
      EXPECT_EQ(started_hidden_broadcasts(*s->shell), 1);
    }
    // Whichever way the wait ends, the window stays hidden and close-to-tray stays on.
    EXPECT_FALSE(s->shell->record("main")->visible);
    EXPECT_TRUE(state->close_to_tray());

    // A start from the applications menu brings the window back.
    s->shell->second_start({"/usr/bin/quillmar"}, "/");
    s->shell->pump();
    EXPECT_TRUE(s->shell->record("main")->visible);
  }
}

// The player's switch, which the page sends at every start, holds over a
// sign-in start: off, the window shows (nothing else would bring it back)
// and closing it ends the program; a wait that ends later says nothing.
TEST(Setup, BackgroundStartWithTheSwitchOffShowsTheWindowAndCloses) {
  for (const bool area : {true, false}) {
    StartOptions options;
    options.args = {"/usr/bin/quillmar", "--background"};
    // Without an area the start is still waiting when the switch goes off, so this round also
    // covers a late answer.
    if (!area) options.fail_create = TrayError::NoNotificationArea;
    auto s = start(options);
    ASSERT_TRUE(s->started);
    EXPECT_FALSE(s->shell->record("main")->visible);
    // Turning the switch off does more than store the setting: it shows the window that the
    // background start hid.
    auto reach = tray::set_close_to_tray(s->shell->app(), false);
    ASSERT_TRUE(reach);
    EXPECT_EQ(reach->notification_area, area);
    EXPECT_TRUE(s->shell->record("main")->visible);
    EXPECT_FALSE(s->shell->app().state<tray::TrayState>()->close_to_tray());
    if (!area) {
      // The wait was begun while the switch was on. Its answer arrives after the switch went off,
      // and the page must then get no message about a hidden window.
      s->tray->answer_area(false);
      s->shell->pump();
      EXPECT_EQ(started_hidden_broadcasts(*s->shell), 0);
    }
    s->shell->request_close("main");
    EXPECT_TRUE(s->shell->record("main")->destroyed);
    EXPECT_EQ(s->shell->run_loop(std::chrono::seconds(2)), 0);
  }
}

TEST(Setup, BackgroundStartWhoseTrayFailsOtherwiseKeepsTheWindowShown) {
  servers_tests::LogCapture log;
  StartOptions options;
  options.args = {"/usr/bin/quillmar", "--background"};
  // The area exists but refuses the icon, so waiting would not help. The start gives up on the
  // tray at once, without a wait, and leaves the window in sight with close-to-tray off.
  options.fail_create = TrayError::RegistrationRefused;
  auto s = start(options);
  ASSERT_TRUE(s->started);
  EXPECT_TRUE(s->shell->record("main")->visible);
  EXPECT_FALSE(s->shell->app().state<tray::TrayState>()->close_to_tray());
  EXPECT_EQ(s->tray->area_waits, 0);
  EXPECT_EQ(s->registered.size(), 14u);
  const std::string lines = log.lines();
  const auto warning = lines.find("started with --background, but the tray icon could not be made");
  ASSERT_NE(warning, std::string::npos) << lines;
  // Cuts out the one log line that holds the warning, so that the level and the tray's text are
  // looked for in that line and not elsewhere in the log. With no newline before it, rfind gives
  // npos, and adding 1 wraps round to 0.
  const std::size_t begin = lines.rfind('\n', warning) + 1;  // 0 for the first line
  const std::string line = lines.substr(begin, lines.find('\n', warning) - begin);
  EXPECT_NE(line.find("WARN"), std::string::npos) << line;
  EXPECT_NE(line.find(std::string(shell::services::message(TrayError::RegistrationRefused))), std::string::npos)
      << line;
}

// The `make run` build wrote the entry; the installed program starts: from
// this start on the entry starts the installed one (the clone may go), its
// other lines as they were. A later start of that program changes nothing.
TEST(Setup, ASignInEntryNamingAnotherProgramIsRewrittenAtStart) {
  fakes::TempFolder home;
  const std::string clone = "/home/p/src/quillmar/build/run/quillmar";
  const std::string installed = "/usr/local/bin/quillmar";
  auto old = autostart::entry_text(clone);
  ASSERT_TRUE(old);
  // The added line is not part of what entry_text gives, so it shows whether a rewrite keeps the
  // lines it does not own.
  const auto entry = home.write(".config/autostart/org.quillmar.launcher.desktop", *old + "Hidden=false\n");
  servers_tests::LogCapture log;

  StartOptions options;
  // The entry lies in the autostart folder beside this config folder, inside the temporary home,
  // so the test does not touch the real sign-in entries.
  options.folders.config = (home / ".config/org.quillmar.launcher").string();
  options.folders.data = (home / ".local/share/org.quillmar.launcher").string();
  // The program path that the start holds against the one named in the entry.
  options.executable = installed;
  auto s = start(options);
  ASSERT_TRUE(s->started) << s->started.error();
  auto now = autostart::entry_text(installed);
  ASSERT_TRUE(now);
  EXPECT_EQ(fakes::read_file(entry), *now + "Hidden=false\n");
  EXPECT_NE(log.lines().find("the sign-in entry started another program; it now starts this one"), std::string::npos)
      << log.lines();
  const auto written = std::filesystem::last_write_time(entry);

  // The installed program again: its own entry stays as it is.
  s.reset();
  // The same options again, so the entry now names the very program that starts.
  auto again = start(options);
  ASSERT_TRUE(again->started);
  // The unchanged time shows that nothing was written. The text alone could not show it, since a
  // second rewrite would give the same text.
  EXPECT_EQ(std::filesystem::last_write_time(entry), written);
  EXPECT_EQ(fakes::read_file(entry), *now + "Hidden=false\n");
}

}  // namespace
}  // namespace app::services_test
