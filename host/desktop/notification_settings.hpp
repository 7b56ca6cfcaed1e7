// Opens the desktop's own notification settings, where a settings program
// that has such a page is installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"

namespace host::desktop {

enum class SettingsError { NotInstalled, LaunchFailed };

std::string_view message(SettingsError error);

// A settings program and the arguments that open its notifications page.
struct SettingsProgram {
  std::string program;
  std::vector<std::string> arguments;
};

// The known settings programs, those of the current desktop first
// (current_desktop is $XDG_CURRENT_DESKTOP, a ':'-separated list).
std::vector<SettingsProgram> notification_settings_programs(std::string_view current_desktop);

// Starts the program detached (it outlives the caller and is never a
// zombie of it); fails when it cannot be executed.
records::Result<void, SettingsError> spawn_detached(const std::string& path, const std::vector<std::string>& arguments);

class NotificationSettings {
 public:
  virtual ~NotificationSettings() = default;
  virtual records::Result<void, SettingsError> open() = 0;
};

class SystemNotificationSettings final : public NotificationSettings {
 public:
  SystemNotificationSettings(std::string search_path, std::vector<SettingsProgram> candidates)
      : search_path_(std::move(search_path)), candidates_(std::move(candidates)) {}
  // From this process's PATH and XDG_CURRENT_DESKTOP.
  static SystemNotificationSettings from_environment();

  records::Result<void, SettingsError> open() override;

 private:
  std::string search_path_;
  std::vector<SettingsProgram> candidates_;
};

}  // namespace host::desktop
