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
#include "app/installed/record.hpp"
#include "app/join/content_target.hpp"
#include "app/main/build_settings.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "app/session/index_installed_packages.hpp"
#include "app/session/program_context.hpp"
#include "app/telemetry/service.hpp"
#include "host/run_blocking.hpp"

namespace app::catalogue {

namespace bodies {

asio::awaitable<main::Answer> installed_content(records::Session session, shell::App& app,
                                                const app::session::ProgramContext& program,
                                                main::CommandRuntime& runtime) {
  const auto record = installed::record_path(app);
  using Listed = records::Result<records::InstalledPayload, std::string>;
  auto listed = co_await host::run_blocking<Listed>(runtime.blocking(),
                                                    [&] { return list_installed(record, session, program.context()); });
  if (!listed) co_return main::reject_text(listed.error());
  auto text = installed_payload_to_json(*listed);
  if (!text) co_return main::reject_text(text.error());
  co_return std::move(*text);
}

asio::awaitable<main::Answer> remove_installed_item(records::Session session, std::string filename, shell::App& app,
                                                    const telemetry::Reporter& report,
                                                    const app::session::ProgramContext& program,
                                                    main::CommandRuntime& runtime) {
  const auto record = installed::record_path(app);
  using Removed = records::Result<RemovalOutcome, std::string>;
  auto removed = co_await host::run_blocking<Removed>(
      runtime.blocking(), [&] { return remove_installed(record, session, filename, program.context(), report); });
  if (!removed) co_return main::reject_text(removed.error());
  auto text = removal_outcome_to_json(*removed);
  if (!text) co_return main::reject_text(text.error());
  co_return std::move(*text);
}

asio::awaitable<main::Answer> catalogue_played_now(records::Session session, std::vector<std::string> maps, bool fresh,
                                                   shell::App& app, CatalogueState& state, main::BuildSettings settings,
                                                   records::BuildFeatures features, main::CommandRuntime& runtime) {
  if (!features.catalogue) co_return main::reject_text(std::string(no_catalogue_text));
  PlayedServices services;
  services.blocking = runtime.blocking();
  services.mohdb_api = settings.hosts_mohdb_api;
  services.ca_file = settings.tls_ca_file;
  services.sites = catalogue_sites(settings);
  services.index =
      [settings](const records::Session& session) -> records::Result<core::mapindex::MapIndex, std::string> {
    const app::session::ProgramContext program(settings);
    auto index = session::index_installed_packages(session, program.context());
    if (!index) return records::Err{index.error().message(program.profile)};
    return std::move(*index);
  };
  services.context = [&app, settings](const records::Session& session) {
    const app::session::ProgramContext program(settings);
    return installed::browse_context(session, app, program.context(), records::CatalogueKind::Mod);
  };
  auto items =
      co_await catalogue::catalogue_played_now(std::move(services), std::move(session), std::move(maps), fresh, state);
  if (!items) co_return main::reject_text(std::move(items).error());
  auto text = write_items(*items);
  if (!text) co_return main::reject_text(std::move(text).error());
  co_return std::move(*text);
}

asio::awaitable<main::Answer> install_catalogue_item(records::Session session, std::uint64_t id,
                                                     main::Channel<CatalogueInstallStep> progress, shell::App& app,
                                                     CatalogueState& state, telemetry::Reporter report,
                                                     main::BuildSettings settings, main::CommandRuntime& runtime) {
  InstallServices services;
  services.blocking = runtime.blocking();
  services.ca_file = settings.tls_ca_file;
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
  services.report = std::move(report);
  services.record = installed::record_path(app);
  services.temporary_root = temporary_root();
  auto outcome = co_await catalogue::install_catalogue_item(std::move(services), std::move(session), id, state);
  if (!outcome) co_return main::reject_text(std::move(outcome).error());
  auto text = install_outcome_to_json(*outcome);
  if (!text) co_return main::reject_text(std::move(text).error());
  co_return std::move(*text);
}

void cancel_catalogue_install(std::uint64_t id, CatalogueState& state) {
  catalogue::cancel_catalogue_install(state, id);
}

}  // namespace bodies

void register_install_commands(main::CommandRegistry& registry) {
  constexpr main::Availability catalogue{"catalogue", "The maps and mods catalogue is"};
  registry.task<&bodies::catalogue_played_now>("catalogue_played_now", catalogue,
                                               main::keys("session", "maps", "fresh"));
  registry.task<&bodies::install_catalogue_item>("install_catalogue_item", catalogue,
                                                 main::keys("session", "id", "onProgress"));
  registry.quick<&bodies::cancel_catalogue_install>("cancel_catalogue_install", catalogue, main::keys("id"));
  registry.task<&bodies::installed_content>("installed_content", catalogue, main::keys("session"));
  registry.task<&bodies::remove_installed_item>("remove_installed_item", catalogue, main::keys("session", "filename"));
}

}  // namespace app::catalogue
