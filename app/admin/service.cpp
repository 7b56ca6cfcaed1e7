/*
 * Runs the Admin page's work on servers: listing, adding, removing, reading status and sending
 * actions. An exchange with a listed server starts in client_for, which checks the list, finds the
 * endpoint and takes an RCON client from the cache or builds one from the stored password. Files,
 * name look-ups and the keyring are handled through run_blocking in the coroutines, while RCON and
 * status queries are awaited directly. AdminState is shared by all calls, with separate locks for
 * the list file, reads of the password store, the clients and the known engines. Clients and
 * engines are keyed by endpoint, stored passwords by the listed address text.
 */
#include "app/admin/service.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>

#include "app/admin/actions.hpp"
#include "app/admin/list.hpp"
#include "app/logs/event.hpp"
#include "app/servers/address.hpp"
#include "core/discovery/client.hpp"
#include "core/discovery/text.hpp"
#include "core/mapindex/map_key.hpp"
#include "core/rcon/checks.hpp"
#include "core/rcon/control_chars.hpp"
#include "host/run_blocking.hpp"
#include "records/echo.hpp"

namespace app::admin {

namespace {

constexpr std::string_view target = "quillmar_app::admin";
using records::AdminFailure;
using Endpoint = asio::ip::udp::endpoint;
namespace failure = records::admin_failure;

// Accepts a numeric address with its port and does no look-up, so callers take nullopt as the sign
// to try resolve.
std::optional<Endpoint> parse_endpoint(std::string_view text) {
  auto read = app::servers::read_socket_address(text);
  if (!read) return std::nullopt;
  return Endpoint(asio::ip::address_v4(read->address.octets), read->query_port);
}

std::string canonical(const Endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// Whether a store failure counts against the keyring (an absent entry does
// not, and neither does a keyring that is not there: the vault says so).
void note(AdminState& state, const host::credentials::StoreError& error) {
  if (!error.absent() && !error.unavailable()) state.store_failed = true;
}

// Whether the text can be a host name to look up: letters, digits, "-" and
// "_" in dot-separated labels of at most 63 bytes, 253 bytes in all. Other
// texts (an IPv6 literal, a second colon, 10 MB of anything) are not asked
// of the resolver: it could not find them either.
bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  // Counts the bytes of the current label. A dot with a count of 0 means an empty label, so ".a"
  // and "a..b" fail, while a single trailing dot passes because nothing is tested after the loop.
  std::size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  return true;
}

// The first IPv4 address the system's resolver gives for host and port.
std::optional<Endpoint> resolve(const std::string& target_text) {
  // Splits at the last colon. In "a:b:1" the host becomes "a:b", which is_host_name then refuses
  // because of its colon.
  const auto colon = target_text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string host = target_text.substr(0, colon);
  const std::string port = target_text.substr(colon + 1);
  if (!is_host_name(host)) return std::nullopt;
  addrinfo hints{};
  // Both address families are asked for and the loop below skips what is not IPv4. Asking for
  // datagram sockets alone keeps an address from coming back once per socket type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return std::nullopt;
  std::optional<Endpoint> first;
  // A resolver answers a handful of addresses; the cap keeps a strange one bounded.
  int seen = 0;
  for (addrinfo* a = found; a != nullptr && !first && seen < 256; a = a->ai_next, ++seen) {
    if (a->ai_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    // The resolver gives address and port in network byte order, while the endpoint takes host
    // order.
    first = Endpoint(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)), ntohs(in->sin_port));
  }
  // The endpoint was copied out by value, so the resolver's list can go, whether or not an IPv4
  // entry was found.
  freeaddrinfo(found);
  return first;
}

// Why a listed name cannot be reached now.
std::string name_not_found(std::string_view address) {
  const auto colon = address.rfind(':');
  return "its name " + records::echo(address.substr(0, colon)) + " could not be looked up";
}

// How the list names a server: an address as its dotted quad and port, a
// host name as the player typed it (with its port), looked up at each
// exchange.
std::string listed_address(const std::string& typed, const Endpoint& endpoint) {
  // The two forms matter later: this text is the key in the list and in the password store. The
  // port is written again from its number, so a typed "+" or leading zeros do not end up in the
  // key.
  if (parse_endpoint(typed)) return canonical(endpoint);
  return typed.substr(0, typed.rfind(':')) + ":" + std::to_string(endpoint.port());
}

// An optional "+", then digits, within 0 to 65535.
bool is_port(std::string_view text) {
  // from_chars takes no "+", so one is removed by hand; a second one makes the parse fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "80x" stops early and fails. 65536 fits in unsigned and is
  // caught by the range test, and a longer number by the overflow error.
  return error == std::errc{} && end == text.data() + text.size() && value <= 65535;
}

// A missing key and a value of nothing but white space both give nullopt, so a returned string is
// never empty.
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
  // front() needs a non-empty text, which setting guarantees. After a removed "+" the text may be
  // empty, hence the new test on the next line, which also turns away "+-4".
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  I value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Drops the error on purpose: the public query only adds details, so callers go on without them
// when it fails.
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

// Returns a copy of the shared pointer. An exchange under way keeps its client alive even if
// remove_server erases the entry meanwhile.
std::shared_ptr<core::rcon::RconClient> cached(AdminState& state, const Endpoint& endpoint) {
  std::lock_guard lock(state.clients_lock);
  auto found = state.clients.find(endpoint);
  return found == state.clients.end() ? nullptr : found->second;
}

// The blocking part of `client_for`. Stored passwords are read one at a
// time, and the cache is asked again once it is this call's turn, so two
// calls for a server without a client read the store once; the clients
// lock itself is held only for the look-up and the insertion, never while
// the keyring waits on its unlock prompt.
records::Result<std::shared_ptr<core::rcon::RconClient>, AdminFailure> cached_or_stored(AdminState& state,
                                                                                        const std::string& address,
                                                                                        const Endpoint& endpoint) {
  if (auto client = cached(state, endpoint)) return client;
  if (!state.store) return records::Err{failure::needs_password()};
  std::lock_guard reading(state.store_lock);
  if (auto client = cached(state, endpoint)) return client;
  auto stored = state.store->get(address);
  if (!stored) {
    note(state, stored.error());
    return records::Err{failure::needs_password()};
  }
  // A stored password that no longer passes the check is treated like a missing one: the player is
  // asked for it again, and store_failed is left alone.
  auto checked = core::rcon::check_password(std::move(*stored));
  if (!checked) return records::Err{failure::needs_password()};
  auto client = new_client(state, std::move(*checked), endpoint);
  std::lock_guard lock(state.clients_lock);
  // A client that an add put in meanwhile holds the newer password.
  return state.clients.try_emplace(endpoint, std::move(client)).first->second;
}

// Writes list_notice, which overview reads, so the callers hold the list lock here. Without a
// moved file the earlier notice stays, and a later overview can still show it.
void remember_set_aside(AdminState& state, const std::optional<std::filesystem::path>& aside) {
  if (!aside) return;
  state.list_notice = "Quillmar's list of servers was damaged, so it was moved aside to " + aside->string() + ".";
}

// Whether the address is listed; the list lock is held for the read.
records::Result<bool, std::string> listed(AdminState& state, std::string_view address) {
  // With no list file there is nothing to check against, so each address counts as listed.
  if (!state.path) return true;
  std::lock_guard lock(state.list_lock);
  auto read = load_list(*state.path);
  if (!read) return records::Err{std::move(read.error().reason)};
  remember_set_aside(state, read->set_aside);
  for (const auto& server : read->servers) {
    if (server.address == address) return true;
  }
  return false;
}

// Holds the list lock over the whole read, change and write, so that changes cannot overwrite each
// other. Without a path it reports success and changes nothing.
template <class Change>
ChangeResult change_list(AdminState& state, Change change) {
  if (!state.path) return {};
  std::lock_guard lock(state.list_lock);
  auto changed = change(*state.path);
  if (!changed) return records::Err{std::move(changed.error())};
  remember_set_aside(state, *changed);
  return {};
}

// The sentence of a list change that did not happen.
std::string change_failure_text(const ListChangeError& error) {
  if (error.kind == ListChangeError::Kind::Unreadable) return records::admin_failure::list_unreadable_text(error.text);
  return "Quillmar could not save its list of servers: " + error.text + ".";
}

}  // namespace

