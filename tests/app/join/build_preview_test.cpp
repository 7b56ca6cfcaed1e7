/*
 * Tests how a join preview is put together from a server's map rotation, the local game folder,
 * the server's own download list and the map catalogue. Each test fills PreviewInputs and hands it
 * to build, which runs the coroutine to its end and collects the progress messages. A ContentFake
 * plays the web servers and keeps the requests it got, so a test can also prove that nobody was
 * asked.
 */
#include "app/join/preview/build_preview.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::join::preview {
namespace {

using fakes::ContentFake;
using Reply = ContentFake::Reply;

// One catalogue entry as JSON. The name is inserted without escaping, so it must not contain
// quotes or backslashes.
std::string record(std::uint64_t id, const std::string& name) {
  return "{\"nid\":" + std::to_string(id) + ",\"mapName\":\"" + name + "\",\"mapFile\":{\"filename\":\"m" +
         std::to_string(id) + ".pk3\",\"filesize\":1,\"downloadLink\":\"http://h/x\"}}";
}

struct Built {
  records::Result<JoinPreview, std::string> preview;
  std::vector<records::PreviewProgress> progress;
};

// Takes the inputs by value, so a caller can run the same ones twice, and adds the progress
// callback to its own copy.
Built build(PreviewInputs inputs, bool with_channel = true) {
  // The result type needs a value from the start; this error stands until the real one replaces
  // it.
  Built built{records::Err{std::string("not run")}, {}};
  if (with_channel) inputs.progress = [&built](const records::PreviewProgress& p) { built.progress.push_back(p); };
  asio::io_context io;
  asio::thread_pool blocking(1);
  auto future = asio::co_spawn(io, build_preview(blocking.get_executor(), std::move(inputs)), asio::use_future);
  // Must come before future.get(): the coroutine advances only while this thread runs io, so
  // waiting on the future first would block for good. When run returns the work is over, and the
  // callback's reference to built is not used again.
  io.run();
  blocking.join();
  built.preview = future.get();
  return built;
}

records::Server server_running(std::vector<std::string> rotation) {
  records::Server server;
  server.endpoint.address = *records::parse_ipv4_address("127.0.0.1");
  server.game_port = 12203;
  server.rotation = std::move(rotation);
  return server;
}

class BuildPreview : public ::testing::Test {
 protected:
  // Left empty by these tests, so every map in a rotation counts as missing.
  fakes::TempFolder folder;
  records::Session session{"/games/mohaa", records::EngineChoice::Openmohaa, records::TargetGame::AlliedAssault};
};

TEST_F(BuildPreview, MissingMapsAreLookedUpInOrderWithProgress) {
  ContentFake mohdb([](const ContentFake::Request& r) {
    // The answer follows the map named in the request, not the order of arrival, so the order
    // checked below comes from the build itself.
    const bool first = r.target.find("mohdm1") != std::string::npos;
    return Reply::text("{\"content\":[" + record(first ? 1 : 2, first ? "dm/mohdm1" : "dm/mohdm2") +
                       "],\"totalElements\":1}");
  });
  // The second round leaves the progress callback unset, and the preview must come out the same.
  for (bool with_channel : {true, false}) {
    auto built =
        build({session, server_running({"dm/mohdm1", "dm/mohdm2"}), {folder.path()}, mohdb.base_address(), {}, {}},
              with_channel);
    ASSERT_TRUE(built.preview) << built.preview.error();
    const auto& preview = *built.preview;
    EXPECT_EQ(preview.address, "127.0.0.1:12203");
    // The server names no download list, so this part of the preview stays unset.
    EXPECT_FALSE(preview.trovanex);
    ASSERT_TRUE(preview.catalogue);
    ASSERT_EQ(preview.catalogue->resolutions.size(), 2U);
    EXPECT_EQ(preview.catalogue->resolutions[0].wanted.name, "dm/mohdm1");
    EXPECT_EQ(preview.catalogue->resolutions[1].wanted.name, "dm/mohdm2");
    EXPECT_EQ(preview.engine, records::EngineChoice::Openmohaa);
    if (with_channel) {
      ASSERT_EQ(built.progress.size(), 2U);
      // The index counts from 0, so the two messages are 0 and 1 of 2.
      EXPECT_EQ(serialize_preview_progress(built.progress[0]),
                R"({"address":"127.0.0.1:12203","index":0,"of":2,"map":"dm/mohdm1"})");
      EXPECT_EQ(built.progress[1].index, 1U);
      EXPECT_EQ(built.progress[1].map, "dm/mohdm2");
    } else {
      EXPECT_TRUE(built.progress.empty());
    }
  }
}

TEST_F(BuildPreview, AServerListNotInPlaceHoldsBackTheCatalogue) {
  // The list offers one file that is not in the folder, so one download is pending.
  const std::string list =
      "map {\nalias \"Dock\"\nmd5 \"00000000000000000000000000000000\"\nurl \"http://h/dock.pk3\"\n}\n";
  ContentFake fake([&](const ContentFake::Request& r) {
    if (r.target == "/list.txt") return Reply::text(list);
    if (r.target == "/broken.txt") return Reply::text("nope", 500);
    // A valid empty catalogue answer: a look-up that should not happen would not fail by itself,
    // but it would show up in the requests checked at the end.
    return Reply::text("{\"content\":[],\"totalElements\":0}");
  });
  for (const std::string target : {"/list.txt", "/broken.txt"}) {
    auto server = server_running({"dm/mohdm1"});
    server.pr_downloads = fake.base_address() + target;
    auto built = build({session, server, {folder.path()}, fake.base_address(), {}, {}});
    ASSERT_TRUE(built.preview) << built.preview.error();
    ASSERT_TRUE(built.preview->trovanex);
    // A list that was read gives 1 pending and no non_result; the one answered with status 500
    // gives 0 pending and a non_result. Either way the catalogue is not asked.
    EXPECT_EQ(built.preview->trovanex->pending, target == "/list.txt" ? 1U : 0U);
    EXPECT_EQ(built.preview->trovanex->non_result.has_value(), target != "/list.txt");
    EXPECT_FALSE(built.preview->catalogue);
    EXPECT_TRUE(built.progress.empty());
  }
  for (const auto& r : fake.requests()) EXPECT_TRUE(r.target == "/list.txt" || r.target == "/broken.txt") << r.target;
}

// A build without a catalogue asks nobody: each missing map has no source,
// so the pane offers no download and the list's verdict is "no source".
TEST_F(BuildPreview, WithoutACatalogueEveryMissingMapHasNoSource) {
  ContentFake mohdb([](const ContentFake::Request&) { return Reply::text("{\"content\":[],\"totalElements\":0}"); });
  PreviewInputs inputs{session, server_running({"dm/mohdm1", "obj/obj_team2"}), {folder.path()}, "", {}, {}};
  inputs.catalogue = false;
  auto built = build(inputs);
  ASSERT_TRUE(built.preview) << built.preview.error();
  ASSERT_TRUE(built.preview->catalogue);
  // Not asking is no failed look-up: the maps appear as resolutions with no hits, and non_results
  // stays empty.
  EXPECT_TRUE(built.preview->catalogue->non_results.empty());
  ASSERT_EQ(built.preview->catalogue->resolutions.size(), 2U);
  for (const auto& resolution : built.preview->catalogue->resolutions) {
    EXPECT_EQ(resolution.hits, 0U);
    EXPECT_TRUE(std::holds_alternative<records::CatalogueOutcome::NoSource>(resolution.outcome.outcome));
  }
  EXPECT_TRUE(std::holds_alternative<records::MapCompatibility::NoSource>(built.preview->assessment.state.state));
  EXPECT_TRUE(built.progress.empty());
  // The same with an address set: the build's switch decides, not the address.
  inputs.mohdb_api = mohdb.base_address();
  ASSERT_TRUE(build(inputs).preview);
  EXPECT_TRUE(mohdb.requests().empty());
}

TEST_F(BuildPreview, NothingMissingRunsNoLookUps) {
  auto built = build({session, server_running({}), {folder.path()}, "http://127.0.0.1:1", {}, {}});
  ASSERT_TRUE(built.preview) << built.preview.error();
  // The catalogue part is absent, not present with an empty list, when the rotation leaves no map
  // to look up.
  EXPECT_FALSE(built.preview->catalogue);
  EXPECT_TRUE(built.progress.empty());
  EXPECT_TRUE(wanted_maps(built.preview->assessment).empty());
}

}  // namespace
}  // namespace app::join::preview
