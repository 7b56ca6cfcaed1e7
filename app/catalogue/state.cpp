#include "app/catalogue/state.hpp"

#include <map>
#include <set>

namespace app::catalogue {

namespace catalogue = core::content::catalogue;

std::optional<catalogue::CatalogueEntry> cached_entry(CatalogueState& state, std::uint64_t id) {
  std::lock_guard lock(state.entries_lock);
  const auto found = state.entries.find(id);
  if (found == state.entries.end()) return std::nullopt;
  return found->second;
}

namespace {

// The ids that outlive their page: running installs and played maps.
// Called with the entries lock held (entries before installs and played).
std::set<std::uint64_t> pinned_ids(CatalogueState& state) {
  std::set<std::uint64_t> pinned;
  {
    std::lock_guard lock(state.installs_lock);
    for (const auto& [id, cancel] : state.installs) pinned.insert(id);
  }
  std::lock_guard lock(state.played_lock);
  for (const auto& [key, id] : state.played)
    if (id) pinned.insert(*id);
  return pinned;
}

}  // namespace

void cache_entries(CatalogueState& state, const std::vector<catalogue::CatalogueEntry>& entries) {
  std::lock_guard lock(state.entries_lock);
  std::vector<std::uint64_t> page;
  page.reserve(entries.size());
  for (const auto& entry : entries) {
    state.entries.insert_or_assign(entry.id, entry);
    page.push_back(entry.id);
  }
  state.pages.push_back(std::move(page));
  if (state.pages.size() <= page_limit) return;
  while (state.pages.size() > page_limit) state.pages.pop_front();
  // Every entry no kept page names goes, also one kept earlier for an
  // install or a played map that has let go of it since.
  auto kept = pinned_ids(state);
  for (const auto& ids : state.pages) kept.insert(ids.begin(), ids.end());
  std::erase_if(state.entries, [&kept](const auto& entry) { return !kept.contains(entry.first); });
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