// Goes through list, endpoint and client in that order, so an address outside the list causes
// neither a look-up nor a keyring prompt. The blocking steps run on the given executor.
asio::awaitable<records::Result<std::shared_ptr<core::rcon::RconClient>, AdminFailure>> client_for(
    AdminState& state, std::string_view address, asio::any_io_executor blocking) {
  using Result = records::Result<std::shared_ptr<core::rcon::RconClient>, AdminFailure>;
  using Listed = records::Result<bool, std::string>;
  // An own copy for the blocking work, so the caller's view is not needed beyond this line.
  const std::string text(address);
  // The work refers to this frame, which lives until it has answered.
  auto in_list = co_await host::run_blocking<Listed>(blocking, [&state, &text] { return listed(state, text); });
  if (!in_list) co_return Result(records::Err{failure::list_unreadable(in_list.error())});
  if (!*in_list) co_return Result(records::Err{failure::not_in_admin()});
  // A listed name is looked up at each exchange, so that a server behind a
  // dynamic name is reached at its address of the moment.
  auto endpoint = parse_endpoint(text);
  // Only a host name gets here without an endpoint. If the look-up fails too, the failure is
  // unreachable and names the host.
  if (!endpoint) {
    endpoint = co_await host::run_blocking<std::optional<Endpoint>>(blocking, [&text] { return resolve(text); });
  }
  if (!endpoint) co_return Result(records::Err{failure::unreachable(name_not_found(text))});
  co_return co_await host::run_blocking<Result>(
      blocking, [&state, &text, &endpoint] { return cached_or_stored(state, text, *endpoint); });
}

