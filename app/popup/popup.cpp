/*
 * Holds the pop-up's rules: which cards are accepted, when one may chime, how the window is
 * described and found, and where it goes on the screen. Placement is computed in physical pixels
 * from a monitor's work area, with each converted value limited to the 32-bit range and the sums
 * done in 64 bits, so extreme input cannot overflow.
 */
#include "app/popup/popup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace app::popup {

namespace {

constexpr std::int64_t max_i32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t min_i32 = std::numeric_limits<std::int32_t>::min();

// Limits are tested on the double, before the cast, because casting a value out of range is
// undefined. 2.5 becomes 3, 1e12 becomes the 32-bit maximum and NaN becomes 0.
std::int64_t saturated(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= double(max_i32)) return max_i32;
  if (rounded <= double(min_i32)) return min_i32;
  return static_cast<std::int64_t>(rounded);
}

bool within(const std::optional<std::string>& text, std::size_t limit) { return !text || text->size() <= limit; }

}  // namespace

// The event id must not be empty and the count must not be zero; a missing title or detail passes.
bool card_acceptable(const records::Card& card) {
  return !card.event_id.empty() && card.event_id.size() <= 64 && card.game.size() <= 32 && card.address.size() <= 64 &&
         card.hostname.size() <= 256 && card.count != 0 && within(card.title, 256) && within(card.detail, 256);
}

bool take_chime(PopupState& state, bool sound) {
  if (!sound) return false;
  // The exchange reads and sets the flag in one step, so of several cards arriving together only
  // one gets the chime. A silent card leaves the flag untouched.
  return !state.chimed.exchange(true);
}

shell::WindowDescription popup_window() {
  shell::WindowDescription d;
  d.label = window_label;
  d.page = "popup.html";
  d.title = "Quillmar alert";
  d.inner_size = {popup_width, 120};
  d.resizable = false;
  // Created hidden and unfocused; fit_alert_popup shows it once the height is known.
  d.visible = false;
  d.decorated = false;
  d.shadow = true;
  d.always_on_top = true;
  d.focused = false;
  d.focusable = false;
  d.skip_taskbar = true;
  d.notification = true;
  d.shares_process_with = "main";
  d.plays_sound_unprompted = true;
  return d;
}

records::Result<std::shared_ptr<shell::Window>, shell::ShellError> popup_window_of(shell::App& app) {
  std::optional<records::Result<std::shared_ptr<shell::Window>, shell::ShellError>> out;
  // Looking up and creating both run on the main thread, so two concurrent calls cannot each find
  // no window and create one. The captures by reference hold because the synchronous call waits
  // for the lambda to finish.
  auto find_or_make = [&app, &out] {
    if (auto window = app.get_window(window_label)) {
      out.emplace(std::move(window));
      return;
    }
    out.emplace(app.create_window(popup_window()));
  };
  if (app.on_main_thread()) {
    find_or_make();
  } else if (auto done = app.invoke_on_main_sync(find_or_make); !done) {
    return records::Err{done.error()};
  }
  return std::move(*out);
}

PixelRect place_popup(const PixelRect& work_area, double scale, double height) {
  const std::int64_t width = saturated(popup_width * scale);
  const std::int64_t tall = saturated(std::min(height, max_popup_height) * scale);
  const std::int64_t margin = saturated(popup_margin * scale);
  const std::int64_t area_width = std::min(work_area.width, max_i32);
  const std::int64_t area_height = std::min(work_area.height, max_i32);
  // Puts the window in the lower right corner, one margin from both edges. In a work area 1920
  // wide starting at 0, a width of 400 and a margin of 20 would give a left edge of 1500.
  return {work_area.left + area_width - width - margin, work_area.top + area_height - tall - margin, width, tall};
}

PixelRect physical_work_area(const shell::Monitor& monitor) {
  const double s = monitor.scale_factor;
  const shell::Rect& a = monitor.work_area;
  return {saturated(a.x * s), saturated(a.y * s), saturated(a.width * s), saturated(a.height * s)};
}

}  // namespace app::popup
