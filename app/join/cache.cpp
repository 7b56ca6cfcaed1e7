/*
 * Keeps at most one preview behind a mutex: storing overwrites the slot, and taking moves the
 * preview out only after all four parts of its key match. The folder part is compared by its
 * components, so differently written separators do not cause a miss.
 */
#include "app/join/cache.hpp"

#include <utility>
#include <vector>

namespace app::join {
namespace {

struct FolderParts {
  bool rooted = false;
  std::vector<std::string_view> names;
};

// The names are views into the given text and must not outlive it. "/games//mohaa/./" gives a
// rooted path with "games" and "mohaa", equal to "/games/mohaa"; "./a" keeps its leading "." and
// so differs from "a".
FolderParts parts_of(std::string_view text) {
  FolderParts parts;
  parts.rooted = !text.empty() && (text.front() == '/' || text.front() == '\\');
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    const auto name = text.substr(start, end - start);
    if (!name.empty() && !(name == "." && !parts.names.empty())) parts.names.push_back(name);
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool same_folder(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto left = parts_of(a);
  const auto right = parts_of(b);
  return left.rooted == right.rooted && left.names == right.names;
}

void cache_preview(JoinCache& cache, const records::Session& session, JoinPreview preview) {
  CachedPreview held{std::move(preview), session.path, session.engine, session.game};
  std::lock_guard hold(cache.lock);
  cache.slot = std::move(held);
}

std::optional<JoinPreview> take_cached_preview(JoinCache& cache, const records::Session& session,
                                               std::string_view address) {
  std::optional<JoinPreview> taken;
  {
    std::lock_guard hold(cache.lock);
    if (!cache.slot) return std::nullopt;
    const auto& held = *cache.slot;
    if (held.game != session.game) return std::nullopt;
    if (!same_folder(held.game_folder, session.path)) return std::nullopt;
    if (held.preview.address != address) return std::nullopt;
    if (held.engine != session.engine) return std::nullopt;
    taken = std::move(cache.slot->preview);
    // Moving the preview out leaves the optional engaged, so the slot is emptied explicitly under
    // the same lock.
    cache.slot.reset();
  }
  return taken;
}

}  // namespace app::join
