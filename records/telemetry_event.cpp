/*
 * Turns a telemetry event into one JSON object that holds the event's name and its properties.
 * event_properties takes the name from a table by the variant's index, then visits the event, and
 * the type of the alternative selects the properties overload that fills in the rest. Enumerations
 * pass through wire_name, which looks their values up in the name tables, so the order of each
 * table matters as much as its texts. Events from the interface first go through from_ui_event,
 * which rebuilds them as telemetry events. The crash record is built from nested helpers, from the
 * exception down to its single stack frame.
 */
#include "records/telemetry_event.hpp"

#include <type_traits>

namespace records {
namespace {

// Uses the enumerator's value as the index into its table. A value at or past the end gives an
// empty view instead of reading outside the array; a negative one becomes a huge index in the cast
// and ends the same way. The views point to string literals, so they stay valid for the whole run.
template <class E, std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, E v) {
  const auto i = static_cast<std::size_t>(v);
  return i < N ? names[i] : std::string_view{};
}

// In this and the following tables the position is the enumerator's value. An enumerator inserted
// in the middle needs its name at the same place, or each later value is written under its
// neighbour's name. Too many names for the declared size do not compile, but too few leave empty
// views at the end.
constexpr std::array<std::string_view, 3> download_source_names{"server_files", "catalogue", "browse"};
constexpr std::array<std::string_view, 15> map_download_error_names{
    "timeout",   "network",           "http_not_found", "http_refused", "http_server",
    "corrupt",   "invalid_archive",   "unsafe_archive", "wrong_map",    "already_exists",
    "disk_full", "permission_denied", "file_system",    "malformed",    "unknown"};
constexpr std::array<std::string_view, 8> map_failure_stage_names{"lookup",  "manifest", "local_copy", "download",
                                                                  "archive", "mismatch", "install",    "setup"};
constexpr std::array<std::string_view, 3> play_time_names{"under_a_minute", "up_to_ten_minutes", "over_ten_minutes"};
constexpr std::array<std::string_view, 10> admin_action_kind_names{
    "kick",          "ban",          "message",       "say",       "change_map",
    "restart_round", "set_rotation", "set_game_type", "read_cvar", "console"};
constexpr std::array<std::string_view, 10> join_failure_reason_names{
    "server_gone",     "server_files_pending", "game_install_missing", "engine_missing", "no_writable_folder",
    "download_failed", "current_map_missing",  "unconfirmed",          "launch_failed",  "unknown"};
constexpr std::array<std::string_view, 3> engine_install_outcome_names{"installed", "updated", "deferred"};
constexpr std::array<std::string_view, 3> update_stage_names{"check", "download", "install"};
constexpr std::array<std::string_view, 2> alert_via_names{"popup", "notification"};
constexpr std::array<std::string_view, 3> alert_action_kind_names{"open", "join", "snooze"};
constexpr std::array<std::string_view, 2> section_names{"content", "admin"};
constexpr std::array<std::string_view, 3> folder_method_names{"automatic", "browsed", "typed"};
constexpr std::array<std::string_view, 2> folder_rejection_names{"not_a_game", "unreadable"};

// Indexed by the position of the alternative in TelemetryEvent, so a new event goes into both
// lists at the same place.
constexpr std::array<std::string_view, 36> event_names{"app_started",
                                                       "$exception",
                                                       "game_install_detected",
                                                       "game_install_not_found",
                                                       "first_run_completed",
                                                       "server_list_loaded",
                                                       "server_list_failed",
                                                       "server_selected",
                                                       "map_download_started",
                                                       "map_download_completed",
                                                       "map_download_failed",
                                                       "content_removed",
                                                       "section_opened",
                                                       "admin_server_added",
                                                       "admin_server_add_failed",
                                                       "admin_action",
                                                       "join_clicked",
                                                       "game_launched",
                                                       "join_failed",
                                                       "game_exited",
                                                       "engine_install_started",
                                                       "engine_install_completed",
                                                       "engine_install_failed",
                                                       "update_offered",
                                                       "update_started",
                                                       "update_failed",
                                                       "update_cancelled",
                                                       "app_updated",
                                                       "alert_shown",
                                                       "alert_action",
                                                       "alert_watch_added",
                                                       "alert_watch_removed",
                                                       "alert_threshold_changed",
                                                       "setup_folder_found",
                                                       "setup_folder_rejected",
                                                       "setup_folder_protected"};
// Catches an alternative added without enlarging the table. It compares only the sizes: two names
// in swapped places still compile.
static_assert(std::variant_size_v<TelemetryEvent> == event_names.size());

using json::Value;
namespace ev = telemetry_event;

// Adds one property; the object keeps its keys sorted.
void add(Value& o, std::string_view key, Value v) { o.set(key, std::move(v)); }
void add_game(Value& o, TargetGame g) { add(o, "game", g.wire_name()); }
void add_engine(Value& o, EngineChoice e) { add(o, "engine", e.wire_name()); }
// Without a kind the key is left out altogether; it is not written as null.
void add_kind(Value& o, const std::optional<CatalogueKind>& k) {
  if (k) add(o, "kind", k->wire_name());
}

// An event without properties still needs its overload, because std::visit compiles the call for
// each alternative of the variant. The empty body leaves just the event's name in the object.
void properties(const ev::AppStarted&, Value&) {}
// The exception goes out as a list, here always with one record. crashed_version is a property of
// the event itself and stays outside that record.
void properties(const ev::Exception& e, Value& o) {
  Value list = Value::array();
  list.push_back(exception_record(e.entry));
  add(o, "$exception_list", std::move(list));
  add(o, "crashed_version", e.crashed_version);
}
// Keeps the order of e.games. With no games the key is still written, with an empty array.
void properties(const ev::GameInstallDetected& e, Value& o) {
  Value games = Value::array();
  for (TargetGame g : e.games) games.push_back(g.wire_name());
  add(o, "games", std::move(games));
}
void properties(const ev::GameInstallNotFound&, Value&) {}
void properties(const ev::FirstRunCompleted& e, Value& o) {
  add_game(o, e.game);
  add_engine(o, e.engine);
}
void properties(const ev::ServerListLoaded& e, Value& o) {
  add_game(o, e.game);
  add_engine(o, e.engine);
  add(o, "server_count", e.server_count);
  add(o, "cancelled", e.cancelled);
  add(o, "remembered", e.remembered);
  add(o, "skipped_packages", e.skipped_packages);
}
void properties(const ev::ServerListFailed& e, Value& o) {
  add_game(o, e.game);
  add_engine(o, e.engine);
  // The type of the field selects the wire_name overload, so the same call serves each enumeration
  // that has one.
  add(o, "reason", wire_name(e.reason));
}
void properties(const ev::ServerSelected& e, Value& o) { add(o, "ready", e.ready); }
void properties(const ev::MapDownloadStarted& e, Value& o) {
  add(o, "source", wire_name(e.source));
  add(o, "count", e.count);
  add_kind(o, e.kind);
}
void properties(const ev::MapDownloadCompleted& e, Value& o) {
  add(o, "source", wire_name(e.source));
  add(o, "installed", e.installed);
  add_kind(o, e.kind);
}
// Carries one stage and one error next to the failed figure, not one for each failure.
void properties(const ev::MapDownloadFailed& e, Value& o) {
  add(o, "source", wire_name(e.source));
  add(o, "failed", e.failed);
  add(o, "stage", wire_name(e.stage));
  add(o, "error", wire_name(e.error));
  add_kind(o, e.kind);
}
// The kind is not optional here, so it is added directly and the key is always present, unlike in
// the map download events.
void properties(const ev::ContentRemoved& e, Value& o) { add(o, "kind", e.kind.wire_name()); }
void properties(const ev::SectionOpened& e, Value& o) { add(o, "section", wire_name(e.section)); }
void properties(const ev::AdminServerAdded&, Value&) {}
void properties(const ev::AdminServerAddFailed& e, Value& o) { add(o, "reason", wire_name(e.reason)); }
void properties(const ev::AdminAction& e, Value& o) {
  add(o, "action", wire_name(e.action));
  // The key is present only when a failure is set; its absence is the sign that none was recorded.
  if (e.failure) add(o, "failure", wire_name(*e.failure));
}
void properties(const ev::JoinClicked& e, Value& o) {
  add_game(o, e.game);
  add_engine(o, e.engine);
  add(o, "accept_incomplete", e.accept_incomplete);
  // Left out when the click has no source. This source has its own wire_name member, whereas the
  // download events pass theirs to the free function.
  if (e.source) add(o, "source", e.source->wire_name());
}
void properties(const ev::GameLaunched& e, Value& o) {
  add_game(o, e.game);
  add_engine(o, e.engine);
}
void properties(const ev::JoinFailed& e, Value& o) {
  add_game(o, e.game);
  add_engine(o, e.engine);
  add(o, "reason", wire_name(e.reason));
}
void properties(const ev::GameExited& e, Value& o) {
  add_game(o, e.game);
  add_engine(o, e.engine);
  // Sends the name of a range such as "up_to_ten_minutes", never the exact time.
  add(o, "played", wire_name(e.played));
}
void properties(const ev::EngineInstallStarted& e, Value& o) { add_engine(o, e.engine); }
void properties(const ev::EngineInstallCompleted& e, Value& o) {
  add_engine(o, e.engine);
  add(o, "outcome", wire_name(e.outcome));
}
void properties(const ev::EngineInstallFailed& e, Value& o) {
  add_engine(o, e.engine);
  add(o, "reason", wire_name(e.reason));
}
void properties(const ev::UpdateOffered& e, Value& o) { add(o, "version", e.version); }
void properties(const ev::UpdateStarted& e, Value& o) { add(o, "version", e.version); }
void properties(const ev::UpdateFailed& e, Value& o) { add(o, "stage", wire_name(e.stage)); }
void properties(const ev::UpdateCancelled&, Value&) {}
void properties(const ev::AppUpdated& e, Value& o) { add(o, "previous_version", e.previous_version); }
void properties(const ev::AlertShown& e, Value& o) { add(o, "via", wire_name(e.via)); }
void properties(const ev::AlertAction& e, Value& o) {
  // Uses the same "via" key and names as AlertShown, so the two events can be matched on it.
  add(o, "via", wire_name(e.via));
  add(o, "action", wire_name(e.action));
}
void properties(const ev::AlertWatchAdded& e, Value& o) { add(o, "threshold", e.threshold); }
void properties(const ev::AlertWatchRemoved&, Value&) {}
void properties(const ev::AlertThresholdChanged& e, Value& o) { add(o, "threshold", e.threshold); }
void properties(const ev::SetupFolderFound& e, Value& o) { add(o, "method", wire_name(e.method)); }
// Shares the "method" key with SetupFolderFound and adds why the folder was turned down.
void properties(const ev::SetupFolderRejected& e, Value& o) {
  add(o, "method", wire_name(e.method));
  add(o, "reason", wire_name(e.reason));
}
void properties(const ev::SetupFolderProtected&, Value&) {}

}  // namespace

