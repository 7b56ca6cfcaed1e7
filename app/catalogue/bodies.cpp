#include "app/catalogue/bodies.hpp"

#include <utility>

#include "app/build_features/features.hpp"
#include "app/installed/record.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/invocation.hpp"
#include "app/session/program_context.hpp"
#include "host/http/base_address.hpp"

namespace app::catalogue {
namespace {

// The run's settings, the compiled ones when none were registered.
main::BuildSettings run_settings(main::Invocation& call) {
  const auto stored = call.app().state<main::BuildSettings>();
  return stored ? *stored : main::BuildSettings::from_build();
}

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
  sites.site = settings.get("hosts.mohdb");
  // An unusable storage setting leaves no storage host: no screenshot
  // address then resolves.
  if (auto storage = host::http::base_address(settings.get("hosts.mohdb_storage"))) sites.storage = std::move(*storage);
  sites.domain = lower_trimmed(settings.get("hosts.mohdb_domain"));
  return sites;
}

asio::awaitable<main::Answer> bodies::browse_catalogue(main::Invocation& call) {
  const auto settings = run_settings(call);
  if (!build_features::catalogue_available(settings)) co_return main::reject_text(std::string(no_catalogue_text));
  BrowseRequest request{call.args.get<records::Session>("session"),
                        call.args.get<records::CatalogueKind>("kind"),
                        call.args.get<std::string>("search"),
                        call.args.get<records::CatalogueSort>("sort"),
                        call.args.get<std::optional<records::MapMode>>("mode"),
                        call.args.get<std::uint64_t>("page")};
  auto& state = main::state<CatalogueState>(call, "catalogue");
  const shell::App& app = call.app();
  BrowseServices services;
  services.blocking = call.runtime->blocking();
  services.mohdb_api = settings.get("hosts.mohdb_api");
  services.ca_file = settings.get("tls.ca_file");
  services.sites = catalogue_sites(settings);
  services.context = [&app, settings](const records::Session& session, records::CatalogueKind kind) {
    const app::session::ProgramContext program(settings);
    return installed::browse_context(session, app, program.context(), kind);
  };
  auto page = co_await catalogue::browse_catalogue(std::move(services), std::move(request), state);
  if (!page) co_return main::reject_text(std::move(page).error());
  auto text = write_page(*page);
  if (!text) co_return main::reject_text(std::move(text).error());
  co_return std::move(*text);
}

asio::awaitable<main::Answer> bodies::catalogue_image(main::Invocation& call) {
  const auto settings = run_settings(call);
  ScreenshotServices services;
  services.blocking = call.runtime->blocking();
  services.mohdb_api = settings.get("hosts.mohdb_api");
  services.ca_file = settings.get("tls.ca_file");
  services.sites = catalogue_sites(settings);
  auto image = co_await catalogue::catalogue_image(std::move(services), main::state<CatalogueState>(call, "catalogue"),
                                                   call.args.get<std::uint64_t>("id"),
                                                   call.args.get<std::uint64_t>("index"));
  if (!image) co_return main::reject_text(std::move(image).error());
  co_return main::resolve_json(*image);
}

void register_commands(main::CommandRegistry& registry) {
  registry.task("browse_catalogue", &bodies::browse_catalogue);
  registry.task("catalogue_image", &bodies::catalogue_image);
}

}  // namespace app::catalogue
