// Opening the desktop's notification settings: finding the program and
// starting it detached.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "host/desktop/notification_settings.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace host::desktop {
namespace {

// A settings program that writes its arguments to a file.
std::filesystem::path install_recorder(const fakes::TempFolder& folder, const std::string& name) {
  const auto program =
      folder.write("bin/" + name, "#!/bin/sh\necho \"$*\" > '" + (folder / "args.tmp").string() + "' && mv '" +
                                      (folder / "args.tmp").string() + "' '" + (folder / "args").string() + "'\n");
  chmod(program.c_str(), 0755);
  return program;
}

std::string wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fakes::read_file(path);
}

TEST(DesktopNotificationSettings, OpensTheFirstInstalledProgramOfTheDesktop) {
  fakes::TempFolder folder;
  install_recorder(folder, "systemsettings");
  install_recorder(folder, "gnome-control-center");
  SystemNotificationSettings settings("relative/bin:" + (folder / "bin").string(),
                                      notification_settings_programs("KDE"));
  auto opened = settings.open();
  ASSERT_TRUE(opened) << message(opened.error());
  EXPECT_EQ(wait_for_file(folder / "args"), "kcm_notifications\n");
}

TEST(DesktopNotificationSettings, GnomeFirstElsewhere) {
  const auto programs = notification_settings_programs("ubuntu:GNOME");
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(programs.front().program, "gnome-control-center");
  EXPECT_EQ(programs.front().arguments, std::vector<std::string>{"notifications"});
  EXPECT_EQ(notification_settings_programs("KDE").front().program, "systemsettings");
}

TEST(DesktopNotificationSettings, NothingInstalledFailsWithTheText) {
  fakes::TempFolder folder;
  // Not executable, and a relative folder: neither counts.
  folder.write("bin/gnome-control-center", "#!/bin/sh\n");
  SystemNotificationSettings settings((folder / "bin").string() + "::bin", notification_settings_programs(""));
  auto opened = settings.open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(message(opened.error()), "no notification settings program is installed on this desktop");
}

TEST(DesktopNotificationSettings, AProgramThatCannotRunIsALaunchFailure) {
  fakes::TempFolder folder;
  const auto program = folder.write("bin/gnome-control-center", "#!/nonexistent/interpreter\n");
  chmod(program.c_str(), 0755);
  SystemNotificationSettings settings((folder / "bin").string(), notification_settings_programs(""));
  auto opened = settings.open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), SettingsError::LaunchFailed);
}

}  // namespace
}  // namespace host::desktop
