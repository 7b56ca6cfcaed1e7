/*
 * Finds the catalogue entries of maps that servers run now. catalogue_played_now loads the
 * session's map index, lets wanted_maps filter the reported names, and asks moh-db only about keys
 * without a remembered answer. run_played_lookups spreads those questions over worker coroutines
 * that share a LookupRun and send outcomes through a channel. settle_lookups decides whether the
 * failures matter, and cache_lookups stores the answers. The reply is then built from the cache,
 * so old and new answers take the same path. Code that needs both cache locks takes entries_lock
 * first.
 */
#include "app/catalogue/played_now.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "app/catalogue/browse.hpp"
#include "app/catalogue/item_state.hpp"
#include "app/logs/event.hpp"
#include "core/content/catalogue/fetch.hpp"
#include "core/mapindex/map_key.hpp"
#include "host/run_blocking.hpp"
#include "records/echo.hpp"

namespace app::catalogue {

namespace cat = core::content::catalogue;

bool is_stock_pak_name(const core::mapindex::MapRecord& record) {
  if (record.providers.empty()) return false;
  const auto& first = record.providers.front();
  if (first.source != core::mapindex::MapSource::Archive) return false;
  // native() is a std::string only where paths use char, as on POSIX systems.
  const std::string stem = first.path.stem().native();
  // Three letters and at least one digit are needed: "pak0" is long enough, "pak" is not. The
  // check also keeps the loop below within the string.
  if (stem.size() < 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = stem[i];
    // Setting bit 0x20 folds ASCII upper case to lower: 'P' is 0x50 and becomes 0x70, 'p'.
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
    // The limit counts names taken, not names read, so rejected and repeated names use up none of
    // it.
    if (wanted.size() >= played_names_limit) break;
    auto key = core::mapindex::normalize_map_key(name);
    if (!key) continue;
    if (const auto* record = core::mapindex::lookup_map(index, name); record && is_stock_pak_name(*record)) continue;
    if (name.find_first_of("/\\") == std::string::npos) continue;
    // The insertion doubles as the duplicate test. It comes last so that a rejected name does not
    // claim a key that a later, acceptable name shares.
    if (!seen.insert(*key).second) continue;
    wanted.push_back({name, std::move(*key)});
  }
  return wanted;
}

std::vector<PlayedMap> unknown_played_maps(const std::vector<PlayedMap>& wanted,
                                           const std::map<std::string, std::optional<std::uint64_t>>& played) {
  std::vector<PlayedMap> out;
  // A key stored without an id counts as an answer, so a map that moh-db does not list is not
  // asked about again until a fresh call.
  for (const auto& map : wanted)
    if (!played.contains(map.key.value)) out.push_back(map);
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
  // kept is a local copy, so moving an entry out of it leaves the caller's page intact.
  for (auto& entry : kept)
    if (entry.file) return std::move(entry);
  return std::move(kept.front());
}

namespace {

using Outcomes = asio::experimental::concurrent_channel<void(asio::error_code, LookupOutcome)>;

// State shared by the workers and the coroutine that awaits them. Workers hold it by shared_ptr
// because they are detached and may outlive that coroutine.
struct LookupRun {
  // The channel's size is read from this->maps because the parameter has been moved from by then;
  // maps must therefore stay declared before outcomes.
  LookupRun(const asio::any_io_executor& executor, std::vector<PlayedMap> maps, LookupPlayedMap lookup)
      : maps(std::move(maps)), lookup(std::move(lookup)), outcomes(executor, this->maps.size()) {}

