#include "app/admin/service.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "app/admin/actions.hpp"
#include "app/admin/list.hpp"
#include "app/logs/event.hpp"
#include "app/servers/address.hpp"
#include "core/discovery/client.hpp"
#include "core/discovery/text.hpp"
#include "core/mapindex/map_key.hpp"
#include "core/rcon/checks.hpp"

namespace app::admin {

namespace {

constexpr std::string_view target = "quillmar_app::admin";
using records::AdminFailure;
using Endpoint = asio::ip::udp::endpoint;
namespace failure = records::admin_failure;

// Runs `work` on the blocking pool and resumes the caller with its result.
template <class F>
auto on_pool(asio::any_io_executor pool, F work) -> asio::awaitable<decltype(work())> {
  using R = decltype(work());
  co_return co_await asio::co_spawn(
      pool, [work = std::move(work)]() mutable -> asio::awaitable<R> { co_return work(); }, asio::use_awaitable);
}

std::optional<Endpoint> parse_endpoint(std::string_view text) {
  auto read = app::servers::read_socket_address(text);
  if (!read) return std::nullopt;
  return Endpoint(asio::ip::address_v4(read->address.octets), read->query_port);
}

std::string canonical(const Endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// Whether a store failure counts against the keyring (an absent entry does not).
void note(AdminState& state, const host::credentials::StoreError& error) {
  if (!error.absent()) state.store_failed = true;
}

// The first IPv4 address the system's resolver gives for host and port.
std::optional<Endpoint> resolve(const std::string& target_text) {
  const auto colon = target_text.rfind(':');
  const std::string host = target_text.substr(0, colon);
  const std::string port = target_text.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return std::nullopt;
  std::optional<Endpoint> first;
  for (addrinfo* a = found; a != nullptr && !first; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    first = Endpoint(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)), ntohs(in->sin_port));
  }
  freeaddrinfo(found);
  return first;
}

// An optional "+", then digits, within 0 to 65535.
bool is_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value <= 65535;
}