// Each overload ties one enumeration to its table. pick accepts any enumeration with any table, so
// the compiler does not notice a wrong pairing here.
std::string_view wire_name(DownloadSource v) { return pick(download_source_names, v); }
std::string_view wire_name(MapDownloadError v) { return pick(map_download_error_names, v); }
std::string_view wire_name(MapFailureStage v) { return pick(map_failure_stage_names, v); }
std::string_view wire_name(PlayTime v) { return pick(play_time_names, v); }
std::string_view wire_name(AdminActionKind v) { return pick(admin_action_kind_names, v); }
std::string_view wire_name(JoinFailureReason v) { return pick(join_failure_reason_names, v); }
std::string_view wire_name(EngineInstallResult v) { return pick(engine_install_outcome_names, v); }
std::string_view wire_name(UpdateStage v) { return pick(update_stage_names, v); }
std::string_view wire_name(AlertVia v) { return pick(alert_via_names, v); }
std::string_view wire_name(AlertActionKind v) { return pick(alert_action_kind_names, v); }
std::string_view wire_name(Section v) { return pick(section_names, v); }
std::string_view wire_name(FolderMethod v) { return pick(folder_method_names, v); }
std::string_view wire_name(FolderRejection v) { return pick(folder_rejection_names, v); }

// Sorts a duration into three ranges. Exactly 60 seconds already counts as UpToTenMinutes and
// exactly 600 seconds still does; one nanosecond more gives OverTenMinutes. A negative duration
// falls under UnderAMinute.
PlayTime play_time(std::int64_t nanoseconds) {
  // Needs 64 bits: the upper limit, 600 seconds, is 600,000,000,000 nanoseconds.
  constexpr std::int64_t second = 1'000'000'000;
  if (nanoseconds < 60 * second) return PlayTime::UnderAMinute;
  if (nanoseconds <= 600 * second) return PlayTime::UpToTenMinutes;
  return PlayTime::OverTenMinutes;
}

