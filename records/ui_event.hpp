// The analytics events that only the interface observes, as it reports them
// through track_event: an internally tagged enumeration whose tag is
// "event". Each reads strictly; a malformed one rejects the call.
#pragma once

#include <cstdint>
#include <variant>

#include "records/enums.hpp"
#include "records/json/record.hpp"

namespace records {

// The section whose first opening is counted.
enum class Section : std::uint8_t { Content, Admin };
// How the first-run setup came to a game folder.
enum class FolderMethod : std::uint8_t { Automatic, Browsed, Typed };
// Why a browsed or typed folder was refused.
enum class FolderRejection : std::uint8_t { NotAGame, Unreadable };

constexpr auto json_shape(json::Of<Section>) {
  return json::unit_enum<Section>("Section", json::name("content", Section::Content),
                                  json::name("admin", Section::Admin));
}
constexpr auto json_shape(json::Of<FolderMethod>) {
  return json::unit_enum<FolderMethod>("FolderMethod", json::name("automatic", FolderMethod::Automatic),
                                       json::name("browsed", FolderMethod::Browsed),
                                       json::name("typed", FolderMethod::Typed));
}
constexpr auto json_shape(json::Of<FolderRejection>) {
  return json::unit_enum<FolderRejection>("FolderRejection", json::name("not_a_game", FolderRejection::NotAGame),
                                          json::name("unreadable", FolderRejection::Unreadable));
}

// The player count at which a watched server alerts: one of the values the
// interface offers (1, 2, 4, 8, 12), read as an unsigned 8-bit number.
struct AlertThreshold {
  std::uint8_t value = 1;

  static bool allowed(std::uint8_t n) { return n == 1 || n == 2 || n == 4 || n == 8 || n == 12; }
  friend bool operator==(const AlertThreshold&, const AlertThreshold&) = default;
};

}  // namespace records

namespace records::json {

// A threshold outside the offered values fails with "<n> is not an alert
// threshold".
template <>
struct Codec<AlertThreshold> {
  static bool read(Cursor& c, AlertThreshold& out) {
    const Token& t = c.peek();
    std::uint8_t n = 0;
    if (!read_integer(c, n, "u8")) return false;
    if (!AlertThreshold::allowed(n)) return c.fail(std::to_string(n) + " is not an alert threshold", t.end);
    out.value = n;
    return true;
  }
  static void write(Writer& w, const AlertThreshold& v) { w.unsigned_integer(v.value); }
};

}  // namespace records::json

namespace records {

namespace ui_event {

struct FirstRunCompleted {
  TargetGame game;
  EngineChoice engine;
  friend bool operator==(const FirstRunCompleted& a, const FirstRunCompleted& b) {
    return a.game == b.game && a.engine == b.engine;
  }
};
struct ServerSelected {
  bool ready = false;
  friend bool operator==(const ServerSelected&, const ServerSelected&) = default;
};
struct SectionOpened {
  Section section = Section::Content;
  friend bool operator==(const SectionOpened&, const SectionOpened&) = default;
};
struct AlertWatchAdded {
  AlertThreshold threshold;
  friend bool operator==(const AlertWatchAdded&, const AlertWatchAdded&) = default;
};
struct AlertWatchRemoved {
  friend bool operator==(const AlertWatchRemoved&, const AlertWatchRemoved&) = default;
};
struct AlertThresholdChanged {
  AlertThreshold threshold;
  friend bool operator==(const AlertThresholdChanged&, const AlertThresholdChanged&) = default;
};
struct SetupFolderFound {
  FolderMethod method = FolderMethod::Automatic;
  friend bool operator==(const SetupFolderFound&, const SetupFolderFound&) = default;
};
struct SetupFolderRejected {
  FolderMethod method = FolderMethod::Automatic;
  FolderRejection reason = FolderRejection::NotAGame;
  friend bool operator==(const SetupFolderRejected&, const SetupFolderRejected&) = default;
};
struct SetupFolderProtected {
  friend bool operator==(const SetupFolderProtected&, const SetupFolderProtected&) = default;
};

}  // namespace ui_event

// In this order: the variant order of failure texts.
using UiEvent = std::variant<ui_event::FirstRunCompleted, ui_event::ServerSelected, ui_event::SectionOpened,
                             ui_event::AlertWatchAdded, ui_event::AlertWatchRemoved, ui_event::AlertThresholdChanged,
                             ui_event::SetupFolderFound, ui_event::SetupFolderRejected, ui_event::SetupFolderProtected>;

namespace ui_event {

constexpr auto json_shape(json::Of<UiEvent>) {
  using json::field;
  using json::variant;
  return json::tagged_enum<UiEvent>(
      "UiEvent", "event",
      variant<FirstRunCompleted>("first_run_completed", "FirstRunCompleted", field("game", &FirstRunCompleted::game),
                                 field("engine", &FirstRunCompleted::engine)),
      variant<ServerSelected>("server_selected", "ServerSelected", field("ready", &ServerSelected::ready)),
      variant<SectionOpened>("section_opened", "SectionOpened", field("section", &SectionOpened::section)),
      variant<AlertWatchAdded>("alert_watch_added", "AlertWatchAdded", field("threshold", &AlertWatchAdded::threshold)),
      variant<AlertWatchRemoved>("alert_watch_removed", "AlertWatchRemoved"),
      variant<AlertThresholdChanged>("alert_threshold_changed", "AlertThresholdChanged",
                                     field("threshold", &AlertThresholdChanged::threshold)),
      variant<SetupFolderFound>("setup_folder_found", "SetupFolderFound", field("method", &SetupFolderFound::method)),
      variant<SetupFolderRejected>("setup_folder_rejected", "SetupFolderRejected",
                                   field("method", &SetupFolderRejected::method),
                                   field("reason", &SetupFolderRejected::reason)),
      variant<SetupFolderProtected>("setup_folder_protected", "SetupFolderProtected"));
}

}  // namespace ui_event

// The event name of a UiEvent ("section_opened").
std::string_view event_name(const UiEvent& event);

}  // namespace records