std::optional<std::string> setting(const core::discovery::ReplyMap& settings, std::string_view key) {
  auto found = settings.find(key);
  if (found == settings.end()) return std::nullopt;
  const std::string_view value = core::mapindex::trim_white_space(found->second);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

template <class I>
std::optional<I> number_setting(const core::discovery::ReplyMap& settings, std::string_view key) {
  auto text = setting(settings, key);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  I value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

asio::awaitable<std::optional<core::discovery::ReplyMap>> public_status(const AdminState& state,
                                                                        const Endpoint& endpoint) {
  auto reply = co_await core::discovery::get_status(endpoint.address().to_v4(), endpoint.port(), state.status_limit);
  if (!reply) co_return std::nullopt;
  co_return std::move(*reply);
}

std::shared_ptr<core::rcon::RconClient> new_client(AdminState& state, core::rcon::Secret password,
                                                   const Endpoint& endpoint) {
  return std::make_shared<core::rcon::RconClient>(std::move(password), endpoint, state.client_options);
}

// The blocking part of `client_for`: the clients lock is held from the
// look-up to the insertion, so a server's password is read once.
records::Result<std::shared_ptr<core::rcon::RconClient>, AdminFailure> cached_or_stored(AdminState& state,
                                                                                       const std::string& address,
                                                                                       const Endpoint& endpoint) {
  std::lock_guard lock(state.clients_lock);
  if (auto found = state.clients.find(endpoint); found != state.clients.end()) return found->second;
  if (!state.store) return records::Err{failure::needs_password()};
  auto stored = state.store->get(address);
  if (!stored) {
    note(state, stored.error());
    return records::Err{failure::needs_password()};
  }
  auto checked = core::rcon::check_password(std::move(*stored));
  if (!checked) return records::Err{failure::needs_password()};
  auto client = new_client(state, std::move(*checked), endpoint);
  state.clients.insert_or_assign(endpoint, client);
  return client;
}

bool listed(AdminState& state, std::string_view address) {
  if (!state.path) return true;
  std::lock_guard lock(state.list_lock);
  for (const auto& server : load_list(*state.path)) {
    if (server.address == address) return true;
  }
  return false;
}

}  // namespace

asio::awaitable<records::Result<std::shared_ptr<core::rcon::RconClient>, AdminFailure>> client_for(
    AdminState& state, std::string_view address, asio::any_io_executor blocking) {
  using Result = records::Result<std::shared_ptr<core::rcon::RconClient>, AdminFailure>;
  const std::string text(address);
  const auto endpoint = parse_endpoint(text);
  if (!endpoint || !co_await on_pool(blocking, [&state, &text] { return listed(state, text); })) {
    co_return Result(records::Err{failure::not_in_admin()});
  }
  co_return co_await on_pool(blocking, [&state, &text, &endpoint] { return cached_or_stored(state, text, *endpoint); });
}

records::Result<void, std::string> list_upsert(AdminState& state, const records::AdminServer& server) {
  if (!state.path) return {};
  std::lock_guard lock(state.list_lock);
  return upsert_server(*state.path, server);
}

records::Result<void, std::string> list_drop(AdminState& state, std::string_view address) {
  if (!state.path) return {};
  std::lock_guard lock(state.list_lock);
  return drop_server(*state.path, address);
}

records::AdminOverview overview(AdminState& state) {
  records::AdminOverview out;
  if (state.path) {
    std::lock_guard lock(state.list_lock);
    out.servers = load_list(*state.path);
  }
  out.vault = state.vault();
  return out;
}

asio::awaitable<records::Result<records::AdminServer, AdminFailure>> add_server(AdminState& state,
                                                                                std::string address,
                                                                                core::rcon::Secret password,
                                                                                asio::any_io_executor blocking,
                                                                                const Report& report) {
  using Result = records::Result<records::AdminServer, AdminFailure>;
  auto refuse = [&report](AdminFailure why) {
    if (report) report(records::telemetry_event::AdminServerAddFailed{why.reason});
    return Result(records::Err{std::move(why)});
  };
  const std::string trimmed(core::mapindex::trim_white_space(address));
  if (trimmed.empty()) co_return refuse(failure::empty_address());
  std::string target_text = trimmed;
  if (const auto colon = trimmed.rfind(':'); colon == std::string::npos || !is_port(trimmed.substr(colon + 1))) {
    target_text += ":" + std::to_string(default_port);
  }
  auto endpoint = parse_endpoint(target_text);
  // By reference, as every other work here: GCC 12 destroys a coroutine's
  // temporary lambda that holds a heap-allocated copy twice (an address
  // past the short-string length crashed the program).
  if (!endpoint) endpoint = co_await on_pool(blocking, [&target_text] { return resolve(target_text); });
  if (!endpoint) co_return refuse(failure::no_server_at(trimmed));

  auto checked = core::rcon::check_password(std::move(password));
  if (!checked) co_return refuse(failure::unusable_password(checked.error().text()));
  // The store keeps its own copy; the client holds this one.
  core::rcon::Secret kept = checked->duplicate();
  auto client = new_client(state, std::move(*checked), *endpoint);

  auto answered = co_await client->status();
  if (!answered) co_return refuse(failure_from_rcon(answered.error()));
  const auto settings = co_await public_status(state, *endpoint);

  const std::string address_text = canonical(*endpoint);
  std::string name = address_text;
  if (settings) {
    if (auto hostname = setting(*settings, "sv_hostname")) name = *hostname;
  }
  const records::AdminServer server{address_text, name};

  if (state.path) {
    auto saved = co_await on_pool(blocking, [&state, &server] { return list_upsert(state, server); });
    if (!saved) co_return refuse(failure::list_not_saved(saved.error()));
    // Kept only once the list names the server, so that removing it can
    // forget the password again.
    if (state.store) {
      auto stored = co_await on_pool(blocking, [&state, &address_text, &kept] {
        return state.store->set(address_text, kept);
      });
      if (!stored) {
        note(state, stored.error());
        app::logs::warn(target, "could not keep an RCON password; it lasts until Quillmar closes",
                        {{"error", stored.error().text}});
      }
    }
  }
  kept.wipe();

  if (settings) {
    std::optional<std::string> version;
    if (auto found = settings->find("version"); found != settings->end()) version = found->second;
    std::lock_guard lock(state.engines_lock);
    state.engines.insert_or_assign(*endpoint, core::rcon::version_is_openmohaa(version));
  }
  {
    std::lock_guard lock(state.clients_lock);
    state.clients.insert_or_assign(*endpoint, client);
  }
  if (report) report(records::telemetry_event::AdminServerAdded{});
  co_return server;
}

asio::awaitable<records::Result<void, std::string>> remove_server(AdminState& state, std::string address,
                                                                  asio::any_io_executor blocking) {
  using Result = records::Result<void, std::string>;
  if (state.path) {
    auto saved = co_await on_pool(blocking, [&state, &address] { return list_drop(state, address); });
    if (!saved) co_return Result(records::Err{"Quillmar could not save its list of servers: " + saved.error() + "."});
  }
  if (const auto endpoint = parse_endpoint(address)) {
    {
      std::lock_guard lock(state.clients_lock);
      state.clients.erase(*endpoint);
    }
    std::lock_guard lock(state.engines_lock);
    state.engines.erase(*endpoint);
  }
  if (state.store) {
    auto removed = co_await on_pool(blocking, [&state, &address] { return state.store->remove(address); });
    if (!removed && !removed.error().absent()) {
      note(state, removed.error());
      co_return Result(records::Err{"The server is out of Admin, but its password could not be forgotten: " +
                                    removed.error().text + "."});
    }
  }
  co_return Result();
}

asio::awaitable<records::Result<records::AdminStatus, AdminFailure>> read_status(AdminState& state,
                                                                                 std::string address,
                                                                                 asio::any_io_executor blocking) {
  using Result = records::Result<records::AdminStatus, AdminFailure>;
  auto client = co_await client_for(state, address, blocking);
  if (!client) co_return Result(records::Err{client.error()});
  auto rcon = co_await (*client)->status();
  if (!rcon) co_return Result(records::Err{failure_from_rcon(rcon.error())});
  const Endpoint endpoint = (*client)->address();
  const auto settings = co_await public_status(state, endpoint);

  records::AdminStatus status;
  bool openmohaa = false;
  if (settings) {
    std::optional<std::string> version;
    if (auto found = settings->find("version"); found != settings->end()) version = found->second;
    openmohaa = core::rcon::version_is_openmohaa(version);
    if (!settings->empty()) {
      std::lock_guard lock(state.engines_lock);
      state.engines.insert_or_assign(endpoint, openmohaa);
    }
    status.name = setting(*settings, "sv_hostname");
    status.game_type = setting(*settings, "g_gametypestring");
    status.game_type_number = number_setting<std::uint8_t>(*settings, "g_gametype");
    status.capacity = number_setting<std::uint32_t>(*settings, "sv_maxclients");
    if (auto found = settings->find("sv_maplist"); found != settings->end()) {
      for (auto piece : core::discovery::split_white_space(found->second)) status.rotation.emplace_back(piece);
    }
  }
  status.map = rcon->map;
  if (!status.map && settings) status.map = setting(*settings, "mapname");
  status.players = std::move(rcon->players);
  status.engine = openmohaa ? records::ServerEngine::open_mohaa : records::ServerEngine::original;
  status.can_message = status.can_ban = openmohaa;
  co_return status;
}

asio::awaitable<records::Result<std::string, AdminFailure>> run_action(AdminState& state, std::string address,
                                                                      records::ActionRequest action,
                                                                      asio::any_io_executor blocking,
                                                                      const Report& report) {
  using Result = records::Result<std::string, AdminFailure>;
  const auto kind = action_kind(action);
  auto finish = [&report, kind](Result result) {
    records::telemetry_event::AdminAction event{kind, std::nullopt};
    if (!result) event.failure = result.error().reason;
    if (report) report(event);
    return result;
  };
  auto command = command_for_action(action);
  if (!command) co_return finish(records::Err{command.error()});
  auto client = co_await client_for(state, address, blocking);
  if (!client) co_return finish(records::Err{client.error()});
  if (needs_openmohaa(action)) {
    bool openmohaa = false;
    {
      std::lock_guard lock(state.engines_lock);
      auto found = state.engines.find((*client)->address());
      openmohaa = found != state.engines.end() && found->second;
    }
    if (!openmohaa) co_return finish(records::Err{failure::no_such_command()});
  }
  auto text = co_await (*client)->execute(std::move(*command));
  if (!text) co_return finish(records::Err{failure_from_rcon(text.error())});
  co_return finish(std::move(*text));
}

}  // namespace app::admin