// Only the file name, the line and in_app come from the frame; the other values are the same for
// each record.
json::Value frame_record(const StackFrame& frame) {
  Value o = Value::object();
  o.set("platform", "custom");
  o.set("lang", frame_language);
  o.set("function", "panic");
  o.set("filename", frame.filename);
  // A frame without a line number has no "lineno" key, so a reader must not expect it.
  if (frame.lineno) o.set("lineno", *frame.lineno);
  o.set("resolved", true);
  o.set("in_app", frame.in_app);
  return o;
}

// Takes no input: each exception record gets the same two flags, which mark the panic as unhandled
// and not synthetic.
json::Value mechanism_record() {
  Value o = Value::object();
  o.set("handled", false);
  o.set("synthetic", false);
  return o;
}

// Wraps the one known frame in an array, since "frames" holds a list even for a single entry.
json::Value stacktrace_record(const StackFrame& frame) {
  Value o = Value::object();
  o.set("type", "raw");
  Value frames = Value::array();
  frames.push_back(frame_record(frame));
  o.set("frames", std::move(frames));
  return o;
}

// Puts the whole crash together: the entry's text becomes "value", and its frame ends up under
// "stacktrace", then "frames". The type is always "panic", so only the value and the frame tell
// two crashes apart.
json::Value exception_record(const ExceptionEntry& entry) {
  Value o = Value::object();
  o.set("type", "panic");
  o.set("value", entry.value);
  o.set("mechanism", mechanism_record());
  o.set("stacktrace", stacktrace_record(entry.frame));
  return o;
}

