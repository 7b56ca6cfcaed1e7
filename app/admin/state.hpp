// The administration state: where the list of administered servers is
// kept, the credential store, and the per-run caches of RCON clients and
// engine flags. Registered once at start and shared by the admin commands.
//
// Locks: `list_lock` is held across each read, change and write of the
// list file (and guards `list_notice`); `clients_lock` and `engines_lock`
// each guard their map, never across a wait; `store_lock` serialises the
// reads of stored passwords (on the blocking pool only), which may wait on
// the keyring's unlock prompt, so that the clients lock is never held
// while the player answers it. `store_lock` is taken before `clients_lock`,
// never after; no other two are ever held together.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/ip/udp.hpp>

#include "core/rcon/client.hpp"
#include "host/credentials/store.hpp"
#include "records/admin.hpp"

namespace app::admin {

struct AdminState {
  // `store` may be null: passwords then last until the program closes.
  AdminState(std::optional<std::filesystem::path> path, std::shared_ptr<host::credentials::Store> store);
  AdminState(const AdminState&) = delete;
  AdminState& operator=(const AdminState&) = delete;

  const std::optional<std::filesystem::path> path;
  const std::shared_ptr<host::credentials::Store> store;

  std::mutex list_lock;
  // What the player should know about the list file in this run: a damaged
  // list that was moved aside (inside `list_lock`).
  std::optional<std::string> list_notice;

  std::mutex store_lock;

  std::mutex clients_lock;
  std::map<asio::ip::udp::endpoint, std::shared_ptr<core::rcon::RconClient>> clients;

  std::mutex engines_lock;
  std::map<asio::ip::udp::endpoint, bool> engines;

  // Set when a store call of this run failed for another cause than an
  // absent entry.
  std::atomic<bool> store_failed{false};

  // What the clients are built with, and the public status query's limit
  // (tests scale them down).
  core::rcon::RconClient::Options client_options;
  std::chrono::nanoseconds status_limit = std::chrono::milliseconds(2500);

  // Where passwords are kept: the system's keyring while its service is on
  // the session bus (asked once, off the main thread, at most 2 s) and no
  // store call failed; else only for this run.
  records::VaultKind vault();

 private:
  std::shared_future<bool> reachable_;
};

}  // namespace app::admin
