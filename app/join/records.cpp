#include "app/join/records.hpp"

#include <algorithm>

#include "app/join/cache.hpp"
#include "records/json/json.hpp"

namespace app::join {
namespace {

using records::json::Writer;
using records::json::write_to;

void write_entry(Writer& w, const core::content::trovanex::TrovanexEntry& entry) {
  w.begin_object();
  w.key("alias");
  w.string(entry.alias);
  w.key("md5");
  w.begin_array();
  for (std::uint8_t byte : entry.md5) w.unsigned_integer(byte);
  w.end_array();
  w.key("url");
  w.string(entry.url);
  w.end_object();
}

void write_trovanex(Writer& w, const TrovanexPreview& list) {
  w.begin_object();
  w.key("url");
  w.string(list.url);
  w.key("entries");
  w.begin_array();
  for (const auto& entry : list.entries) write_entry(w, entry);
  w.end_array();
  w.key("pending");
  w.unsigned_integer(list.pending);
  w.key("non_result");
  write_to(w, list.non_result);
  w.end_object();
}

void write_preview(Writer& w, const JoinPreview& preview) {
  w.begin_object();
  w.key("address");
  w.string(preview.address);
  w.key("server");
  write_to(w, preview.server);
  w.key("assessment");
  write_to(w, preview.assessment);
  w.key("trovanex");
  if (preview.trovanex) {
    write_trovanex(w, *preview.trovanex);
  } else {
    w.null();
  }
  w.key("catalogue");
  write_to(w, preview.catalogue);
  w.key("engine");
  write_to(w, preview.engine);
  w.key("game");
  write_to(w, preview.game);
  w.end_object();
}

void write_failures(Writer& w, const std::vector<InstallFailure>& failures) {
  w.begin_array();
  for (const auto& failure : failures) {
    w.begin_object();
    w.key("map");
    w.string(failure.map);
    w.key("reason");
    w.string(failure.reason);
    w.end_object();
  }
  w.end_array();
}

void write_outcome(Writer& w, const LaunchOutcome& outcome) {
  w.begin_object();
  w.key("launch");
  if (const auto* launched = std::get_if<LaunchOutcome::Launched>(&outcome.outcome)) {
    w.string("launched");
    w.key("process_id");
    w.unsigned_integer(launched->process_id);
  } else {
    w.string("refused");
    w.key("reason");
    w.string(std::get<LaunchOutcome::Refused>(outcome.outcome).reason);
  }
  w.end_object();
}

records::Result<std::string> finish(Writer& w) {
  if (w.failed()) return records::Err{std::string(w.failure())};
  return w.take();
}

}  // namespace

records::Result<std::string> join_preview_to_json(const JoinPreview& preview) {
  Writer w;
  write_preview(w, preview);
  return finish(w);
}

records::Result<std::string> server_files_result_to_json(const ServerFilesResult& result) {
  Writer w;
  w.begin_object();
  w.key("preview");
  write_preview(w, result.preview);
  w.key("failures");
  write_failures(w, result.failures);
  w.end_object();
  return finish(w);
}

records::Result<std::string> join_result_to_json(const JoinResult& result) {
  Writer w;
  w.begin_object();
  w.key("assessment");
  write_to(w, result.assessment);
  w.key("installed");
  write_to(w, result.installed);
  w.key("install_directories");
  write_to(w, result.install_directories);
  w.key("failures");
  write_failures(w, result.failures);
  w.key("game_directory");
  write_to(w, result.game_directory);
  w.key("used_home_fallback");
  w.boolean(result.used_home_fallback);
  w.key("engine");
  write_to(w, result.engine);
  w.key("game");
  write_to(w, result.game);
  w.key("outcome");
  write_outcome(w, result.outcome);
  w.end_object();
  return finish(w);
}

std::vector<std::filesystem::path> install_directories_of(const std::vector<std::filesystem::path>& installed) {
  std::vector<std::filesystem::path> folders;
  for (const auto& file : installed) {
    if (!file.has_parent_path()) continue;
    auto folder = file.parent_path();
    const auto known = std::find_if(folders.begin(), folders.end(), [&folder](const std::filesystem::path& seen) {
      return same_folder(seen.native(), folder.native());
    });
    if (known == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

void emit_install_progress(const EventEmitter& emit, const records::InstallProgress& progress) {
  if (emit) emit(std::string(install_event), records::to_json_text(progress));
}

std::string serialize_preview_progress(const records::PreviewProgress& progress) {
  return records::to_json_text(progress);
}

}  // namespace app::join