ChangeResult list_upsert(AdminState& state, const records::AdminServer& server) {
  return change_list(state, [&server](const std::filesystem::path& path) { return upsert_server(path, server); });
}

ChangeResult list_drop(AdminState& state, std::string_view address) {
  return change_list(state, [address](const std::filesystem::path& path) { return drop_server(path, address); });
}

// Reads the file again on each call and does so on the calling thread, under the list lock. An
// unreadable list still gives an overview, with no servers and a notice that says why.
records::AdminOverview overview(AdminState& state) {
  records::AdminOverview out;
  if (state.path) {
    std::lock_guard lock(state.list_lock);
    if (auto read = load_list(*state.path)) {
      out.servers = std::move(read->servers);
      remember_set_aside(state, read->set_aside);
      out.notice = state.list_notice;
    } else {
      out.notice = records::admin_failure::list_unreadable_text(read.error().reason) + " The file " +
                   state.path->string() + " was left as it is.";
    }
  }
  // Asked after the block above has released the list lock.
  out.vault = state.vault();
  return out;
}

// Tries the server first and saves afterwards: nothing is listed or stored until an RCON status
// with this password has been answered. Then come the list, the keyring, the engine record and the
// cached client. A refusal at any point before the keyring ends the add, while a keyring failure
// only adds a notice. state and report are references, so both must outlive the coroutine.
asio::awaitable<records::Result<records::AddedServer, AdminFailure>> add_server(AdminState& state, std::string address,
                                                                                core::rcon::Secret password,
                                                                                asio::any_io_executor blocking,
                                                                                const Report& report) {
  using Result = records::Result<records::AddedServer, AdminFailure>;
  // Shared exit for a refused add. The reason is read for the report before why is moved into the
  // result.
  auto refuse = [&report](AdminFailure why) {
    if (report) report(records::telemetry_event::AdminServerAddFailed{why.reason});
    return Result(records::Err{std::move(why)});
  };
  const std::string trimmed(core::mapindex::trim_white_space(address));
  if (trimmed.empty()) co_return refuse(failure::empty_address());
  std::string target_text = trimmed;
  // Adds the default port when no valid one follows the last colon. A bare "host" gets it, and
  // "host:70000" gets a second port, after which resolve refuses the host part because it holds a
  // colon.
  if (const auto colon = trimmed.rfind(':'); colon == std::string::npos || !is_port(trimmed.substr(colon + 1))) {
    target_text += ":" + std::to_string(default_port);
  }
  auto endpoint = parse_endpoint(target_text);
  if (!endpoint) {
    // The work refers to this frame, which lives until it has answered.
    endpoint =
        co_await host::run_blocking<std::optional<Endpoint>>(blocking, [&target_text] { return resolve(target_text); });
  }
  if (!endpoint) co_return refuse(failure::no_server_at(records::echo(trimmed)));

  auto checked = core::rcon::check_password(std::move(password));
  // Made before checked is moved into the client on the next line; afterwards there would be no
  // password left to store.
  if (!checked) co_return refuse(failure::unusable_password(checked.error().text()));
  // The store keeps its own copy; the client holds this one.
  core::rcon::Secret kept = checked->duplicate();
  auto client = new_client(state, std::move(*checked), *endpoint);

  // This answer shows that the server is reachable and takes the password. The public query that
  // follows may fail without stopping the add.
  auto answered = co_await client->status();
  if (!answered) co_return refuse(failure_from_rcon(answered.error()));
  const auto settings = co_await public_status(state, *endpoint);

  const std::string address_text = listed_address(target_text, *endpoint);
  // The address stands in as the name when the public query fails or the server gives a blank
  // sv_hostname.
  std::string name = address_text;
  if (settings) {
    if (auto hostname = setting(*settings, "sv_hostname")) name = *hostname;
  }
  const records::AdminServer server{address_text, name};
  records::AddedServer added{address_text, name, std::nullopt};

  if (state.path) {
    auto saved = co_await host::run_blocking<records::Result<void, ListChangeError>>(
        blocking, [&state, &server] { return list_upsert(state, server); });
    if (!saved) {
      // Keeps apart a list that could not be read and one that could not be written, since the
      // player is told something different for each.
      if (saved.error().kind == ListChangeError::Kind::Unreadable) {
        co_return refuse(failure::list_unreadable(saved.error().text));
      }
      co_return refuse(failure::list_not_saved(saved.error().text));
    }
    // Kept only once the list names the server, so that removing it can
    // forget the password again. A locked keyring asks the player to
    // unlock it meanwhile.
    if (state.store) {
      using Stored = records::Result<void, host::credentials::StoreError>;
      auto stored = co_await host::run_blocking<Stored>(
          blocking, [&state, &address_text, &kept] { return state.store->set(address_text, kept); });
      // Not fatal: the server is already listed and its client goes into the cache below, so it
      // works with the password held in memory.
      if (!stored) {
        note(state, stored.error());
        app::logs::warn(target, "could not keep an RCON password; it lasts until Quillmar closes",
                        {{"error", stored.error().text}, {"detail", stored.error().detail}, {"address", address_text}});
        added.notice = "The system keyring did not keep the password (" + stored.error().text +
                       "), so Quillmar keeps it only until it closes and will ask for it again.";
      }
    }
  }
  // The store has had its turn, so the extra copy of the password is cleared here instead of
  // lasting until the coroutine ends.
  kept.wipe();

  if (settings) {
    std::optional<std::string> version;
    if (auto found = settings->find("version"); found != settings->end()) version = found->second;
    std::lock_guard lock(state.engines_lock);
    // run_action looks here before it sends a message or a ban, so recording the engine now lets
    // both work without a status read first.
    state.engines.insert_or_assign(*endpoint, core::rcon::version_is_openmohaa(version));
  }
  {
    std::lock_guard lock(state.clients_lock);
    // Replaces a client already cached for this endpoint, since the password just proven is the
    // newer one. cached_or_stored uses try_emplace for the same reason, so it does not undo this.
    state.clients.insert_or_assign(*endpoint, client);
  }
  if (report) report(records::telemetry_event::AdminServerAdded{});
  co_return added;
}

