/*
 * Checks and words notifications, and carries a click back into the program. The checks measure
 * length in bytes and refuse the text as a whole, never shortening it. Opening an alert records
 * the action, shows the main window and then emits the event with the alert's id to the pages.
 */
#include "app/notice/notice.hpp"

#include "app/telemetry/service.hpp"
#include "app/tray/tray.hpp"
#include "core/mapindex/map_key.hpp"
#include "records/json/writer.hpp"

namespace app::notice {

namespace {

constexpr std::size_t max_title = 256;
constexpr std::size_t max_body = 512;
constexpr std::size_t max_event_id = 64;
constexpr std::size_t max_hostname = 256;
constexpr std::size_t max_detail = 256;

}  // namespace

// Trimming serves only the blank test; the limit applies to the title as given, surrounding spaces
// included.
bool notice_acceptable(std::string_view title, std::string_view body) {
  return !core::mapindex::trim_white_space(title).empty() && title.size() <= max_title && body.size() <= max_body;
}

std::optional<Worded> word_player_alert(std::string_view event_id, std::string_view hostname, std::uint32_t count,
                                        const std::optional<std::string>& detail) {
  std::optional<std::string> kept;
  // A blank detail is treated as absent, so it is replaced by the default sentence and its length
  // is not checked: 300 spaces pass, 300 letters are refused.
  if (detail && !core::mapindex::trim_white_space(*detail).empty()) kept = *detail;
  if (event_id.empty() || event_id.size() > max_event_id || count == 0 || hostname.size() > max_hostname ||
      (kept && kept->size() > max_detail)) {
    return std::nullopt;
  }
  Worded worded;
  // A count of 1 gives "1 player on Alpha", a count of 3 "3 players on Alpha". Zero was refused
  // above.
  worded.title = std::to_string(count) + (count == 1 ? " player" : " players") + " on " + std::string(hostname);
  worded.body = kept ? *kept : std::string("A server you follow is no longer empty.");
  return worded;
}

std::string toast_app_id(const shell::App& app) { return app.identity().identifier; }

std::string player_alert_open_json(std::string_view event_id, bool join) {
  records::json::Writer writer;
  writer.begin_object();
  writer.key("eventId");
  writer.string(event_id);
  writer.key("join");
  writer.boolean(join);
  writer.end_object();
  return writer.take();
}

void open_player_alert(shell::App& app, std::string_view event_id, bool join, records::AlertVia via) {
  if (const auto telemetry = app.state<app::telemetry::Telemetry>()) {
    app::telemetry::capture(*telemetry,
                            records::telemetry_event::AlertAction{
                                via, join ? records::AlertActionKind::Join : records::AlertActionKind::Open});
  }
  tray::show_main_window(app);
  app.emit_all(player_alert_open_event, player_alert_open_json(event_id, join));
}

}  // namespace app::notice
