// Start-up: the set-up hook that starts the log and registers every state
// the program keeps for the whole run, in a fixed order (and starts the
// removal of staging folders that killed runs left); the second-start
// callback; and the forwarding of window events to the tray module.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main/build_settings.hpp"
#include "host/credentials/store.hpp"
#include "records/result.hpp"
#include "shell/app.hpp"
#include "shell/services/folder_picker.hpp"
#include "shell/services/notifier.hpp"
#include "shell/services/tray_icon.hpp"
#include "shell/window.hpp"

namespace app::startup {

inline constexpr std::string_view background_flag = "--background";

// What the hook needs from the program's entry.
struct SetupServices {
  // Makes the tray icon; none where the desktop has no tray at all.
  std::shared_ptr<shell::services::TrayIconFactory> tray;
  // The build's settings: with them the command runtime and the settings
  // are registered before any other state, for the dispatcher.
  std::optional<main::BuildSettings> settings;
  // Makes the desktop's folder picker, on the main thread during set-up, as
  // the application's FolderPicker; none where the shell's own dialog
  // service registers one (the headless shell).
  std::function<std::shared_ptr<shell::services::FolderPicker>()> folder_picker;
  // Makes the desktop notifier, on the main thread; none leaves the run
  // without notifications.
  std::function<std::shared_ptr<shell::services::Notifier>()> notifier;
  // The credential store of RCON passwords (the system's keyring); none:
  // passwords last until the program closes.
  std::shared_ptr<host::credentials::Store> credentials;
  // Told the name of each of the fourteen states as it is registered.
  std::function<void(std::string_view state)> registered;
};

// The set-up hook: runs once on the main thread when the loop is ready and
// the main window exists. Fails only when the main window's icon cannot be
// read or set; the program then stops (status 101).
records::Result<void, std::string> setup(shell::App& app, const SetupServices& services);

// Whether a process's arguments ask for a start in the tray: an argument
// after the program's path that is exactly "--background".
bool starts_in_background(const std::vector<std::string>& args);

// A second copy handed over its arguments: bring the main window back,
// unless the copy was a start at sign-in ("--background").
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& working_folder);

// Every event of every window goes to the tray module.
void forward_window_event(shell::Window& window, shell::WindowEvent& event);

}  // namespace app::startup
