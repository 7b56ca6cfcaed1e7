// The tray icon: an icon in the desktop's notification area with a tooltip
// and a context menu, whose clicks reach the program as events.
//
// Everything here runs on the GLib main context: create the icon there, and
// its handlers are called there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"

namespace shell::services {

enum class TrayError {
  NoNotificationArea,
  NoSessionBus,
  InvalidIcon,
  InvalidMenu,
  NameNotAcquired,
  ExportFailed,
  RegistrationRefused,
  MenuFailed,
};

std::string_view message(TrayError error);

// One square or rectangular bitmap, four bytes a pixel in R, G, B, A order,
// rows top to bottom.
struct IconBitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Whether the bitmap's size and byte count agree (at most 1024 pixels a side).
bool is_valid(const IconBitmap& icon);

// A menu entry: an item with an id and a text, or a separator.
struct TrayMenuEntry {
  std::string id;
  std::string text;
  bool enabled = true;
  bool separator = false;

  static TrayMenuEntry item(std::string id, std::string text, bool enabled = true) {
    return TrayMenuEntry{std::move(id), std::move(text), enabled, false};
  }
  static TrayMenuEntry make_separator() { return TrayMenuEntry{{}, {}, true, true}; }
};

// Whether every item has an id and no two items share one.
bool is_valid(const std::vector<TrayMenuEntry>& menu);

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

// A click or pointer event on the icon itself.
struct TrayIconEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

struct TrayIconSpec {
  std::string id;
  IconBitmap icon;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  // When false a left click never opens the menu; it reaches on_icon_event.
  bool menu_on_left_click = false;
  // Called with the item's id when a menu item is chosen.
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// A tray icon that exists; destroying the object removes it.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual records::Result<void, TrayError> set_visible(bool visible) = 0;
  virtual records::Result<void, TrayError> set_tooltip(const std::string& text) = 0;
  virtual records::Result<void, TrayError> set_icon(const IconBitmap& icon) = 0;
};

// Makes tray icons; the desktop implementation is make_desktop_tray_factory.
class TrayIconFactory {
 public:
  virtual ~TrayIconFactory() = default;
  virtual records::Result<std::unique_ptr<TrayIcon>, TrayError> create(TrayIconSpec details) = 0;
  // Waits, on the main context, for a notification area that may come up
  // after the program (a panel still starting at sign-in): calls `done` once,
  // with true as soon as one is there (at once when it already is), or with
  // false when `within` passed first. A factory with no way to tell answers
  // false at once.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): an override keeps `done` until it answers
  virtual void when_available(std::chrono::milliseconds within, std::function<void(bool)> done) {
    (void)within;
    done(false);
  }
  // Whether a notification area is there now; false from a factory with no
  // way to tell.
  virtual bool available_now() const { return false; }
};

// Converts RGBA rows to the ARGB32 pixels, in network byte order, that the
// StatusNotifierItem protocol carries.
std::vector<std::uint8_t> rgba_to_network_argb(const IconBitmap& icon);

}  // namespace shell::services
