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

main::Answer admin_servers(AdminState& state) { return main::resolve_json(overview(state)); }

asio::awaitable<main::Answer> add_admin_server(std::string address, main::Secret secret, AdminState& state,
                                               std::shared_ptr<telemetry::Telemetry> telemetry,
                                               main::CommandRuntime& runtime) {
  core::rcon::Secret password{std::string_view(secret->text())};
  const auto report = telemetry::reporter(std::move(telemetry));
  auto added = co_await add_server(state, address, std::move(password), runtime.blocking(), report);
  if (!added) co_return main::reject_record(added.error());
  co_return main::resolve_json(*added);
}

// A task, not a quick command: it answers once the keyring has forgotten the
// password, which may wait on the keyring (never on the main thread).
asio::awaitable<main::Answer> remove_admin_server(std::string address, AdminState& state,
                                                  main::CommandRuntime& runtime) {
  auto removed = co_await remove_server(state, address, runtime.blocking());
  co_return main::null_or_text(removed);
}

asio::awaitable<main::Answer> admin_status(std::string address, AdminState& state, main::CommandRuntime& runtime) {
  auto status = co_await read_status(state, address, runtime.blocking());
  if (!status) co_return main::reject_record(status.error());
  co_return main::resolve_json(*status);
}

asio::awaitable<main::Answer> admin_action(std::string address, records::ActionRequest action, AdminState& state,
                                           std::shared_ptr<telemetry::Telemetry> telemetry,
                                           main::CommandRuntime& runtime) {
  const auto report = telemetry::reporter(std::move(telemetry));
  auto done = co_await run_action(state, address, action, runtime.blocking(), report);
  if (!done) co_return main::reject_record(done.error());
  co_return main::resolve_json(*done);
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability admin{"admin", "Server administration is"};
  registry.quick<&bodies::admin_servers>("admin_servers", admin);
  registry.task<&bodies::add_admin_server>("add_admin_server", admin, main::keys("address", "password"));
  registry.task<&bodies::remove_admin_server>("remove_admin_server", admin, main::keys("address"));
  registry.task<&bodies::admin_status>("admin_status", admin, main::keys("address"));
  registry.task<&bodies::admin_action>("admin_action", admin, main::keys("address", "action"));
}

}  // namespace app::admin
