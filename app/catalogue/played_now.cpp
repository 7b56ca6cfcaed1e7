#include "app/catalogue/played_now.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "core/mapindex/map_key.hpp"
#include "host/run_blocking.hpp"

namespace app::catalogue {

namespace cat = core::content::catalogue;

bool is_stock_pak_name(const core::mapindex::MapRecord& record) {
  if (record.providers.empty()) return false;
  const auto& first = record.providers.front();
  if (first.source != core::mapindex::MapSource::Archive) return false;
  const std::string stem = first.path.stem().native();
  if (stem.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = stem[i];
    if ((c | 0x20) != "pak"[i]) return false;
  }
  for (std::size_t i = 3; i < stem.size(); ++i)
    if (stem[i] < '0' || stem[i] > '9') return false;
  return true;
}

std::vector<PlayedMap> wanted_maps(const std::vector<std::string>& maps, const core::mapindex::MapIndex& index) {
  std::vector<PlayedMap> wanted;
  std::set<records::MapKey> seen;
  for (const auto& name : maps) {
    if (wanted.size() >= played_names_limit) break;
    auto key = core::mapindex::normalize_map_key(name);
    if (!key) continue;
    if (const auto* record = core::mapindex::lookup_map(index, name); record && is_stock_pak_name(*record)) continue;
    if (name.find_first_of("/\\") == std::string::npos) continue;
    if (!seen.insert(*key).second) continue;
    wanted.push_back({name, std::move(*key)});
  }
  return wanted;
}

std::vector<PlayedMap> unknown_played_maps(const std::vector<PlayedMap>& wanted,
                                           const std::map<records::MapKey, std::optional<std::uint64_t>>& played) {
  std::vector<PlayedMap> out;
  for (const auto& map : wanted)
    if (!played.contains(map.key)) out.push_back(map);
  return out;
}

std::vector<cat::CatalogueEntry> retain_entries_for_map(const std::vector<cat::CatalogueEntry>& entries,
                                                        const records::MapKey& key) {
  std::vector<cat::CatalogueEntry> kept;
  for (const auto& entry : entries)
    if (entry.map_key && *entry.map_key == key) kept.push_back(entry);
  return kept;
}

std::optional<cat::CatalogueEntry> take_matching_item(const std::vector<cat::CatalogueEntry>& entries,
                                                      const records::MapKey& key) {
  auto kept = retain_entries_for_map(entries, key);
  if (kept.empty()) return std::nullopt;
  for (auto& entry : kept)
    if (entry.file) return std::move(entry);
  return std::move(kept.front());
}

namespace {

using Outcomes = asio::experimental::concurrent_channel<void(asio::error_code, LookupOutcome)>;

struct LookupRun {
  LookupRun(asio::any_io_executor executor, std::vector<PlayedMap> maps, LookupPlayedMap lookup)
      : maps(std::move(maps)), lookup(std::move(lookup)), outcomes(std::move(executor), this->maps.size()) {}

  std::optional<std::size_t> take_next() {
    std::lock_guard lock(mutex);
    if (next >= maps.size()) return std::nullopt;
    return next++;
  }

  const std::vector<PlayedMap> maps;
  const LookupPlayedMap lookup;
  Outcomes outcomes;
  std::mutex mutex;
  std::size_t next = 0;
};

LookupOutcome guarded_lookup(const LookupRun& run, const PlayedMap& map) {
  try {
    return run.lookup(map);
  } catch (const std::exception& e) {
    return records::Err{"the look-up of " + map.name + " ended abnormally: " + e.what()};
  } catch (...) {
    return records::Err{"the look-up of " + map.name + " ended abnormally"};
  }
}

asio::awaitable<void> lookup_worker(std::shared_ptr<LookupRun> run, asio::any_io_executor blocking) {
  while (const auto index = run->take_next()) {
    const PlayedMap& map = run->maps[*index];
    auto outcome = co_await host::run_blocking<LookupOutcome>(blocking, [&] { return guarded_lookup(*run, map); });
    run->outcomes.try_send(asio::error_code{}, std::move(outcome));
  }
}

}  // namespace

asio::awaitable<std::vector<LookupOutcome>> run_played_lookups(asio::any_io_executor blocking,
                                                               std::vector<PlayedMap> to_ask, LookupPlayedMap lookup,
                                                               std::size_t at_once) {
  std::vector<LookupOutcome> finished;
  if (to_ask.empty()) co_return finished;
  const auto executor = co_await asio::this_coro::executor;
  const std::size_t count = to_ask.size();
  auto run = std::make_shared<LookupRun>(executor, std::move(to_ask), std::move(lookup));
  const std::size_t workers = std::min(std::max<std::size_t>(at_once, 1), count);
  for (std::size_t i = 0; i < workers; ++i) asio::co_spawn(executor, lookup_worker(run, blocking), asio::detached);
  while (finished.size() < count) {
    auto [error, outcome] = co_await run->outcomes.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (error) break;
    finished.push_back(std::move(outcome));
  }
  co_return finished;
}

records::Result<std::vector<PlayedLookup>, std::string> settle_lookups(std::vector<LookupOutcome> outcomes) {
  std::vector<PlayedLookup> found;
  std::optional<std::string> last_failure;
  for (auto& outcome : outcomes) {
    if (outcome) {
      found.push_back(std::move(*outcome));
    } else {
      last_failure = outcome.error();
    }
  }
  if (found.empty() && last_failure) return records::Err{std::move(*last_failure)};
  return found;
}

}  // namespace app::catalogue
