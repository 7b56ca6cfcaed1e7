#include "app/catalogue/state.hpp"

namespace app::catalogue {

namespace catalogue = core::content::catalogue;

std::optional<catalogue::CatalogueEntry> cached_entry(CatalogueState& state, std::uint64_t id) {
  std::lock_guard lock(state.entries_lock);
  const auto found = state.entries.find(id);
  if (found == state.entries.end()) return std::nullopt;
  return found->second;
}

void cache_entries(CatalogueState& state, const std::vector<catalogue::CatalogueEntry>& entries) {
  std::lock_guard lock(state.entries_lock);
  for (const auto& entry : entries) state.entries.insert_or_assign(entry.id, entry);
}

std::optional<std::string> cached_image(CatalogueState& state, ScreenshotKey key) {
  std::lock_guard lock(state.images_lock);
  if (state.images.empty()) return std::nullopt;
  const auto found = state.images.find(key);
  if (found == state.images.end()) return std::nullopt;
  return found->second;
}

void cache_image(CatalogueState& state, ScreenshotKey key, std::string data_url) {
  std::lock_guard lock(state.images_lock);
  if (state.images.size() >= screenshot_limit) state.images.clear();
  state.images.insert_or_assign(key, std::move(data_url));
}

}  // namespace app::catalogue
