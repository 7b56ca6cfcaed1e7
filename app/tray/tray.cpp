/*
 * Decides what closing the main window does and keeps the tray icon that can bring it back.
 * Requests go through set_close_to_tray, which makes the icon on first need, shows or hides it
 * later, and sets the flag that on_main_window_event reads on a close. Menu and icon events arrive
 * through the callbacks given to the factory and can end in show_main_window or quit. The shared
 * TrayState guards the icon with a mutex, so showing the window, which may lead back to code that
 * takes it, waits until it is released.
 */
#include "app/tray/tray.hpp"

#include <utility>
#include <vector>

#include "app/icons/icons.hpp"
#include "app/logs/event.hpp"
#include "app/tray/applications_menu.hpp"

namespace app::tray {
namespace {

namespace services = shell::services;

services::IconBitmap to_tray_bitmap(const shell::RgbaImage& image) {
  return services::IconBitmap{static_cast<int>(image.width), static_cast<int>(image.height), image.pixels};
}

// The tray's icon for the main window's scale; the smallest when the window
// is missing or its scale cannot be read.
services::IconBitmap tray_bitmap_for_main(shell::App& app) {
  double scale = 1.0;
  if (auto window = app.get_window("main")) {
    if (auto read = window->scale_factor()) scale = *read;
  }
  return to_tray_bitmap(icons::tray_icon(scale));
}

std::string text_of(services::TrayError error) { return std::string(services::message(error)); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// False also when the window is missing or its visibility cannot be read, so callers act only on a
// window known to be hidden.
bool main_window_hidden(shell::App& app) {
  auto window = app.get_window("main");
  if (!window) return false;
  auto visible = window->is_visible();
  return visible && !*visible;
}

// The limit counts bytes, not characters: 64 two-byte letters fill it exactly and one more is
// refused. Empty or all-blank text never reaches the `true` inside the loop and is refused too.
bool valid_tooltip(const std::string& text) {
  if (text.size() > 128) return false;
  for (char c : text) {
    if (!is_blank(c)) return true;
  }
  return false;
}

}  // namespace

std::string reach_json(const DesktopReach& reach) {
  std::string text = R"({"notificationArea":)";
  text += reach.notification_area ? "true" : "false";
  text += R"(,"applicationsMenu":)";
  text += reach.applications_menu ? "true" : "false";
  text += '}';
  return text;
}

records::Result<DesktopReach, std::string> set_close_to_tray(shell::App& app, bool enabled) {
  auto state = app.state<TrayState>();
  if (!state) return records::Err{std::string(unavailable_text)};
  DesktopReach reach;
  {
    std::lock_guard lock(state->mutex_);
    // Called on the spot, with the lock held. Its returns leave only the lambda, so a success goes
    // on past the block to the steps that need the lock released, with `reach` already filled in
    // by reference.
    auto switched = [&]() -> records::Result<void, std::string> {
      if (state->tray_) {
        reach.notification_area = true;
        // An icon that fails to show or hide leaves close-to-tray off, whichever way was asked, so
        // a close then ends the program instead of hiding the window behind an icon in doubt.
        if (auto shown = state->tray_->set_visible(enabled); !shown) {
          state->close_to_tray_ = false;
          return records::Err{text_of(shown.error())};
        }
        state->close_to_tray_ = enabled;
        return {};
      }
      // Without an icon there is nothing to hide, and none is made just to switch off; the factory
      // is only asked whether an area exists, for the answer.
      if (!enabled) {
        state->close_to_tray_ = false;
        reach.notification_area = state->factory_ && state->factory_->available_now();
        return {};
      }
      // No notification area: the window hides all the same, and a second
      // start brings it back.
      const auto without_area = [&state] {
        if (!state->close_to_tray_) {
          logs::info(log_target,
                     "no notification area: closing the main window hides it, and starting Quillmar again "
                     "brings it back");
        }
        state->close_to_tray_ = true;
        return records::Result<void, std::string>{};
      };
      if (!state->factory_) return without_area();
      services::TrayIconSpec details;
      // The desktop keeps the item's settings under the program's identifier.
      details.id = app.identity().identifier;
      details.icon = tray_bitmap_for_main(app);
      details.tooltip = tray_tooltip;
      // on_tray_menu_event compares these ids as text; an id changed on one side only would leave
      // its item doing nothing.
      details.menu = {services::TrayMenuEntry::item("tray-open", "Open Quillmar"),
                      services::TrayMenuEntry::make_separator(),
                      services::TrayMenuEntry::item("tray-quit", "Quit Quillmar")};
      // on_tray_icon_event takes the left click to show the window, so the click must not open the
      // menu as well.
      details.menu_on_left_click = false;
      // The application handle lives for the whole run, as does the icon.
      shell::App* handle = &app;
      details.on_menu = [handle](const std::string& id) { on_tray_menu_event(*handle, id); };
      details.on_icon_event = [handle](const services::TrayIconEvent& e) { on_tray_icon_event(*handle, e); };
      auto made = state->factory_->create(std::move(details));
      // Only this error counts as success without an icon; the others switch close-to-tray off and
      // go back to the caller.
      if (!made && made.error() == services::TrayError::NoNotificationArea) return without_area();
      if (!made) {
        state->close_to_tray_ = false;
        return records::Err{text_of(made.error())};
      }
      state->tray_ = std::move(*made);
      state->close_to_tray_ = true;
      reach.notification_area = true;
      return {};
    }();
    if (!switched) return records::Err{switched.error()};
  }
  // Out of the lock: showing the window may report a scale change, whose
  // handler takes it.
  if (!enabled && main_window_hidden(app)) show_main_window(app);
  reach.applications_menu = applications_menu_has(app);
  return reach;
}

records::Result<void, std::string> set_tray_tooltip(shell::App& app, const std::string& text) {
  if (!valid_tooltip(text)) return records::Err{std::string(invalid_tooltip_text)};
  auto state = app.state<TrayState>();
  if (!state) return records::Err{std::string(unavailable_text)};
  std::lock_guard lock(state->mutex_);
  // Without an icon the text is accepted but not kept: an icon made later starts with
  // `tray_tooltip`.
  if (!state->tray_) return {};
  if (auto set = state->tray_->set_tooltip(text); !set) return records::Err{text_of(set.error())};
  return {};
}

void quit(shell::App& app) { app.exit(0); }

void show_main_window(shell::App& app) {
  auto window = app.get_window("main");
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void start_hidden(shell::App& app) {
  if (auto in_tray = set_close_to_tray(app, true); !in_tray) {
    // The tray failed otherwise than for want of an area: the window stays.
    logs::warn(log_target,
               "started with --background, but the tray icon could not be made: the main window stays "
               "visible",
               {{"error", in_tray.error()}});
    return;
  }
  if (auto window = app.get_window("main")) (void)window->hide();

  // At sign-in the panel may come up after the program: wait for it a while.
  auto state = app.state<TrayState>();
  // Goes on only when close-to-tray is on without an icon: once an icon is made there is nothing
  // to wait for, and with no factory none can come.
  if (!state || !state->without_icon() || !state->factory_) return;
  shell::App* handle = &app;
  // The callback may run after this function has returned, so it captures the app pointer rather
  // than the locals and looks the state up again.
  state->factory_->when_available(notification_area_wait, [handle](bool there) {
    auto tray = handle->state<TrayState>();
    if (!there) {
      logs::info(log_target,
                 "no notification area came up after the start; starting Quillmar again brings the "
                 "main window back");
      // Unless the switch was turned off meanwhile (which shows the window).
      if (tray && tray->without_icon() && main_window_hidden(*handle)) {
        handle->emit_all(started_hidden_event, applications_menu_has(*handle) ? R"({"applicationsMenu":true})"
                                                                              : R"({"applicationsMenu":false})");
      }
      return;
    }
    // Switched off meanwhile, or the icon made by a later request.
    if (!tray || !tray->without_icon()) return;
    if (auto made = set_close_to_tray(*handle, true); !made) {
      logs::warn(log_target, "a notification area came up, but the tray icon could not be made",
                 {{"error", made.error()}});
    }
  });
}

// Takes the state's mutex, which is not recursive: never call this while holding it.
void update_tray_icon(shell::App& app, double scale) {
  auto state = app.state<TrayState>();
  if (!state) return;
  std::lock_guard lock(state->mutex_);
  if (!state->tray_) return;
  if (auto set = state->tray_->set_icon(to_tray_bitmap(icons::tray_icon(scale))); !set) {
    logs::warn(log_target, "could not update the tray icon", {{"error", text_of(set.error())}});
  }
}

void on_main_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (window.label() != "main") return;
  shell::App& app = window.app();
  switch (event.kind()) {
    case shell::WindowEvent::Kind::CloseRequested: {
      auto state = app.state<TrayState>();
      if (state && state->close_to_tray()) {
        event.prevent_close();
        (void)window.hide();
        // Whether an icon brings the window back, or only a second start.
        std::string payload = state->has_icon() ? R"({"icon":true)" : R"({"icon":false)";
        // Closes the object that the first part left open, giving for example
        // {"icon":false,"applicationsMenu":true}.
        payload += applications_menu_has(app) ? R"(,"applicationsMenu":true})" : R"(,"applicationsMenu":false})";
        app.emit_all(hidden_to_tray_event, payload);
        return;
      }
      // The main window closes and the program ends with it: the pop-up
      // window must not keep it alive.
      if (auto popup = app.get_window("alert-popup")) (void)popup->destroy();
      return;
    }
    case shell::WindowEvent::Kind::ScaleFactorChanged: {
      const double scale = event.scale_factor();
      // A title-bar icon that cannot be set is only logged, so the tray icon still gets its new
      // image.
      if (auto set = window.set_icon(icons::title_bar_icon(scale)); !set) {
        logs::warn(log_target, "could not update the title-bar icon",
                   {{"error", std::string(shell::message(set.error()))}});
      }
      update_tray_icon(app, scale);
      return;
    }
    default: return;
  }
}

void on_tray_menu_event(shell::App& app, const std::string& item_id) {
  if (item_id == "tray-open") {
    show_main_window(app);
  } else if (item_id == "tray-quit") {
    quit(app);
  }
}

// Acts on the left button's release alone; the press before it is ignored, so one click does not
// show the window twice.
void on_tray_icon_event(shell::App& app, const shell::services::TrayIconEvent& event) {
  if (event.kind == services::TrayEventKind::Click && event.button == services::MouseButton::Left &&
      event.state == services::ButtonState::Up) {
    show_main_window(app);
  }
}

}  // namespace app::tray