  // Gives each index to one worker only, in rising order; the lock matters when the executor runs
  // workers on several threads.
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

// Each index taken must yield one outcome, even when the look-up throws, because the receiver
// counts outcomes to know when it is done.
asio::awaitable<void> lookup_worker(std::shared_ptr<LookupRun> run) {
  while (const auto index = run->take_next()) {
    const PlayedMap& map = run->maps[*index];
    std::optional<LookupOutcome> outcome;
    try {
      outcome = co_await run->lookup(map);
    } catch (const std::exception& e) {
      outcome = records::Err{"the look-up of " + records::echo(map.name) + " ended abnormally: " + e.what()};
    } catch (...) {
      outcome = records::Err{"the look-up of " + records::echo(map.name) + " ended abnormally"};
    }
    // try_send does not wait for room: the channel holds as many outcomes as there are maps, and
    // each map sends one.
    run->outcomes.try_send(asio::error_code{}, std::move(*outcome));
  }
}

}  // namespace

asio::awaitable<std::vector<LookupOutcome>> run_played_lookups(std::vector<PlayedMap> to_ask, LookupPlayedMap lookup,
                                                               std::size_t at_once) {
  std::vector<LookupOutcome> finished;
  if (to_ask.empty()) co_return finished;
  const auto executor = co_await asio::this_coro::executor;
  // Taken before to_ask is moved into the run.
  const std::size_t count = to_ask.size();
  auto run = std::make_shared<LookupRun>(executor, std::move(to_ask), std::move(lookup));
  // At least one worker, but no more than there are maps: with 2 maps, an at_once of 4 starts 2
  // and an at_once of 0 starts 1.
  const std::size_t workers = std::min(std::max<std::size_t>(at_once, 1), count);
  for (std::size_t i = 0; i < workers; ++i) asio::co_spawn(executor, lookup_worker(run), asio::detached);
  while (finished.size() < count) {
    // as_tuple delivers a channel error as a value, so the loop ends with the outcomes gathered so
    // far instead of throwing.
    auto [error, outcome] = co_await run->outcomes.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (error) break;
    finished.push_back(std::move(outcome));
  }
  co_return finished;
}

// One success is enough: failures beside it are dropped, and since their maps stay uncached, a
// later call asks again. If A fails and then B fails with no success, the result is B's text.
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

namespace {

constexpr std::string_view played_target = "quillmar_app::catalogue";
constexpr std::chrono::seconds played_timeout{20};

// Step by step with the states' locks: entries before played, each held for
// one step only.
void cache_lookups(CatalogueState& state, const std::vector<PlayedLookup>& found) {
  std::lock_guard entries(state.entries_lock);
  std::lock_guard played(state.played_lock);
  // Both locks cover the whole loop, so a reader holding both does not find a new id before its
  // entry is stored.
  for (const auto& lookup : found) {
    if (lookup.entry) {
      state.played.insert_or_assign(lookup.key.value, lookup.entry->id);
      state.entries.insert_or_assign(lookup.entry->id, *lookup.entry);
    } else {
      state.played.insert_or_assign(lookup.key.value, std::nullopt);
    }
  }
}

std::vector<CatalogueItem> played_entries_with_state(const std::vector<PlayedMap>& wanted, CatalogueState& state,
                                                     const installed::BrowseContext& context) {
  std::vector<CatalogueItem> items;
  // Takes the locks in the same order as cache_lookups, since opposite orders could deadlock. They
  // stay held while item_state runs, so nothing it calls may take either one.
  std::lock_guard entries(state.entries_lock);
  std::lock_guard played(state.played_lock);
  for (const auto& map : wanted) {
    const auto id = state.played.find(map.key.value);
    // A missing key can come from a failed look-up, while an empty id means moh-db lists nothing;
    // both leave the map out of the reply.
    if (id == state.played.end() || !id->second) continue;
    const auto entry = state.entries.find(*id->second);
    if (entry == state.entries.end()) continue;
    items.push_back(item_from_entry(entry->second, item_state(context, entry->second)));
  }
  return items;
}

}  // namespace

// state is used by reference across suspensions and must outlive the coroutine; the other
// arguments are copies in its frame.
asio::awaitable<records::Result<std::vector<CatalogueItem>, std::string>> catalogue_played_now(
    PlayedServices services, records::Session session, std::vector<std::string> maps, bool fresh,
    CatalogueState& state) {
  using Failed = records::Err<std::string>;
  // Forgets only which id belongs to which map; the cached entries stay until new answers
  // overwrite them.
  if (fresh) {
    std::lock_guard lock(state.played_lock);
    state.played.clear();
  }
  using Indexed = records::Result<core::mapindex::MapIndex, std::string>;
  auto index = co_await host::run_blocking<Indexed>(services.blocking, [&] { return services.index(session); });
  if (!index) co_return Failed{std::move(index).error()};

  const auto wanted = wanted_maps(maps, *index);
  std::vector<PlayedMap> to_ask;
  {
    // Released before the look-ups are awaited. Overlapping calls may thus ask about the same map,
    // and the answer stored later wins.
    std::lock_guard lock(state.played_lock);
    to_ask = unknown_played_maps(wanted, state.played);
  }
  logs::info(played_target, "looking up maps played now", {{"maps", wanted.size()}, {"asking", to_ask.size()}});

  if (!to_ask.empty()) {
    auto client = core::content::mohdb::http_client(played_timeout, services.mohdb_api, services.ca_file);
    if (!client) co_return Failed{client.error().text()};
    auto shared = std::make_shared<const core::content::mohdb::MohdbClient>(std::move(*client));
    // A coroutine lambda reads its captures through the lambda object, which LookupRun keeps alive
    // while a worker holds the run. The shared pointer also keeps it copyable, as std::function
    // requires.
    LookupPlayedMap lookup = [shared, blocking = services.blocking,
                              sites = services.sites](PlayedMap map) -> asio::awaitable<LookupOutcome> {
      core::content::catalogue::CatalogueQuery query;
      query.search = map.name;
      query.page = 0;
      query.kind = records::CatalogueKind::Map;
      query.sort = records::CatalogueSort::Popular;
      auto page = co_await core::content::catalogue::fetch_catalogue_page(*shared, blocking, std::move(query), sites);
      if (!page) co_return records::Err{lookup_error_text(core::content::mohdb::lookup_error(page.error()))};
      // Only one result page is read, so a map whose entry is not on it is remembered as not
      // listed.
      co_return PlayedLookup{map.key, take_matching_item(page->entries, map.key)};
    };
    auto settled = settle_lookups(co_await run_played_lookups(std::move(to_ask), std::move(lookup)));
    if (!settled) co_return Failed{std::move(settled).error()};
    cache_lookups(state, *settled);
  }

  using Context = records::Result<installed::BrowseContext, std::string>;
  auto context = co_await host::run_blocking<Context>(services.blocking, [&] { return services.context(session); });
  if (!context) co_return Failed{std::move(context).error()};
  // The context comes without a map index, and item_state needs one to recognise maps by name;
  // wanted_maps is done with it, so it can be moved.
  context->index = std::move(*index);
  co_return played_entries_with_state(wanted, state, *context);
}

}  // namespace app::catalogue
