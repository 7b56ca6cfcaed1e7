#include "app/admin/bodies.hpp"

#include <memory>
#include <string>

#include "app/admin/service.hpp"
#include "app/admin/state.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "app/telemetry/service.hpp"

namespace app::admin {

namespace bodies {

asio::awaitable<records::Result<records::AddedServer, records::AdminFailure>> add_admin_server(
    std::string address, main::Secret secret, AdminState& state, const telemetry::Reporter& report,
    asio::any_io_executor blocking) {
  core::rcon::Secret password{std::string_view(secret->text())};
  co_return co_await add_server(state, std::move(address), std::move(password), std::move(blocking), report);
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability admin{"admin", "Server administration is"};
  registry.quick<&overview>("admin_servers", admin);
  registry.task<&bodies::add_admin_server>("add_admin_server", admin, main::keys("address", "password"));
  // A task, not a quick command: it answers once the keyring has forgotten
  // the password, which may wait on the keyring (never on the main thread).
  registry.task<&remove_server>("remove_admin_server", admin, main::keys("address"));
  registry.task<&read_status>("admin_status", admin, main::keys("address"));
  registry.task<&run_action>("admin_action", admin, main::keys("address", "action"));
}

}  // namespace app::admin
