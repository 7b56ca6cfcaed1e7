/*
 * Writes the join records as compact JSON, reduces installed files to their folders, and turns
 * progress steps into text for events and channels. The three answer writers pass a failed write
 * back to the caller; the progress writers have no failure to return.
 */
#include "app/join/records.hpp"

#include <algorithm>

#include "app/join/cache.hpp"

namespace app::join {

records::Result<std::string> join_preview_to_json(const JoinPreview& preview) {
  return records::json::write_compact(preview);
}

records::Result<std::string> server_files_result_to_json(const ServerFilesResult& result) {
  return records::json::write_compact(result);
}

records::Result<std::string> join_result_to_json(const JoinResult& result) {
  return records::json::write_compact(result);
}

std::vector<std::filesystem::path> install_directories_of(const std::vector<std::filesystem::path>& installed) {
  std::vector<std::filesystem::path> folders;
  for (const auto& file : installed) {
    if (!file.has_parent_path()) continue;
    auto folder = file.parent_path();
    // A linear search keeps the order of first appearance, and the first spelling of a folder is
    // the one returned.
    const auto known = std::find_if(folders.begin(), folders.end(), [&folder](const std::filesystem::path& seen) {
      return same_folder(seen.native(), folder.native());
    });
    if (known == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

void emit_install_progress(const EventEmitter& emit, const records::InstallProgress& progress) {
  // Without an emitter the step is dropped and no text is written.
  if (emit) emit(std::string(install_event), records::to_json_text(progress));
}

std::string serialize_preview_progress(const records::PreviewProgress& progress) {
  return records::to_json_text(progress);
}

}  // namespace app::join
