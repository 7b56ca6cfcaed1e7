// The alert pop-up: a small frameless window of the program's own, in the
// bottom-right corner of the screen, above other windows and never taking
// the focus, with a queue of cards for the time before its page listens.
// The native side owns the window and the one chime per burst; the page owns
// the cards and reports its height.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "records/card.hpp"
#include "records/result.hpp"
#include "shell/app.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"

namespace app::popup {

inline constexpr const char* window_label = "alert-popup";
inline constexpr const char* card_event = "quillmar://popup-card";
inline constexpr const char* snooze_event = "quillmar://popup-snooze";
inline constexpr const char* more_event = "quillmar://popup-more";
inline constexpr const char* invalid_text = "Invalid pop-up";
inline constexpr const char* unavailable_text = "Quillmar's pop-up state is unavailable";
inline constexpr const char* unknown_action_text = "Unknown pop-up action";
inline constexpr double popup_width = 360;
inline constexpr double max_popup_height = 720;
inline constexpr double popup_margin = 16;

// The registered state: cards waiting for the page (oldest first) and
// whether the page listens, behind one lock; the chime flag beside it.
struct PopupState {
  std::mutex lock;
  std::vector<records::Card> pending;
  bool ready = false;
  std::atomic<bool> chimed{false};
};

// Whether a card keeps to the limits (bytes of UTF-8): event id 1 to 64,
// game at most 32, address at most 64, host name at most 256, count not 0,
// title and detail at most 256 each when present.
bool card_acceptable(const records::Card& card);

// The chime of a card: only the first sounding card of a burst chimes.
bool take_chime(PopupState& state, bool sound);

// The window as it is made: 360 x 120, not resizable, hidden, undecorated,
// above the others, never focused, out of the taskbar and pager, a
// notification; its page shares the main page's web process.
shell::WindowDescription popup_window();

// Looks the window up, or makes it, in one step on the main thread, so
// that two alerts at once never both make it.
records::Result<std::shared_ptr<shell::Window>, shell::ShellError> popup_window_of(shell::App& app);

// A rectangle in physical pixels.
struct PixelRect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Where the pop-up goes, in physical pixels: size 360 x min(height, 720)
// scaled (rounded, saturated to 32 bits), at the work area's bottom right
// less a 16-pixel margin, scaled.
PixelRect place_popup(const PixelRect& work_area, double scale, double height);

// A monitor's work area in physical pixels (its logical rectangle scaled).
PixelRect physical_work_area(const shell::Monitor& monitor);

}  // namespace app::popup
