/*
 * Picks a settings program for the running desktop and starts it detached. from_environment()
 * fixes the search path and the ordered candidates once; open() then walks them, and the first one
 * found goes to spawn_detached(). That function forks twice and learns over a pipe whether the
 * exec succeeded, so a program that cannot be executed is reported as LaunchFailed, while finding
 * no candidate is NotInstalled.
 */
#include "host/desktop/notification_settings.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/program_search.hpp"

namespace host::desktop {

namespace {

// Bound on the wait for the program to be executed.
constexpr int exec_wait_ms = 5000;

// Compares whole entries, case included. For "ubuntu:GNOME" the first entry is 0 to 6 and the next
// starts at 7; there find() gives npos, which min() cuts to the size, 12, so start becomes 13 and
// the loop ends.
bool desktop_is(std::string_view current_desktop, std::string_view name) {
  std::size_t start = 0;
  while (start <= current_desktop.size()) {
    const std::size_t end = std::min(current_desktop.find(':', start), current_desktop.size());
    if (current_desktop.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string_view message(SettingsError error) {
  switch (error) {
    case SettingsError::NotInstalled: return "no notification settings program is installed on this desktop";
    case SettingsError::LaunchFailed: return "the notification settings could not be opened";
  }
  return "the notification settings could not be opened";
}

std::vector<SettingsProgram> notification_settings_programs(std::string_view current_desktop) {
  std::vector<SettingsProgram> gnome = {{"gnome-control-center", {"notifications"}}};
  std::vector<SettingsProgram> kde = {{"systemsettings", {"kcm_notifications"}},
                                      {"systemsettings5", {"kcm_notifications"}}};
  std::vector<SettingsProgram> others = {
      {"cinnamon-settings", {"notifications"}}, {"xfce4-notifyd-config", {}}, {"mate-notification-properties", {}}};
  std::vector<SettingsProgram> ordered;
  const bool kde_first = desktop_is(current_desktop, "KDE");
  // Only KDE changes the order; any other desktop, or none, gets the GNOME program first. No
  // program is dropped, so a foreign one can still serve.
  for (auto* group : kde_first ? std::vector{&kde, &gnome, &others} : std::vector{&gnome, &kde, &others}) {
    ordered.insert(ordered.end(), group->begin(), group->end());
  }
  return ordered;
}

records::Result<void, SettingsError> spawn_detached(const std::string& path,
                                                    const std::vector<std::string>& arguments) {
  // Everything the child needs is made before fork: only async-signal-safe
  // calls happen in it.
  std::vector<std::string> words;
  words.push_back(path);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // These pointers reach into `words`, which must not change from here until the exec.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int report[2];
  // Close-on-exec is what makes success visible: a successful exec closes the grandchild's write
  // end without a byte written.
  if (pipe2(report, O_CLOEXEC) != 0) return records::Err{SettingsError::LaunchFailed};
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return records::Err{SettingsError::LaunchFailed};
  }
  if (child == 0) {
    setsid();
    const pid_t grandchild = fork();
    // The middle process exits at once, so the grandchild is adopted by another process and the
    // caller has only this short-lived child to reap. Exit code 1 tells the caller that the second
    // fork failed.
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    execv(path.c_str(), argv.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  // The caller's own write end must go, or the read below would never see the end of the pipe.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool executed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (executed) {
    // The pipe closes on a successful exec and carries errno on a failed one.
    pollfd wait_for{report[0], POLLIN, 0};
    int ready = 0;
    do {
      ready = poll(&wait_for, 1, exec_wait_ms);
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    // Zero bytes read means the exec succeeded; an errno value, a failed poll or a timeout counts
    // as a failed launch.
    if (ready <= 0 || read(report[0], &error, sizeof error) != 0) executed = false;
  }
  close(report[0]);
  if (!executed) return records::Err{SettingsError::LaunchFailed};
  return {};
}

SystemNotificationSettings SystemNotificationSettings::from_environment() {
  const char* path = std::getenv("PATH");
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return SystemNotificationSettings(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin",
                                    notification_settings_programs(desktop != nullptr ? desktop : ""));
}

records::Result<void, SettingsError> SystemNotificationSettings::open() {
  for (const auto& candidate : candidates_) {
    // A failed launch is returned as it is; later candidates are not tried.
    if (auto found = find_program(candidate.program, search_path_)) return spawn_detached(*found, candidate.arguments);
  }
  return records::Err{SettingsError::NotInstalled};
}

}  // namespace host::desktop
