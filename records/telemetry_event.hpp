// The analytics events the program records: a closed catalogue of 36 named
// events with typed properties, and their conversion into one JSON object
// {"event": name, property: value, ...} whose keys come out in ascending
// byte order. An optional property without a value is left out, never
// written as null.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/enums.hpp"
#include "records/json/value.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"
#include "records/ui_event.hpp"

namespace records {

// ------------------------------------------------ property enumerations

enum class DownloadSource : std::uint8_t { ServerFiles, Catalogue, Browse };
enum class MapDownloadError : std::uint8_t {
  Timeout,
  Network,
  HttpNotFound,
  HttpRefused,
  HttpServer,
  Corrupt,
  InvalidArchive,
  UnsafeArchive,
  WrongMap,
  AlreadyExists,
  DiskFull,
  PermissionDenied,
  FileSystem,
  Malformed,
  Unknown,
};
enum class MapFailureStage : std::uint8_t { Lookup, Manifest, LocalCopy, Download, Archive, Mismatch, Install, Setup };
enum class PlayTime : std::uint8_t { UnderAMinute, UpToTenMinutes, OverTenMinutes };
enum class AdminActionKind : std::uint8_t {
  Kick,
  Ban,
  Message,
  Say,
  ChangeMap,
  RestartRound,
  SetRotation,
  SetGameType,
  ReadCvar,
  Console,
};
enum class JoinFailureReason : std::uint8_t {
  ServerGone,
  ServerFilesPending,
  GameInstallMissing,
  EngineMissing,
  NoWritableFolder,
  DownloadFailed,
  CurrentMapMissing,
  Unconfirmed,
  LaunchFailed,
  Unknown,
};
enum class EngineInstallResult : std::uint8_t { Installed, Updated, Deferred };
enum class UpdateStage : std::uint8_t { Check, Download, Install };
enum class AlertVia : std::uint8_t { Popup, Notification };
enum class AlertActionKind : std::uint8_t { Open, Join, Snooze };

std::string_view wire_name(DownloadSource v);
std::string_view wire_name(MapDownloadError v);
std::string_view wire_name(MapFailureStage v);
std::string_view wire_name(PlayTime v);
std::string_view wire_name(AdminActionKind v);
std::string_view wire_name(JoinFailureReason v);
std::string_view wire_name(EngineInstallResult v);
std::string_view wire_name(UpdateStage v);
std::string_view wire_name(AlertVia v);
std::string_view wire_name(AlertActionKind v);
std::string_view wire_name(Section v);
std::string_view wire_name(FolderMethod v);
std::string_view wire_name(FolderRejection v);

// How long a game ran, from its launch to its exit: under 60 s, up to and
// including 600 s, or longer.
PlayTime play_time(std::int64_t nanoseconds);

// ------------------------------------------------ crash report records

struct StackFrame {
  std::string filename;
  std::optional<std::uint32_t> lineno;  // left out when the location has no line
  bool in_app = false;
};

// One panic: "type" "panic", "value", handled and synthetic false, and a raw
// stack trace of one frame.
struct ExceptionEntry {
  std::string value;
  StackFrame frame;
};

// The fixed language name of a frame.
inline constexpr std::string_view frame_language = "c++";

json::Value frame_record(const StackFrame& frame);
json::Value mechanism_record();
json::Value stacktrace_record(const StackFrame& frame);
json::Value exception_record(const ExceptionEntry& entry);

// ------------------------------------------------ the events

namespace telemetry_event {

struct AppStarted {};
struct Exception {
  ExceptionEntry entry;
  std::string crashed_version;
};
struct GameInstallDetected {
  std::vector<TargetGame> games;
};
struct GameInstallNotFound {};
struct FirstRunCompleted {
  TargetGame game;
  EngineChoice engine;
};
struct ServerListLoaded {
  TargetGame game;
  EngineChoice engine;
  std::uint64_t server_count = 0;
  bool cancelled = false;
  bool remembered = false;
  std::uint64_t skipped_packages = 0;
};
struct ServerListFailed {
  TargetGame game;
  EngineChoice engine;
  BrowseFailureKind reason = BrowseFailureKind::Internal;
};
struct ServerSelected {
  bool ready = false;
};
struct MapDownloadStarted {
  DownloadSource source = DownloadSource::ServerFiles;
  std::uint64_t count = 0;
  std::optional<CatalogueKind> kind;
};
struct MapDownloadCompleted {
  DownloadSource source = DownloadSource::ServerFiles;
  std::uint64_t installed = 0;
  std::optional<CatalogueKind> kind;
};
struct MapDownloadFailed {
  DownloadSource source = DownloadSource::ServerFiles;
  std::uint64_t failed = 0;
  MapFailureStage stage = MapFailureStage::Lookup;
  MapDownloadError error = MapDownloadError::Unknown;
  std::optional<CatalogueKind> kind;
};
struct ContentRemoved {
  CatalogueKind kind;
};
struct SectionOpened {
  Section section = Section::Content;
};
struct AdminServerAdded {};
struct AdminServerAddFailed {
  FailureReason reason = FailureReason::Invalid;
};
struct AdminAction {
  AdminActionKind action = AdminActionKind::Console;
  std::optional<FailureReason> failure;
};
struct JoinClicked {
  TargetGame game;
  EngineChoice engine;
  bool accept_incomplete = false;
  std::optional<JoinSource> source;
};
struct GameLaunched {
  TargetGame game;
  EngineChoice engine;
};
struct JoinFailed {
  TargetGame game;
  EngineChoice engine;
  JoinFailureReason reason = JoinFailureReason::Unknown;
};
struct GameExited {
  TargetGame game;
  EngineChoice engine;
  PlayTime played = PlayTime::UnderAMinute;
};
struct EngineInstallStarted {
  EngineChoice engine;
};
struct EngineInstallCompleted {
  EngineChoice engine;
  EngineInstallResult outcome = EngineInstallResult::Installed;
};
struct EngineInstallFailed {
  EngineChoice engine;
  EngineFailureKind reason = EngineFailureKind::Internal;
};
struct UpdateOffered {
  std::string version;
};
struct UpdateStarted {
  std::string version;
};
struct UpdateFailed {
  UpdateStage stage = UpdateStage::Check;
};
struct UpdateCancelled {};
struct AppUpdated {
  std::string previous_version;
};
struct AlertShown {
  AlertVia via = AlertVia::Popup;
};
struct AlertAction {
  AlertVia via = AlertVia::Popup;
  AlertActionKind action = AlertActionKind::Open;
};
struct AlertWatchAdded {
  std::uint8_t threshold = 1;
};
struct AlertWatchRemoved {};
struct AlertThresholdChanged {
  std::uint8_t threshold = 1;
};
struct SetupFolderFound {
  FolderMethod method = FolderMethod::Automatic;
};
struct SetupFolderRejected {
  FolderMethod method = FolderMethod::Automatic;
  FolderRejection reason = FolderRejection::NotAGame;
};
struct SetupFolderProtected {};

}  // namespace telemetry_event

// In the catalogue's order: the index is the event's code.
using TelemetryEvent = std::variant<
    telemetry_event::AppStarted, telemetry_event::Exception, telemetry_event::GameInstallDetected,
    telemetry_event::GameInstallNotFound, telemetry_event::FirstRunCompleted, telemetry_event::ServerListLoaded,
    telemetry_event::ServerListFailed, telemetry_event::ServerSelected, telemetry_event::MapDownloadStarted,
    telemetry_event::MapDownloadCompleted, telemetry_event::MapDownloadFailed, telemetry_event::ContentRemoved,
    telemetry_event::SectionOpened, telemetry_event::AdminServerAdded, telemetry_event::AdminServerAddFailed,
    telemetry_event::AdminAction, telemetry_event::JoinClicked, telemetry_event::GameLaunched,
    telemetry_event::JoinFailed, telemetry_event::GameExited, telemetry_event::EngineInstallStarted,
    telemetry_event::EngineInstallCompleted, telemetry_event::EngineInstallFailed, telemetry_event::UpdateOffered,
    telemetry_event::UpdateStarted, telemetry_event::UpdateFailed, telemetry_event::UpdateCancelled,
    telemetry_event::AppUpdated, telemetry_event::AlertShown, telemetry_event::AlertAction,
    telemetry_event::AlertWatchAdded, telemetry_event::AlertWatchRemoved, telemetry_event::AlertThresholdChanged,
    telemetry_event::SetupFolderFound, telemetry_event::SetupFolderRejected, telemetry_event::SetupFolderProtected>;

// The event's name ("app_started", "$exception", ...).
std::string_view event_name(const TelemetryEvent& event);

// The JSON object of one event: "event" and its properties, keys sorted.
Result<json::Value, std::string> event_properties(const TelemetryEvent& event);

// The analytics event of an interface event, field for field.
TelemetryEvent from_ui_event(const UiEvent& event);

}  // namespace records
