/*
 * Writes package bytes held in memory to temporary files and pairs each with its destination.
 * stage_overlay_files runs the loop, write_staged_file makes one file and translates its error,
 * and join_relative works out the destination. The pairs keep the order of the input and own their
 * files' locks.
 */
#include "platform/engine/staging.hpp"

#include <unistd.h>

namespace platform::engine {

records::Result<host::KeptFile, EngineError> write_staged_file(const std::filesystem::path& folder,
                                                               std::string_view bytes, host::FileOps& ops) {
  auto kept = host::write_kept_file(folder, bytes, 0644, ops);
  if (!kept) return records::Err{engine_error_for_change(folder, kept.error().io)};
  return std::move(*kept);
}

std::filesystem::path join_relative(const std::filesystem::path& root, std::string_view relative) {
  // With root "/game", "main\x.pk3" becomes "/game/main/x.pk3". The path must not begin with a
  // slash, since operator/ would then drop the root.
  std::string native(relative);
  for (char& c : native)
    if (c == '\\') c = '/';
  return root / native;
}

records::Result<std::vector<StagedPair>, EngineError> stage_overlay_files(const std::vector<OverlayFile>& files,
                                                                          const std::filesystem::path& staging_folder,
                                                                          const std::filesystem::path& destination_root,
                                                                          host::FileOps& ops) {
  std::vector<StagedPair> pairs;
  pairs.reserve(files.size());
  // An empty overlay leaves the staging folder alone. The sweep runs before the loop, when none of
  // this call's own files exist yet.
  if (!files.empty()) host::sweep_temporaries(staging_folder, std::span(&host::temporary_file_pattern, 1));
  for (const auto& file : files) {
    const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    auto staged = write_staged_file(staging_folder, bytes, ops);
    if (!staged) {
      // The file that failed is not in the list, as write_staged_file leaves nothing of it behind.
      for (const auto& pair : pairs) ::unlink(pair.staged.c_str());
      return records::Err{staged.error()};
    }
    pairs.push_back(
        {std::move(staged->path), join_relative(destination_root, file.relative_path), std::move(staged->lock)});
  }
  return pairs;
}

}  // namespace platform::engine
