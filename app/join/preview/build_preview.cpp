/*
 * Builds the join preview by comparing a server's row with the maps on disk. The content folders
 * are indexed on the blocking executor, and a first assessment yields the wanted maps. The
 * server's own list is looked up next, and only when it leaves nothing open are the wanted maps
 * looked up in the catalogue, one after another. A second assessment then combines the same index
 * with the catalogue's answers.
 */
#include "app/join/preview/build_preview.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "app/join/preview/look_up_wanted_map.hpp"
#include "app/join/preview/lookup_trovanex.hpp"
#include "app/logs/event.hpp"
#include "core/content/mohdb/mohdb.hpp"
#include "core/join/assess.hpp"
#include "core/mapindex/map_index.hpp"
#include "host/run_blocking.hpp"

namespace app::join::preview {
namespace {

constexpr std::string_view join_target = "quillmar_app::join";
constexpr std::chrono::milliseconds mohdb_timeout{15000};

using IndexResult = records::Result<core::mapindex::MapIndex, std::string>;

// One index is built up across the folders in the order given. The first folder that fails ends
// the whole build with its error, and finishing waits until every folder is in.
IndexResult index_folders(const std::vector<std::filesystem::path>& folders) {
  core::mapindex::MapIndex index;
  for (const auto& folder : folders) {
    auto built = core::mapindex::build_map_index(index, folder);
    if (!built) return records::Err{built.error().text()};
  }
  core::mapindex::finish_map_index(index);
  return index;
}

}  // namespace

asio::awaitable<records::Result<JoinPreview, std::string>> build_preview(asio::any_io_executor blocking,
                                                                         PreviewInputs inputs) {
  const auto address = records::address_with_port(inputs.server.endpoint.address, inputs.server.game_port);
  logs::info(join_target, "starting preview build",
             {{"address", address},
              {"game", std::string(inputs.session.game.wire_name())},
              {"engine", std::string(inputs.session.engine.wire_name())}});

  // The lambda may refer to inputs because the coroutine, which owns it, stays suspended until the
  // work is done.
  auto index =
      co_await host::run_blocking<IndexResult>(blocking, [&] { return index_folders(inputs.content_folders); });
  if (!index) co_return records::Err{std::move(index).error()};

  const auto first = core::join::assess_compatibility(inputs.server, *index);
  const auto wanted = wanted_maps(first);
  logs::info(join_target, "computed preview map requirements",
             {{"address", address}, {"wanted_maps", std::to_string(wanted.size())}});

  auto trovanex = co_await lookup_trovanex(blocking, inputs.content_folders, inputs.server, inputs.ca_file);
  // True when there is no list, or when the list gave a result with nothing pending. Otherwise
  // pass stays empty, which differs from a pass that found nothing.
  const bool list_in_place = !trovanex || (!trovanex->non_result && trovanex->pending == 0);

  std::optional<records::CatalogueResolutionPass> pass;
  if (!wanted.empty() && list_in_place && !inputs.catalogue) {
    // No catalogue in this build: nothing is asked, and no map has a source.
    pass = core::join::without_catalogue(wanted);
  } else if (!wanted.empty() && list_in_place) {
    auto client = core::content::mohdb::http_client(mohdb_timeout, inputs.mohdb_api, inputs.ca_file);
    if (!client) co_return records::Err{std::string("could not configure moh-db client")};
    pass.emplace();
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      auto outcome = co_await look_up_wanted_map(with_join_log(*client), blocking, wanted[i]);
      // Sent after the look-up with an index from zero: three maps report 0, 1 and 2 of 3.
      if (inputs.progress) inputs.progress(records::PreviewProgress{address, i, wanted.size(), wanted[i].name});
      if (auto* found = std::get_if<records::CatalogueResolution>(&outcome)) {
        pass->resolutions.push_back(std::move(*found));
      } else {
        pass->non_results.push_back(std::get<records::CatalogueNonResult>(std::move(outcome)));
      }
    }
  }

  // Has to run before the return below, which moves the server and the pass away. A null pass
  // means that the catalogue was not considered.
  auto assessment = core::join::assess_compatibility(inputs.server, *index, pass ? &*pass : nullptr);
  co_return JoinPreview{address,         std::move(inputs.server), std::move(assessment), std::move(trovanex),
                        std::move(pass), inputs.session.engine,    inputs.session.game};
}

}  // namespace app::join::preview
