// What the catalogue commands share for the whole run: the entries of the
// last pages browsed (and of running installs and played maps), the cancel
// signals of running installs, the screenshots fetched, and the catalogue
// ids found for played maps. Each map has a lock of its own, held for one
// map operation only (never across a request, an awaited task or a folder
// scan); a step that needs entries and played, or entries and installs, at
// once takes entries first. Nothing is saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/content/catalogue/entries.hpp"
#include "core/retry/cancel_signal.hpp"

namespace app::catalogue {

// The cancel of one install: the one-permit cancel that the download
// watches (fired by cancel_catalogue_install).
using CancelSignal = core::retry::CancelSignal;

// (entry id, screenshot index)
using ScreenshotKey = std::pair<std::uint64_t, std::uint64_t>;

// The screenshot cache is emptied when an insertion finds this many.
inline constexpr std::size_t screenshot_limit = 240;

// The entries of this many browsed pages are kept; an older page's entries
// go unless a kept page, a running install or a played map names them.
inline constexpr std::size_t page_limit = 8;

struct CatalogueState {
  std::mutex entries_lock;
  std::map<std::uint64_t, core::content::catalogue::CatalogueEntry> entries;
  std::deque<std::vector<std::uint64_t>> pages;  // the ids of each kept page, oldest first

  std::mutex installs_lock;
  std::map<std::uint64_t, std::shared_ptr<CancelSignal>> installs;

  std::mutex images_lock;
  std::map<ScreenshotKey, std::string> images;

  std::mutex played_lock;
  std::map<std::string, std::optional<std::uint64_t>> played;
};

// A copy of the entry cached under `id`, if any.
std::optional<core::content::catalogue::CatalogueEntry> cached_entry(CatalogueState& state, std::uint64_t id);

// Adds or replaces each entry of one browsed page by its id, then lets go
// of the entries of pages beyond the last `page_limit`.
void cache_entries(CatalogueState& state, const std::vector<core::content::catalogue::CatalogueEntry>& entries);

// The screenshot cached under `key`, if any.
std::optional<std::string> cached_image(CatalogueState& state, ScreenshotKey key);

// Stores one screenshot, emptying the cache first when it is full.
void cache_image(CatalogueState& state, ScreenshotKey key, std::string data_url);

}  // namespace app::catalogue