// Takes the server off the list first. If that fails, the client, the engine record and the stored
// password stay as they were and the server can still be used.
asio::awaitable<records::Result<void, std::string>> remove_server(AdminState& state, std::string address,
                                                                  asio::any_io_executor blocking) {
  using Result = records::Result<void, std::string>;
  if (state.path) {
    auto saved = co_await host::run_blocking<records::Result<void, ListChangeError>>(
        blocking, [&state, &address] { return list_drop(state, address); });
    if (!saved) co_return Result(records::Err{change_failure_text(saved.error())});
  }
  auto endpoint = parse_endpoint(address);
  if (!endpoint) {
    endpoint = co_await host::run_blocking<std::optional<Endpoint>>(blocking, [&address] { return resolve(address); });
  }
  // The inner block releases the clients lock before the engines lock is taken, so the two are not
  // held together.
  if (endpoint) {
    {
      std::lock_guard lock(state.clients_lock);
      state.clients.erase(*endpoint);
    }
    std::lock_guard lock(state.engines_lock);
    state.engines.erase(*endpoint);
  }
  if (state.store) {
    // Nothing stored (or no keyring to store in) is as good as forgotten.
    using Removed = records::Result<void, host::credentials::StoreError>;
    auto removed =
        co_await host::run_blocking<Removed>(blocking, [&state, &address] { return state.store->remove(address); });
    // The server is already off the list by now, so the message says which half worked. Such a
    // failure is also noted against the keyring.
    if (!removed && !removed.error().absent() && !removed.error().unavailable()) {
      note(state, removed.error());
      co_return Result(records::Err{
          "The server is out of Admin, but its password could not be forgotten: " + removed.error().text + "."});
    }
  }
  co_return Result();
}

