#include "app/admin/bodies.hpp"

#include <memory>
#include <string>

#include "app/admin/service.hpp"
#include "app/admin/state.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/telemetry/service.hpp"

namespace app::admin {

namespace {

Report reporter(main::Invocation& call) {
  auto telemetry = call.args.get<std::shared_ptr<app::telemetry::Telemetry>>("telemetry");
  return [telemetry](records::TelemetryEvent event) { app::telemetry::capture(*telemetry, std::move(event)); };
}

asio::any_io_executor blocking(main::Invocation& call) { return call.runtime->blocking(); }

}  // namespace

main::Answer bodies::admin_servers(main::Invocation& call) {
  return main::resolve_json(overview(main::state<AdminState>(call, "admin")));
}

asio::awaitable<main::Answer> bodies::add_admin_server(main::Invocation& call) {
  auto& state = main::state<AdminState>(call, "admin");
  const auto& secret = call.args.get<std::shared_ptr<main::SecretText>>("password");
  core::rcon::Secret password{std::string_view(secret->text())};
  auto added = co_await add_server(state, call.args.get<std::string>("address"), std::move(password), blocking(call),
                                   reporter(call));
  if (!added) co_return main::reject_record(added.error());
  co_return main::resolve_json(*added);
}

asio::awaitable<main::Answer> bodies::remove_admin_server(main::Invocation& call) {
  auto removed = co_await remove_server(main::state<AdminState>(call, "admin"), call.args.get<std::string>("address"),
                                        blocking(call));
  co_return main::null_or_text(removed);
}

asio::awaitable<main::Answer> bodies::admin_status(main::Invocation& call) {
  auto status = co_await read_status(main::state<AdminState>(call, "admin"), call.args.get<std::string>("address"),
                                     blocking(call));
  if (!status) co_return main::reject_record(status.error());
  co_return main::resolve_json(*status);
}

asio::awaitable<main::Answer> bodies::admin_action(main::Invocation& call) {
  auto done = co_await run_action(main::state<AdminState>(call, "admin"), call.args.get<std::string>("address"),
                                  call.args.get<records::ActionRequest>("action"), blocking(call), reporter(call));
  if (!done) co_return main::reject_record(done.error());
  co_return main::resolve_json(*done);
}

void register_commands(main::CommandRegistry& registry) {
  registry.quick("admin_servers", &bodies::admin_servers);
  registry.task("add_admin_server", &bodies::add_admin_server);
  registry.task("remove_admin_server", &bodies::remove_admin_server);
  registry.task("admin_status", &bodies::admin_status);
  registry.task("admin_action", &bodies::admin_action);
}

}  // namespace app::admin
