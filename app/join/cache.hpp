// The last join preview, kept so that a join right after a preview reuses
// it. It holds one preview, keyed by the game folder, the engine, the game
// and the server's address; a newer preview replaces it and a join that
// uses it empties it.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/join/records.hpp"
#include "records/session.hpp"

namespace app::join {

struct CachedPreview {
  JoinPreview preview;
  std::string game_folder;
  records::EngineChoice engine = records::EngineChoice::Original;
  records::TargetGame game = records::TargetGame::AlliedAssault;
};

// A registered state, empty at start.
struct JoinCache {
  std::mutex lock;
  std::optional<CachedPreview> slot;
};

// Stores the preview for the session, dropping whatever was held before.
void cache_preview(JoinCache& cache, const records::Session& session, JoinPreview preview);

// The held preview when it was made for this session's game, folder and
// engine and for this address text (compared byte for byte with the
// preview's own); the slot is then left empty. Otherwise none, and the slot
// keeps what it holds.
std::optional<JoinPreview> take_cached_preview(JoinCache& cache, const records::Session& session,
                                               std::string_view address);

// Whether two folder texts name the same folder: "\" and "/" both separate,
// repeated and trailing separators and "." components after the first make
// no difference; names compare exactly.
bool same_folder(std::string_view a, std::string_view b);

}  // namespace app::join