// Joins two sources: the RCON status, which must succeed, and the public status, which may be
// missing. Without the public one, the name, game type, capacity and rotation stay unset and the
// engine is given as Original.
asio::awaitable<records::Result<records::AdminStatus, AdminFailure>> read_status(AdminState& state, std::string address,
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
    // An empty reply names no version, so it leaves the engine recorded earlier in place.
    if (!settings->empty()) {
      std::lock_guard lock(state.engines_lock);
      state.engines.insert_or_assign(endpoint, openmohaa);
    }
    status.name = setting(*settings, "sv_hostname");
    status.game_type = setting(*settings, "g_gametypestring");
    status.game_type_number = number_setting<std::uint8_t>(*settings, "g_gametype");
    status.capacity = number_setting<std::uint32_t>(*settings, "sv_maxclients");
    if (auto found = settings->find("sv_maplist"); found != settings->end()) {
      // sv_maplist is one text with names set apart by white space: "a b" becomes two rotation
      // entries.
      for (auto piece : core::discovery::split_white_space(found->second)) status.rotation.emplace_back(piece);
    }
  }
  status.map = rcon->map;
  // The map from the RCON status comes first, and the public mapname only fills a gap.
  if (!status.map && settings) status.map = setting(*settings, "mapname");
  status.players = std::move(rcon->players);
  status.engine = openmohaa ? records::ServerEngine::OpenMohaa : records::ServerEngine::Original;
  // The same two actions that needs_openmohaa holds back in run_action.
  status.can_message = status.can_ban = openmohaa;
  co_return status;
}

// Checks the action, finds the client, checks the engine where it matters, then sends. Each exit
// goes through finish, so each outcome gives one report when a reporter is set.
asio::awaitable<records::Result<std::string, AdminFailure>> run_action(AdminState& state, std::string address,
                                                                       records::ActionRequest action,
                                                                       asio::any_io_executor blocking,
                                                                       const Report& report) {
  using Result = records::Result<std::string, AdminFailure>;
  const auto kind = action_kind(action);
  // Takes the failure reason from the result before handing it back unchanged. kind is copied, and
  // report is held by reference for the life of the coroutine.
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
      // An endpoint with no record counts as not OpenMoHAA, so the action is refused without being
      // sent. The record comes from add_server or read_status.
      openmohaa = found != state.engines.end() && found->second;
    }
    if (!openmohaa) co_return finish(records::Err{failure::no_such_command()});
  }
  auto text = co_await (*client)->execute(std::move(*command));
  if (!text) co_return finish(records::Err{failure_from_rcon(text.error())});
  // The answer is text from the server, so console control characters are removed before it is
  // passed on.
  co_return finish(core::rcon::strip_console_control_chars(*text));
}

}  // namespace app::admin
