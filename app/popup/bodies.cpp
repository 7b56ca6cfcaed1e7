/*
 * Runs the alert pop-up, from the arrival of a card to the buttons pressed on it. A new card goes
 * to the window at once if its page has reported ready, otherwise into a pending list that
 * alert_popup_ready hands over. The window is sized, placed and shown by fit_alert_popup, not when
 * the card arrives, and the same command hides it. PopupState, shared by these commands, holds the
 * ready flag and the pending list under one lock, and the chime flag as an atomic.
 */
#include "app/popup/bodies.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/logs/event.hpp"
#include "app/main/command_registry.hpp"
#include "app/notice/notice.hpp"
#include "app/popup/popup.hpp"
#include "app/telemetry/service.hpp"
#include "app/tray/tray.hpp"
#include "records/json/json.hpp"

namespace app::popup {

namespace {

constexpr const char* log_target = "quillmar_app::popup";

main::Answer shell_failure(shell::ShellError error) { return main::reject_text(std::string(shell::message(error))); }

// The state, or none when the set-up hook did not register it.
std::shared_ptr<PopupState> popup_state(shell::App& app) { return app.state<PopupState>(); }

}  // namespace

namespace bodies {

asio::awaitable<main::Answer> show_alert_popup(shell::App& app, records::Card card, bool sound) {
  if (!card_acceptable(card)) co_return main::reject_text(invalid_text);
  auto window = popup_window_of(app);
  if (!window) {
    logs::warn(log_target, "could not create the alert pop-up window", {{"error", shell::message(window.error())}});
    co_return shell_failure(window.error());
  }
  logs::debug(log_target, "showing an alert pop-up", {{"event_id", card.event_id}, {"sound", sound}});
  // Only cards without a title of their own are counted as alerts shown.
  if (!card.title) {
    if (const auto telemetry = app.state<app::telemetry::Telemetry>()) {
      app::telemetry::capture(*telemetry, records::telemetry_event::AlertShown{records::AlertVia::Popup});
    }
  }
  const auto state = popup_state(app);
  if (!state) co_return main::reject_text(unavailable_text);
  // Set before the card is queued or written, so that both ways of delivery carry the same chime
  // decision.
  card.chime = take_chime(*state, sound);
  bool ready = false;
  {
    // Testing the flag and queueing the card must happen under one lock. Otherwise the page could
    // report ready and collect the list in between, and the card would stay in a list already
    // emptied.
    std::lock_guard guard(state->lock);
    ready = state->ready;
    if (!ready) state->pending.push_back(card);
  }
  if (ready) {
    auto text = records::json::write_compact(card);
    if (!text) co_return main::reject_text(text.error());
    if (auto sent = app.emit_to(window_label, card_event, std::move(*text)); !sent)
      co_return shell_failure(sent.error());
  }
  co_return main::resolve_bool(true);
}

records::Result<std::vector<records::Card>, std::string> alert_popup_ready(shell::App& app) {
  const auto state = popup_state(app);
  if (!state) return records::Err{std::string(unavailable_text)};
  std::vector<records::Card> cards;
  {
    std::lock_guard guard(state->lock);
    // Setting the flag and taking the list in one locked step means that each card is either in
    // this list or sent as an event, not both. Nothing here clears the flag again, so later cards
    // skip the list.
    state->ready = true;
    cards.swap(state->pending);
  }
  return cards;
}

main::Answer fit_alert_popup(shell::App& app, double height) {
  const auto window = app.get_window(window_label);
  if (!window) return main::resolve_null();
  // A height that is zero, negative, infinite or not a number means there is nothing to show.
  // Clearing the chime flag lets the next card with sound chime again.
  if (!std::isfinite(height) || height <= 0) {
    if (const auto state = popup_state(app)) state->chimed.store(false);
    if (auto hidden = window->hide(); !hidden) return shell_failure(hidden.error());
    return main::resolve_null();
  }
  const double tall = std::min(height, max_popup_height);
  if (auto sized = window->set_inner_size({popup_width, tall}); !sized) return shell_failure(sized.error());

  std::optional<shell::Monitor> at_cursor;
  // The monitor under the cursor is preferred. A cursor position that cannot be read is passed
  // over, and NoMonitor just leaves the choice to the primary monitor; other monitor errors end
  // the command.
  if (auto cursor = window->cursor_position()) {
    auto monitor = window->monitor_from_point(*cursor);
    if (!monitor && monitor.error() != shell::ShellError::NoMonitor) return shell_failure(monitor.error());
    if (monitor) at_cursor = *monitor;
  }
  std::optional<shell::Monitor> chosen = at_cursor;
  auto primary = window->primary_monitor();
  if (!primary && primary.error() != shell::ShellError::NoMonitor) return shell_failure(primary.error());
  if (!chosen && primary) chosen = *primary;
  // With no monitor at all the window keeps its present position but is still shown.
  if (chosen) {
    const PixelRect place = place_popup(physical_work_area(*chosen), chosen->scale_factor, height);
    // The shell places windows in logical pixels.
    const double scale = chosen->scale_factor > 0 ? chosen->scale_factor : 1.0;
    if (auto moved = window->set_position({double(place.left) / scale, double(place.top) / scale}); !moved) {
      return shell_failure(moved.error());
    }
  }
  auto visible = window->is_visible();
  // Shown last, after sizing and moving, so that it does not appear at its old place. If
  // visibility cannot be read, the window is shown anyway.
  if (!visible || !*visible) {
    if (auto shown = window->show(); !shown) return shell_failure(shown.error());
  }
  return main::resolve_null();
}

records::Result<void, std::string> alert_popup_action(shell::App& app, const std::string& action,
                                                      const std::string& event_id) {
  // Both actions share one path with the desktop notification's click; only the join flag differs.
  // Snooze leaves the main window as it is, while "more" brings it forward before its event is
  // sent.
  if (action == "open" || action == "join") {
    notice::open_player_alert(app, event_id, action == "join", records::AlertVia::Popup);
  } else if (action == "snooze") {
    if (const auto telemetry = app.state<app::telemetry::Telemetry>()) {
      app::telemetry::capture(*telemetry, records::telemetry_event::AlertAction{records::AlertVia::Popup,
                                                                                records::AlertActionKind::Snooze});
    }
    (void)app.emit_to("main", snooze_event, "null");
  } else if (action == "more") {
    tray::show_main_window(app);
    (void)app.emit_to("main", more_event, "null");
  } else {
    return records::Err{std::string(unknown_action_text)};
  }
  return {};
}

// True where a window can be placed and kept above the others (X11).
bool popup_supported(shell::App& app) { return app.places_windows(); }

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability alerts{"alerts", "The alert pop-up is"};
  constexpr main::Availability popup{"alert-popup", "The alert pop-up is"};
  // Showing is a task, so it runs off the main thread and popup_window_of has to move over to it
  // for the window. The quick commands already run there and use the window directly.
  registry.task<&bodies::show_alert_popup>("show_alert_popup", alerts, main::keys("card", "sound"));
  registry.quick<&bodies::popup_supported>("popup_supported", alerts);
  registry.quick<&bodies::alert_popup_ready>("alert_popup_ready", popup);
  registry.quick<&bodies::alert_popup_action>("alert_popup_action", popup, main::keys("action", "eventId"));
  registry.quick<&bodies::fit_alert_popup>("fit_alert_popup", popup, main::keys("height"));
}

}  // namespace app::popup
