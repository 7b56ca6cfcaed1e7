#include "app/catalogue/bodies.hpp"

#include <utility>

#include "app/build_features/features.hpp"
#include "app/installed/record.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "app/session/program_context.hpp"
#include "host/http/base_address.hpp"

namespace app::catalogue {
namespace {

std::string lower_trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

core::content::catalogue::CatalogueSites catalogue_sites(const main::BuildSettings& settings) {
  core::content::catalogue::CatalogueSites sites;
  sites.site = settings.hosts_mohdb;
  // An unusable storage setting leaves no storage host: no screenshot
  // address then resolves.
  if (auto storage = host::http::base_address(settings.hosts_mohdb_storage)) sites.storage = std::move(*storage);
  sites.domain = lower_trimmed(settings.hosts_mohdb_domain);
  return sites;
}

namespace bodies {

asio::awaitable<main::Answer> browse_catalogue(records::Session session, records::CatalogueKind kind,
                                               std::string search, records::CatalogueSort sort,
                                               std::optional<records::MapMode> mode, main::Usize page, shell::App& app,
                                               CatalogueState& state, main::BuildSettings settings,
                                               records::BuildFeatures features, main::CommandRuntime& runtime) {
  if (!features.catalogue) co_return main::reject_text(std::string(no_catalogue_text));
  BrowseRequest request{std::move(session), kind, std::move(search), sort, mode, page.value};
  BrowseServices services;
  services.blocking = runtime.blocking();
  services.mohdb_api = settings.hosts_mohdb_api;
  services.ca_file = settings.tls_ca_file;
  services.sites = catalogue_sites(settings);
  services.context = [&app, settings](const records::Session& session, records::CatalogueKind kind) {
    const app::session::ProgramContext program(settings);
    return installed::browse_context(session, app, program.context(), kind);
  };
  auto browsed = co_await catalogue::browse_catalogue(std::move(services), std::move(request), state);
  if (!browsed) co_return main::reject_text(std::move(browsed).error());
  auto text = write_page(*browsed);
  if (!text) co_return main::reject_text(std::move(text).error());
  co_return std::move(*text);
}

asio::awaitable<records::Result<std::string, std::string>> catalogue_image(std::uint64_t id, main::Usize index,
                                                                           CatalogueState& state,
                                                                           main::BuildSettings settings,
                                                                           main::CommandRuntime& runtime) {
  ScreenshotServices services;
  services.blocking = runtime.blocking();
  services.mohdb_api = settings.hosts_mohdb_api;
  services.ca_file = settings.tls_ca_file;
  services.sites = catalogue_sites(settings);
  co_return co_await catalogue::catalogue_image(std::move(services), state, id, index.value);
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  constexpr main::Availability catalogue{"catalogue", "The maps and mods catalogue is"};
  registry.task<&bodies::browse_catalogue>("browse_catalogue", catalogue,
                                           main::keys("session", "kind", "search", "sort", "mode", "page"));
  registry.task<&bodies::catalogue_image>("catalogue_image", catalogue, main::keys("id", "index"));
}

}  // namespace app::catalogue