// The static_assert beside the table makes sure that each alternative's index has an entry.
std::string_view event_name(const TelemetryEvent& event) { return event_names[event.index()]; }

// Has no failing path of its own; the object converts to a successful Result on return.
Result<json::Value, std::string> event_properties(const TelemetryEvent& event) {
  Value o = Value::object();
  // The name shares one flat object with the properties. None of the overloads uses the key
  // "event", and a new property must not either.
  o.set("event", event_name(event));
  // The generic lambda receives the concrete event type, which lets overload resolution choose
  // among the properties functions at compile time.
  std::visit([&o](const auto& e) { properties(e, o); }, event);
  return o;
}

// Copies the fields of an interface event into its telemetry counterpart. The lambda names its
// return type because std::visit needs the same type from each branch, while the branches build
// different events.
TelemetryEvent from_ui_event(const UiEvent& event) {
  return std::visit(
      [](const auto& e) -> TelemetryEvent {
        using E = std::decay_t<decltype(e)>;
        // The test is made at compile time, so each branch may use fields that only its own event
        // type has.
        if constexpr (std::is_same_v<E, ui_event::FirstRunCompleted>) {
          return ev::FirstRunCompleted{e.game, e.engine};
        } else if constexpr (std::is_same_v<E, ui_event::ServerSelected>) {
          return ev::ServerSelected{e.ready};
        } else if constexpr (std::is_same_v<E, ui_event::SectionOpened>) {
          return ev::SectionOpened{e.section};
        } else if constexpr (std::is_same_v<E, ui_event::AlertWatchAdded>) {
          // The interface event wraps its threshold in a type of its own; the telemetry event
          // takes the value inside it.
          return ev::AlertWatchAdded{e.threshold.value};
        } else if constexpr (std::is_same_v<E, ui_event::AlertWatchRemoved>) {
          return ev::AlertWatchRemoved{};
        } else if constexpr (std::is_same_v<E, ui_event::AlertThresholdChanged>) {
          return ev::AlertThresholdChanged{e.threshold.value};
        } else if constexpr (std::is_same_v<E, ui_event::SetupFolderFound>) {
          return ev::SetupFolderFound{e.method};
        } else if constexpr (std::is_same_v<E, ui_event::SetupFolderRejected>) {
          return ev::SetupFolderRejected{e.method, e.reason};
        } else {
          // Takes whatever type was not matched above. A new interface event needs its own branch
          // before this one, otherwise it compiles and is reported as SetupFolderProtected.
          return ev::SetupFolderProtected{};
        }
      },
      event);
}

}  // namespace records
