#include "app/catalogue/install_bodies.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/build_features/features.hpp"
#include "app/catalogue/bodies.hpp"
#include "app/catalogue/install.hpp"
#include "app/catalogue/installed_content.hpp"
#include "app/catalogue/played_now.hpp"
#include "app/join/content_target.hpp"
#include "app/join/index_installed_packages.hpp"
#include "app/installed/record.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/session/program_context.hpp"
#include "app/telemetry/service.hpp"
#include "host/run_blocking.hpp"

namespace app::catalogue {

namespace {

main::BuildSettings run_settings(main::Invocation& call) {
  const auto stored = call.app().state<main::BuildSettings>();
  return stored ? *stored : main::BuildSettings::from_build();
}

std::function<void(records::TelemetryEvent)> reporter(main::Invocation& call) {
  auto telemetry = call.args.get<std::shared_ptr<app::telemetry::Telemetry>>("telemetry");
  return [telemetry](records::TelemetryEvent event) { app::telemetry::capture(*telemetry, std::move(event)); };
}

}  // namespace

asio::awaitable<main::Answer> bodies::installed_content(main::Invocation& call) {
  const auto session = call.args.get<records::Session>("session");
  const app::session::ProgramContext program(run_settings(call));
  const auto record = installed::record_path(call.app());
  using Listed = records::Result<records::InstalledPayload, std::string>;
  auto listed = co_await host::run_blocking<Listed>(
      call.runtime->blocking(), [&] { return list_installed(record, session, program.context()); });
  if (!listed) co_return main::reject_text(listed.error());
  auto text = installed_payload_to_json(*listed);
  if (!text) co_return main::reject_text(text.error());
  co_return std::move(*text);
}

asio::awaitable<main::Answer> bodies::remove_installed_item(main::Invocation& call) {
  const auto session = call.args.get<records::Session>("session");
  const auto filename = call.args.get<std::string>("filename");
  const auto report = reporter(call);
  const app::session::ProgramContext program(run_settings(call));
  const auto record = installed::record_path(call.app());
  using Removed = records::Result<RemovalOutcome, std::string>;
  auto removed = co_await host::run_blocking<Removed>(call.runtime->blocking(), [&] {
    return remove_installed(record, session, filename, program.context(), report);
  });
  if (!removed) co_return main::reject_text(removed.error());
  auto text = removal_outcome_to_json(*removed);
  if (!text) co_return main::reject_text(text.error());
  co_return std::move(*text);
}

asio::awaitable<main::Answer> bodies::catalogue_played_now(main::Invocation& call) {
  const auto settings = run_settings(call);
  if (!build_features::catalogue_available(settings)) co_return main::reject_text(std::string(no_catalogue_text));
  auto session = call.args.get<records::Session>("session");
  auto maps = call.args.get<std::vector<std::string>>("maps");
  const bool fresh = call.args.get<bool>("fresh");
  auto& state = main::state<CatalogueState>(call, "catalogue");
  const shell::App& app = call.app();
  PlayedServices services;
  services.blocking = call.runtime->blocking();
  services.mohdb_api = settings.get("hosts.mohdb_api");
  services.ca_file = settings.get("tls.ca_file");
  services.sites = catalogue_sites(settings);
  services.index = [settings](const records::Session& session)
      -> records::Result<core::mapindex::MapIndex, std::string> {
    const app::session::ProgramContext program(settings);
    auto index = join::index_installed_packages(session, program.context());
    if (!index) return records::Err{index.error().message(program.profile)};
    return std::move(*index);
  };
  services.context = [&app, settings](const records::Session& session) {
    const app::session::ProgramContext program(settings);
    return installed::browse_context(session, app, program.context(), records::CatalogueKind::Mod);
  };
  auto items = co_await catalogue::catalogue_played_now(std::move(services), std::move(session), std::move(maps), fresh,
                                                        state);
  if (!items) co_return main::reject_text(std::move(items).error());
  auto text = write_items(*items);
  if (!text) co_return main::reject_text(std::move(text).error());
  co_return std::move(*text);
}

asio::awaitable<main::Answer> bodies::install_catalogue_item(main::Invocation& call) {
  const auto settings = run_settings(call);
  auto session = call.args.get<records::Session>("session");
  const auto id = call.args.get<std::uint64_t>("id");
  const auto progress = call.args.get<shell::ChannelSender>("onProgress");
  auto& state = main::state<CatalogueState>(call, "catalogue");
  InstallServices services;
  services.blocking = call.runtime->blocking();
  services.ca_file = settings.get("tls.ca_file");
  services.target = [settings](const records::Session& session) -> records::Result<std::filesystem::path, std::string> {
    const app::session::ProgramContext program(settings);
    auto target = join::content_target(session, program.context());
    if (!target) return records::Err{std::move(target).error()};
    return std::move(target->path);
  };
  services.download = &download_entry;
  services.send = [progress](const CatalogueInstallStep& step) {
    if (auto text = install_step_to_json(step)) progress.send(std::move(*text));
  };
  services.report = reporter(call);
  services.record = installed::record_path(call.app());
  services.temporary_root = temporary_root();
  auto outcome = co_await catalogue::install_catalogue_item(std::move(services), std::move(session), id, state);
  if (!outcome) co_return main::reject_text(std::move(outcome).error());
  auto text = install_outcome_to_json(*outcome);
  if (!text) co_return main::reject_text(std::move(text).error());
  co_return std::move(*text);
}

main::Answer bodies::cancel_catalogue_install(main::Invocation& call) {
  catalogue::cancel_catalogue_install(main::state<CatalogueState>(call, "catalogue"), call.args.get<std::uint64_t>("id"));
  return main::resolve_null();
}

void register_install_commands(main::CommandRegistry& registry) {
  registry.task("install_catalogue_item", &bodies::install_catalogue_item);
  registry.quick("cancel_catalogue_install", &bodies::cancel_catalogue_install);
  registry.task("catalogue_played_now", &bodies::catalogue_played_now);
  registry.task("installed_content", &bodies::installed_content);
  registry.task("remove_installed_item", &bodies::remove_installed_item);
}

}  // namespace app::catalogue
