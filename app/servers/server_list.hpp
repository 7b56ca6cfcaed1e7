// The live server list: the one shared copy of the rows of the game swept
// last, the tickets that tell a late write whether its list still exists,
// the rows a check or a join has taken over, and the browse's stop signal.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/enums.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace app::servers {

inline constexpr std::string_view server_list_unavailable = "server list state is unavailable";
inline constexpr std::string_view row_gone = "This server is no longer in the current list. Refresh and try again.";

// A row's key: its IPv4 address and its game port.
struct RowKey {
  records::Ipv4Address address;
  std::uint16_t game_port = 0;
  friend auto operator<=>(const RowKey&, const RowKey&) = default;
};
RowKey row_key(const records::Server& server);

struct RowKeyHash {
  std::size_t operator()(const RowKey& key) const noexcept;
};

// The live rows in the order they came, at most one per key, with each
// key's place, so that a row is found, replaced or added in constant time
// (amortised: the rows grow geometrically). Removing rows keeps the order of
// the rest and costs the whole list.
class LiveRows {
 public:
  using const_iterator = std::vector<records::Server>::const_iterator;
  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const std::vector<records::Server>& all() const { return rows_; }

  const records::Server* find(const RowKey& key) const;
  // Where the row with this key stands.
  std::optional<std::size_t> place(const RowKey& key) const;
  // Puts `row` in the place of the row with its key, or adds it at the end.
  void put(records::Server row);
  // Removes the row with this key, if any.
  void remove(const RowKey& key);
  // Keeps the rows whose key `keep` accepts.
  void keep_only(const std::function<bool(const RowKey&)>& keep);
  void clear();

 private:
  void index_from(std::size_t first);
  std::vector<records::Server> rows_;
  std::unordered_map<RowKey, std::size_t, RowKeyHash> places_;
};

struct SweepTicket {
  std::uint64_t generation = 0;
  records::TargetGame game;
};

// A stop for the browse in flight. Signalling wakes the one waiter; while
// a browse is in flight and not waiting yet (it is still reading the game
// folder), the stop is stored (at most one) for its wait. A stop with no
// browse in flight is dropped: it is not meant for the next one.
class CancelSignal {
 public:
  // A browse in flight, from its admission until this goes.
  class Admission {
   public:
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    ~Admission() { signal_->leave(); }

   private:
    friend class CancelSignal;
    explicit Admission(CancelSignal& signal) : signal_(&signal) {}
    CancelSignal* signal_;
  };

  // Call first thing when a browse is asked for.
  [[nodiscard]] Admission admit();
  void signal();
  // Installs the one waiter; when a request is already stored it is consumed
  // and the waiter is called at once. The waiter is called at most once.
  void wait(std::function<void()> waiter);
  // Removes the waiter without calling it.
  void stop_waiting();

 private:
  void leave();
  std::mutex lock_;
  int in_flight_ = 0;
  bool stored_ = false;
  std::function<void()> waiter_;
};

// What the lock guards.
struct ServerList {
  LiveRows rows;
  std::set<RowKey> protected_keys;
  std::map<RowKey, std::uint32_t> holds;
  std::uint64_t generation = 0;
  std::optional<records::TargetGame> game;
};

class ServerListState;

// The locked list; unlocks when it goes.
class LockedServerList {
 public:
  ServerList& list() { return *list_; }
  ServerListState& state() { return *state_; }

 private:
  friend records::Result<LockedServerList, std::string> lock_server_list(ServerListState&);
  LockedServerList(ServerListState& state, std::unique_lock<std::mutex> lock, ServerList& list)
      : state_(&state), lock_(std::move(lock)), list_(&list) {}
  ServerListState* state_;
  std::unique_lock<std::mutex> lock_;
  ServerList* list_;
};

class ServerListState {
 public:
  ServerListState() = default;
  ServerListState(const ServerListState&) = delete;
  ServerListState& operator=(const ServerListState&) = delete;

  CancelSignal cancel;

  // Marks the list unusable for the rest of the run (a change under the lock
  // did not finish, so the list may be half changed).
  void mark_broken() { broken_ = true; }

 private:
  friend records::Result<LockedServerList, std::string> lock_server_list(ServerListState&);
  std::mutex lock_;
  bool broken_ = false;  // read and written under lock_
  ServerList list_;
};

// A join's claim on a row until the join ends; released by its destructor.
class ServerHold {
 public:
  ServerHold(ServerListState& state, SweepTicket ticket, RowKey key) : state_(&state), ticket_(ticket), key_(key) {}
  ServerHold(ServerHold&& other) noexcept
      : state_(std::exchange(other.state_, nullptr)), ticket_(other.ticket_), key_(other.key_) {}
  ServerHold& operator=(ServerHold&&) = delete;
  ServerHold(const ServerHold&) = delete;
  ~ServerHold();

 private:
  ServerListState* state_;
  SweepTicket ticket_;
  RowKey key_;
};

records::Result<LockedServerList, std::string> lock_server_list(ServerListState& state);
bool ticket_is_current(const ServerList& list, const SweepTicket& ticket);

records::Result<SweepTicket, std::string> begin_sweep(ServerListState& state, records::TargetGame game);
records::Result<SweepTicket, std::string> begin_background_sweep(ServerListState& state, records::TargetGame game);
records::Result<bool, std::string> commit_sweep_rows(ServerListState& state, const SweepTicket& ticket,
                                                     std::vector<records::Server> rows, bool replace);

// A single check's change under a current ticket: protects `keys`, removes
// every row keyed `remove`, then appends `row` when there is one. False, and
// nothing changed, when the ticket is stale.
records::Result<bool, std::string> settle_checked_row(ServerListState& state, const SweepTicket& ticket,
                                                      const std::vector<RowKey>& keys, RowKey remove,
                                                      std::optional<records::Server> row);

records::Result<records::Server, std::string> find_row(LockedServerList& locked, std::string_view address,
                                                       records::TargetGame game);
records::Result<records::Server, std::string> preview_row(ServerListState& state, std::string_view address,
                                                          records::TargetGame game);

struct HeldRow {
  records::Server server;
  ServerHold hold;
};
records::Result<HeldRow, std::string> hold_row(ServerListState& state, std::string_view address,
                                               records::TargetGame game);

}  // namespace app::servers
