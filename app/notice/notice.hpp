// Desktop notifications of the program: the checks and wording of a plain
// notice and of a player alert, the way back into the program when one is
// clicked (shared with the alert pop-up), and the notifier the program
// registers at start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/telemetry_event.hpp"
#include "shell/app.hpp"
#include "shell/services/notifier.hpp"

namespace app::notice {

inline constexpr const char* player_alert_open_event = "quillmar://player-alert-open";
inline constexpr const char* invalid_notice_text = "Invalid notice";
inline constexpr const char* invalid_player_alert_text = "Invalid player alert";
inline constexpr const char* no_notifier_text = "Desktop notifications are not available in this run.";

// The notifier as the program registers it (one per run, built on the main
// thread so that clicks come back on the main loop).
struct NoticeService {
  std::shared_ptr<shell::services::Notifier> notifier;
};

// A title that is blank after trimming white space, a title over 256 bytes
// or a body over 512 bytes is refused.
bool notice_acceptable(std::string_view title, std::string_view body);

struct Worded {
  std::string title;
  std::string body;
};

// "<count> player|players on <hostname>" over the detail, or over "A server
// you follow is no longer empty."; none for an alert the checks refuse.
std::optional<Worded> word_player_alert(std::string_view event_id, std::string_view hostname, std::uint32_t count,
                                        const std::optional<std::string>& detail);

// The identity notifications are shown under: the application identifier
// (the desktop entry's name).
std::string toast_app_id(const shell::App& app);

// {"eventId", "join"}.
std::string player_alert_open_json(std::string_view event_id, bool join);

// Records the click, brings the main window forward and tells the main page
// which alert to open. Any thread.
void open_player_alert(shell::App& app, std::string_view event_id, bool join, records::AlertVia via);

}  // namespace app::notice
