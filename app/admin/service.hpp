// The work of the five admin commands, on the administration state: the
// command bodies (bodies.hpp) only read the call's arguments and answer.
// Store calls and name look-ups run on `blocking`, never on the caller's
// thread; the RCON exchanges run on the caller's executor.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "app/admin/list.hpp"
#include "app/admin/state.hpp"
#include "core/rcon/secret.hpp"
#include "records/admin.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"
#include "records/telemetry_event.hpp"

namespace app::admin {

// The default RCON port, for an address typed without one.
inline constexpr std::uint16_t default_port = 12203;

using Report = std::function<void(records::TelemetryEvent)>;

// The shared client of a listed server, or "unknown_server" / "needs_password".
asio::awaitable<records::Result<std::shared_ptr<core::rcon::RconClient>, records::AdminFailure>> client_for(
    AdminState& state, std::string_view address, asio::any_io_executor blocking);

records::AdminOverview overview(AdminState& state);

// One read, change and write of the list file, under the list lock, so
// that two changes at once both stay; a list that cannot be read is left
// as it is. Blocking: file input and output.
using ChangeResult = records::Result<void, ListChangeError>;
ChangeResult list_upsert(AdminState& state, const records::AdminServer& server);
ChangeResult list_drop(AdminState& state, std::string_view address);

// Checks the server and its password with the server itself, lists it and
// keeps the password; reports "admin_server_added" or "admin_server_add_failed".
// The answer's notice says when the keyring did not keep the password.
asio::awaitable<records::Result<records::AddedServer, records::AdminFailure>> add_server(AdminState& state,
                                                                                         std::string address,
                                                                                         core::rcon::Secret password,
                                                                                         asio::any_io_executor blocking,
                                                                                         const Report& report);

// Forgets the server and its password; a plain sentence when it cannot.
asio::awaitable<records::Result<void, std::string>> remove_server(AdminState& state, std::string address,
                                                                  asio::any_io_executor blocking);

asio::awaitable<records::Result<records::AdminStatus, records::AdminFailure>> read_status(
    AdminState& state, std::string address, asio::any_io_executor blocking);

// Reports "admin_action" for every outcome past the argument reading.
asio::awaitable<records::Result<std::string, records::AdminFailure>> run_action(AdminState& state, std::string address,
                                                                                records::ActionRequest action,
                                                                                asio::any_io_executor blocking,
                                                                                const Report& report);

}  // namespace app::admin
