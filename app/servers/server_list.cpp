/*
 * Keeps one list of servers behind a mutex and decides which late writes may still change it. A
 * foreground sweep raises the generation and hands out a ticket; commits, settled checks and
 * released holds compare their ticket under the lock and do nothing when it is stale. Protected
 * keys mark rows that a sweep's commit must leave alone, and hold counts carry that protection
 * into the next background sweep. A change that throws marks the state broken, after which every
 * attempt to lock it fails.
 */
#include "app/servers/server_list.hpp"

#include "app/servers/address.hpp"

namespace app::servers {
namespace {

std::string unavailable() { return std::string(server_list_unavailable); }

// Runs a change under the lock; a change that cannot finish leaves the list
// unusable rather than half changed and in use.
template <class F>
auto guarded(LockedServerList& locked, F&& change) -> records::Result<decltype(change()), std::string> {
  try {
    // A change without a value has nothing to wrap, so it needs its own branch. A change that
    // itself returns a Result comes back as a Result inside a Result, which the callers unwrap in
    // two steps.
    if constexpr (std::is_void_v<decltype(change())>) {
      change();
      return {};
    } else {
      return change();
    }
  } catch (...) {
    // The caller's lock is still held here, as the broken flag requires.
    locked.state().mark_broken();
    return records::Err{unavailable()};
  }
}

SweepTicket start_foreground(ServerList& list, records::TargetGame game) {
  // Raising the number makes all earlier tickets stale at once: with the list at 5, a commit under
  // ticket 4 is refused. The holds can be cleared for the same reason, since their later release
  // is refused too.
  list.generation += 1;
  list.game = game;
  list.rows.clear();
  list.protected_keys.clear();
  list.holds.clear();
  return {list.generation, game};
}

}  // namespace

RowKey row_key(const records::Server& server) { return {server.endpoint.address, server.game_port}; }

std::size_t RowKeyHash::operator()(const RowKey& key) const noexcept {
  std::uint64_t packed = 0;
  for (auto octet : key.address.octets) packed = (packed << 8) | octet;
  packed = (packed << 16) | key.game_port;
  return std::hash<std::uint64_t>{}(packed);
}

const records::Server* LiveRows::find(const RowKey& key) const {
  auto found = places_.find(key);
  // The pointer leads into the vector, so it holds only until the next change to the rows.
  return found == places_.end() ? nullptr : &rows_[found->second];
}

std::optional<std::size_t> LiveRows::place(const RowKey& key) const {
  auto found = places_.find(key);
  if (found == places_.end()) return std::nullopt;
  return found->second;
}

void LiveRows::put(records::Server row) {
  const RowKey key = row_key(row);
  // The key was copied out first because the row is moved below. A new key gets the current size
  // as its place, which is where push_back will put the row.
  auto [found, added] = places_.try_emplace(key, rows_.size());
  if (!added) {
    rows_[found->second] = std::move(row);
    return;
  }
  try {
    rows_.push_back(std::move(row));
  } catch (...) {
    // If the row could not be added, its place must go too, or the key would point past the end of
    // the rows.
    places_.erase(found);
    throw;
  }
}

void LiveRows::remove(const RowKey& key) {
  auto found = places_.find(key);
  if (found == places_.end()) return;
  const std::size_t at = found->second;
  places_.erase(found);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
  // Later rows have moved down by one and their places must follow: with A, B, C, removing B takes
  // C from place 2 to 1.
  index_from(at);
}

void LiveRows::keep_only(const std::function<bool(const RowKey&)>& keep) {
  std::erase_if(rows_, [&](const records::Server& row) { return !keep(row_key(row)); });
  // Any row may have moved or gone, so the places are rebuilt from nothing; updating them alone
  // would leave the keys of dropped rows behind.
  places_.clear();
  index_from(0);
}

void LiveRows::clear() {
  rows_.clear();
  places_.clear();
}

void LiveRows::index_from(std::size_t first) {
  for (std::size_t at = first; at < rows_.size(); ++at) places_[row_key(rows_[at])] = at;
}

CancelSignal::Admission CancelSignal::admit() {
  std::lock_guard guard(lock_);
  ++in_flight_;
  return Admission(*this);
}

void CancelSignal::leave() {
  std::lock_guard guard(lock_);
  if (in_flight_ > 0) --in_flight_;
  // A stop that no browse picked up is dropped when the last one leaves, so it cannot end the next
  // browse.
  if (in_flight_ == 0) stored_ = false;
}

void CancelSignal::signal() {
  std::function<void()> wake;
  {
    std::lock_guard guard(lock_);
    if (waiter_) {
      // Taking the waiter out under the lock ensures that two signals cannot both call it. It runs
      // after the lock is freed, so it may call back into this object without a deadlock.
      wake = std::exchange(waiter_, nullptr);
    } else if (in_flight_ > 0) {
      stored_ = true;
    }
  }
  if (wake) wake();
}

void CancelSignal::wait(std::function<void()> waiter) {
  {
    std::lock_guard guard(lock_);
    // The exchange reads and uses up the stored stop in one step; only when there was none is the
    // waiter kept.
    if (!std::exchange(stored_, false)) {
      waiter_ = std::move(waiter);
      return;
    }
  }
  if (waiter) waiter();
}

void CancelSignal::stop_waiting() {
  std::lock_guard guard(lock_);
  waiter_ = nullptr;
}

records::Result<LockedServerList, std::string> lock_server_list(ServerListState& state) {
  std::unique_lock guard(state.lock_);
  if (state.broken_) return records::Err{unavailable()};
  return LockedServerList(state, std::move(guard), state.list_);
}

bool ticket_is_current(const ServerList& list, const SweepTicket& ticket) {
  // Before the first sweep the list has generation 0 and no game. A check's ticket taken then is
  // current, and the first change under it gives the list its game.
  return ticket.generation == list.generation && (!list.game || *list.game == ticket.game);
}

records::Result<SweepTicket, std::string> begin_sweep(ServerListState& state, records::TargetGame game) {
  auto locked = lock_server_list(state);
  if (!locked) return records::Err{locked.error()};
  return guarded(*locked, [&] { return start_foreground(locked->list(), game); });
}

records::Result<SweepTicket, std::string> begin_background_sweep(ServerListState& state, records::TargetGame game) {
  auto locked = lock_server_list(state);
  if (!locked) return records::Err{locked.error()};
  return guarded(*locked, [&] {
    auto& list = locked->list();
    // Another game needs a fresh list. For the same game the generation and rows stay, so tickets
    // already given out remain valid.
    if (!list.game || *list.game != game) return start_foreground(list, game);
    list.protected_keys.clear();
    // Protection left by earlier checks ends here; only rows that a join still holds stay
    // protected in the new sweep.
    for (const auto& [key, count] : list.holds) list.protected_keys.insert(key);
    return SweepTicket{list.generation, game};
  });
}

namespace {

// Applies `change` to the list under the lock when `ticket` is current (the
// list is then the ticket's game's); false, and nothing changed, otherwise.
template <class F>
records::Result<bool, std::string> change_if_current(ServerListState& state, const SweepTicket& ticket, F&& change) {
  auto locked = lock_server_list(state);
  if (!locked) return records::Err{locked.error()};
  return guarded(*locked, [&] {
    auto& list = locked->list();
    if (!ticket_is_current(list, ticket)) return false;
    list.game = ticket.game;
    change(list);
    return true;
  });
}

}  // namespace

records::Result<bool, std::string> commit_sweep_rows(ServerListState& state, const SweepTicket& ticket,
                                                     std::vector<records::Server> rows, bool replace) {
  return change_if_current(state, ticket, [&](ServerList& list) {
    // The old rows go before the size is taken below, so that size counts only rows that were
    // there before this commit adds its own.
    if (replace) list.rows.keep_only([&](const RowKey& key) { return list.protected_keys.contains(key); });
    // A key twice in one commit keeps its first row.
    const std::size_t before = list.rows.size();
    for (auto& row : rows) {
      const RowKey key = row_key(row);
      if (list.protected_keys.contains(key)) continue;
      // A place at or past the starting size was filled by this very commit. With 3 rows at the
      // start, a new key lands at place 3 and its second copy is skipped, while a key already at
      // place 1 is overwritten there.
      if (auto at = list.rows.place(key); at && *at >= before) continue;
      list.rows.put(std::move(row));
    }
  });
}

records::Result<bool, std::string> settle_checked_row(ServerListState& state, const SweepTicket& ticket,
                                                      const std::vector<RowKey>& keys, RowKey remove,
                                                      std::optional<records::Server> row) {
  return change_if_current(state, ticket, [&](ServerList& list) {
    // Keys are protected even when no row follows, so a server that gave no answer is not brought
    // back by a sweep's later commit.
    list.protected_keys.insert(keys.begin(), keys.end());
    list.rows.remove(remove);
    if (row) {
      // Removing first makes put add the row at the end; put alone would keep its old place.
      list.rows.remove(row_key(*row));
      list.rows.put(std::move(*row));
    }
  });
}

records::Result<records::Server, std::string> find_row(LockedServerList& locked, std::string_view address,
                                                       records::TargetGame game) {
  auto endpoint = read_socket_address(address);
  if (!endpoint) {
    return records::Err{unreadable_address_text(address)};
  }
  const RowKey key{endpoint->address, endpoint->query_port};
  const auto& list = locked.list();
  if (list.game && *list.game == game) {
    // The row is copied out, so the result stays usable after the lock is freed.
    if (const records::Server* row = list.rows.find(key)) return *row;
  }
  return records::Err{std::string(row_gone)};
}

records::Result<records::Server, std::string> preview_row(ServerListState& state, std::string_view address,
                                                          records::TargetGame game) {
  auto locked = lock_server_list(state);
  if (!locked) return records::Err{locked.error()};
  // The outer result fails only if the lookup threw; a row that was not found is an error in the
  // inner result, which is passed on unchanged.
  auto found = guarded(*locked, [&] { return find_row(*locked, address, game); });
  if (!found) return records::Err{found.error()};
  return std::move(*found);
}

records::Result<HeldRow, std::string> hold_row(ServerListState& state, std::string_view address,
                                               records::TargetGame game) {
  auto locked = lock_server_list(state);
  if (!locked) return records::Err{locked.error()};
  auto found = guarded(*locked, [&]() -> records::Result<HeldRow, std::string> {
    auto row = find_row(*locked, address, game);
    if (!row) return records::Err{row.error()};
    auto& list = locked->list();
    const RowKey key = row_key(*row);
    list.protected_keys.insert(key);
    // Several joins may hold one row, so holds are counted: after two joins and one release the
    // count is 1, and the next background sweep still protects the row.
    list.holds[key] += 1;
    return HeldRow{std::move(*row), ServerHold(state, SweepTicket{list.generation, game}, key)};
  });
  if (!found) return records::Err{found.error()};
  return std::move(*found);
}

ServerHold::~ServerHold() {
  // A moved-from hold has no state and must return before locking. hold_row moves holds while it
  // has the mutex, so locking here would block its own thread.
  if (!state_) return;
  auto locked = lock_server_list(*state_);
  if (!locked) return;
  auto& list = locked->list();
  // A new list has dropped the old counts, and the same key may since be held by another join
  // whose count must not be lowered.
  if (!ticket_is_current(list, ticket_)) return;
  list.game = ticket_.game;
  if (auto it = list.holds.find(key_); it != list.holds.end()) {
    // Only the count goes. The key stays protected until the next sweep begins, so the running one
    // still cannot overwrite the row.
    if (--it->second == 0) list.holds.erase(it);
  }
}

}  // namespace app::servers
