// The main window's events, the tray icon and its two commands: what
// closing the main window does (hide it to the tray, or end the program),
// keeping the icons sharp on a scale change, the tray's menu and clicks, and
// the one way to bring the main window back. Everything here runs on the
// main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "records/result.hpp"
#include "shell/app.hpp"
#include "shell/services/tray_icon.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"

namespace app::tray {

inline constexpr const char* log_target = "quillmar_app::tray";
inline constexpr const char* hidden_to_tray_event = "quillmar://hidden-to-tray";
// A sign-in start's window stays out of sight with no icon to bring it back:
// no notification area came up while it waited.
inline constexpr const char* started_hidden_event = "quillmar://started-hidden";
inline constexpr const char* tray_tooltip = "Quillmar is watching your servers";
inline constexpr const char* unavailable_text = "Quillmar's tray state is unavailable";
inline constexpr const char* invalid_tooltip_text = "Invalid tray tooltip";
// How long a sign-in start waits for a notification area that comes up after
// the program before it settles for none.
inline constexpr std::chrono::seconds notification_area_wait{30};

// How a hidden main window comes back on this desktop: its icon in the
// notification area (there, or made, now), and a start from the
// applications menu (the desktop entry is installed).
struct DesktopReach {
  bool notification_area = false;
  bool applications_menu = false;
};

// The tray's registered state: the icon, absent until the first successful
// request to close to the tray, and whether closing the main window hides
// it. Where the desktop has no notification area (GNOME without its tray
// extension), close-to-tray is on without an icon: the window hides all the
// same and comes back from a second start (the applications menu, the
// desktop entry). Never saved: every run starts with close-to-tray off (on
// after a "--background" start), and the page sends the player's switch at
// every start.
class TrayState {
 public:
  // `factory` makes the icon; none where the desktop has no tray at all.
  explicit TrayState(std::shared_ptr<shell::services::TrayIconFactory> factory) : factory_(std::move(factory)) {}

  // Read without the lock by the close handler.
  bool close_to_tray() const { return close_to_tray_.load(); }
  bool has_icon() const {
    std::lock_guard lock(mutex_);
    return tray_ != nullptr;
  }
  // Close-to-tray is on with no icon, for want of a notification area.
  bool without_icon() const {
    std::lock_guard lock(mutex_);
    return close_to_tray_.load() && tray_ == nullptr;
  }

 private:
  friend records::Result<DesktopReach, std::string> set_close_to_tray(shell::App& app, bool enabled);
  friend records::Result<void, std::string> set_tray_tooltip(shell::App& app, const std::string& text);
  friend void update_tray_icon(shell::App& app, double scale);
  friend void start_hidden(shell::App& app);

  std::shared_ptr<shell::services::TrayIconFactory> factory_;
  mutable std::mutex mutex_;
  std::unique_ptr<shell::services::TrayIcon> tray_;  // behind mutex_
  std::atomic<bool> close_to_tray_{false};
};

// {"notificationArea":…,"applicationsMenu":…}, the answer of set_close_to_tray.
std::string reach_json(const DesktopReach& reach);

// The commands (quick: on the main thread). Close-to-tray is on exactly
// after a request with `enabled` true that succeeded; the icon, once made,
// is only shown or hidden, never removed. With no notification area the
// request succeeds without an icon (each later request tries again).
// Switched off while the main window is hidden (a "--background" start),
// the window shows: nothing would bring it back otherwise. A success
// answers how the window comes back on this desktop.
records::Result<DesktopReach, std::string> set_close_to_tray(shell::App& app, bool enabled);
records::Result<void, std::string> set_tray_tooltip(shell::App& app, const std::string& text);

// Ends the program with status 0, whether the main window is shown or
// hidden: the tray's "Quit Quillmar", the window's, and its Ctrl+Q. Nothing
// the player set changes (close-to-tray, the sign-in entry).
void quit(shell::App& app);

// Shows, un-minimises and focuses the main window, each step whatever the
// one before did; nothing when it does not exist.
void show_main_window(shell::App& app);

// A "--background" start: close-to-tray on and the main window hidden; when
// the tray fails otherwise than for want of a notification area the window
// stays shown. With no notification area yet, it waits up to
// `notification_area_wait` for one to come up and then makes the icon;
// when none came and the window is still kept out of sight, it broadcasts
// `started_hidden_event` with {"applicationsMenu":…}, so that the page can
// say once how to bring the window back.
void start_hidden(shell::App& app);

// Every event of every window; only the main window's close requests and
// scale changes are handled.
void on_main_window_event(shell::Window& window, shell::WindowEvent& event);

// The tray's menu items ("tray-open", "tray-quit") and clicks on the icon.
void on_tray_menu_event(shell::App& app, const std::string& item_id);
void on_tray_icon_event(shell::App& app, const shell::services::TrayIconEvent& event);

// The tray icon's image for a new scale (the window's icon is done by the
// caller); nothing without an icon.
void update_tray_icon(shell::App& app, double scale);

}  // namespace app::tray
