// The records the join commands answer with: the preview of a server before
// joining it, the result of installing the server's own files, and the
// result of installing and launching. All are written and never read back;
// every field is always present, null standing for an absent value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/content/trovanex/trovanex.hpp"
#include "records/catalogue_resolution.hpp"
#include "records/compatibility.hpp"
#include "records/enums.hpp"
#include "records/json/json.hpp"
#include "records/progress.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace app::join {

// The server's own package list as the preview found it.
struct TrovanexPreview {
  std::string url;  // the server's "pr_downloads"
  std::vector<core::content::trovanex::TrovanexEntry> entries;
  std::uint64_t pending = 0;              // entries still to be installed
  std::optional<std::string> non_result;  // why the list could not be fetched or read
};

struct JoinPreview {
  std::string address;
  records::Server server;
  records::CompatibilityAssessment assessment;
  std::optional<TrovanexPreview> trovanex;  // none when the server publishes no list
  std::optional<records::CatalogueResolutionPass> catalogue;
  records::EngineChoice engine = records::EngineChoice::Original;
  records::TargetGame game = records::TargetGame::AlliedAssault;
};

struct InstallFailure {
  std::string map;  // the map's or package's name, or "Server download list"
  std::string reason;
};

struct ServerFilesResult {
  JoinPreview preview;
  std::vector<InstallFailure> failures;
};

struct LaunchOutcome {
  // No member initializers here: the variant's default construction needs
  // the nested structs complete.
  struct Launched {
    std::uint32_t process_id;
  };
  struct Refused {
    std::string reason;
  };
  std::variant<Launched, Refused> outcome;
};

struct JoinResult {
  records::CompatibilityAssessment assessment;
  std::vector<std::filesystem::path> installed;
  std::vector<std::filesystem::path> install_directories;  // distinct, in order of first appearance
  std::vector<InstallFailure> failures;
  std::optional<std::filesystem::path> game_directory;
  bool used_home_fallback = false;
  records::EngineChoice engine = records::EngineChoice::Original;
  records::TargetGame game = records::TargetGame::AlliedAssault;
  LaunchOutcome outcome;
};

// Their JSON forms, in the order the answers write them. Every record is
// only written.
namespace json = records::json;

constexpr auto json_shape(json::Of<TrovanexPreview>) {
  using json::field;
  return json::record<TrovanexPreview>(
      "TrovanexPreview", field("url", &TrovanexPreview::url), field("entries", &TrovanexPreview::entries),
      field("pending", &TrovanexPreview::pending), field("non_result", &TrovanexPreview::non_result));
}

constexpr auto json_shape(json::Of<JoinPreview>) {
  using json::field;
  return json::record<JoinPreview>("JoinPreview", field("address", &JoinPreview::address),
                                   field("server", &JoinPreview::server), field("assessment", &JoinPreview::assessment),
                                   field("trovanex", &JoinPreview::trovanex),
                                   field("catalogue", &JoinPreview::catalogue), field("engine", &JoinPreview::engine),
                                   field("game", &JoinPreview::game));
}

constexpr auto json_shape(json::Of<InstallFailure>) {
  using json::field;
  return json::record<InstallFailure>("InstallFailure", field("map", &InstallFailure::map),
                                      field("reason", &InstallFailure::reason));
}

constexpr auto json_shape(json::Of<ServerFilesResult>) {
  using json::field;
  return json::record<ServerFilesResult>("ServerFilesResult", field("preview", &ServerFilesResult::preview),
                                         field("failures", &ServerFilesResult::failures));
}

constexpr auto json_shape(json::Of<std::variant<LaunchOutcome::Launched, LaunchOutcome::Refused>>) {
  using json::field;
  return json::tagged_enum<std::variant<LaunchOutcome::Launched, LaunchOutcome::Refused>>(
      "LaunchOutcome", "launch",
      json::variant<LaunchOutcome::Launched>("launched", "Launched",
                                             field("process_id", &LaunchOutcome::Launched::process_id)),
      json::variant<LaunchOutcome::Refused>("refused", "Refused", field("reason", &LaunchOutcome::Refused::reason)));
}

constexpr auto json_shape(json::Of<LaunchOutcome>) {
  using json::field;
  return json::record<LaunchOutcome>("LaunchOutcome", field("outcome", &LaunchOutcome::outcome).flatten());
}

constexpr auto json_shape(json::Of<JoinResult>) {
  using json::field;
  return json::record<JoinResult>(
      "JoinResult", field("assessment", &JoinResult::assessment), field("installed", &JoinResult::installed),
      field("install_directories", &JoinResult::install_directories), field("failures", &JoinResult::failures),
      field("game_directory", &JoinResult::game_directory),
      field("used_home_fallback", &JoinResult::used_home_fallback), field("engine", &JoinResult::engine),
      field("game", &JoinResult::game), field("outcome", &JoinResult::outcome));
}

// The compact JSON texts. Only a result holding a path that is not UTF-8
// fails, with "path contains invalid UTF-8 characters".
records::Result<std::string> join_preview_to_json(const JoinPreview& preview);
records::Result<std::string> server_files_result_to_json(const ServerFilesResult& result);
records::Result<std::string> join_result_to_json(const JoinResult& result);

// The folders of the installed files, each once, in order of first
// appearance; folders are compared as `same_folder` compares them.
std::vector<std::filesystem::path> install_directories_of(const std::vector<std::filesystem::path>& installed);

// The event every window hears about a join's package installs.
inline constexpr std::string_view install_event = "quillmar://install";

// Writes the step and broadcasts it under "quillmar://install".
using EventEmitter = std::function<void(std::string event, std::string json)>;
void emit_install_progress(const EventEmitter& emit, const records::InstallProgress& progress);

// The channel message of one catalogue look-up of a preview.
std::string serialize_preview_progress(const records::PreviewProgress& progress);

}  // namespace app::join
