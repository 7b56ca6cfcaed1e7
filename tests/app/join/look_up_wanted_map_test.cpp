/*
 * Checks how a wanted map is searched for in the online catalogue, with a local fake server in its
 * place. The look_up helper points a catalogue client at the fake, drives the coroutine to its end
 * and returns either a resolution or a non-result. The tests then compare that result with the
 * number of requests the fake received, which shows whether a second name was tried or a request
 * repeated.
 */
#include "app/join/preview/look_up_wanted_map.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "tests/fakes/content_fake.hpp"

namespace app::join::preview {
namespace {

using fakes::ContentFake;
using Reply = ContentFake::Reply;
namespace mohdb = core::content::mohdb;

// The file name follows from the id, so id 7 offers m7.pk3.
std::string record(std::uint64_t id, const std::string& name) {
  return "{\"nid\":" + std::to_string(id) + ",\"mapName\":\"" + name + "\",\"mapFile\":{\"filename\":\"m" +
         std::to_string(id) + ".pk3\",\"filesize\":1,\"downloadLink\":\"http://h/x\"}}";
}

// Nine is the length of "&mapName=". Everything after it is taken, so the parameter has to be
// present and last.
std::string name_of(const ContentFake::Request& r) { return r.target.substr(r.target.find("&mapName=") + 9); }

LookupResult look_up(const std::string& base, const std::string& name, int* waits = nullptr) {
  auto client = mohdb::http_client(std::chrono::seconds(30), base);
  EXPECT_TRUE(client.has_value());
  // Answering true lets the next try go ahead at once, so retries cost no time and can be counted.
  client->pause = [waits](core::retry::Delay) -> asio::awaitable<bool> {
    if (waits) ++*waits;
    co_return true;
  };
  asio::io_context io;
  asio::thread_pool blocking(1);
  // The key is taken without a check, so the name must be one that normalizes.
  records::WantedMap wanted{name, {*core::mapindex::normalize_map_key(name)}};
  auto future = asio::co_spawn(io, look_up_wanted_map(*client, blocking.get_executor(), wanted), asio::use_future);
  // Returns once the coroutine has finished, so the future is ready when it is read; get() also
  // passes on an exception thrown inside.
  io.run();
  blocking.join();
  return future.get();
}

TEST(LookUpWantedMap, SearchesTheAlternateNameWhenTheFirstFindsNothing) {
  ContentFake fake([](const ContentFake::Request& r) {
    if (name_of(r) == "team2")
      return Reply::text("{\"content\":[" + record(7, "obj/team2") + "," + record(7, "obj/team2") + "," +
                         record(8, "dm/other") + "," + record(9, "team2") + "],\"totalElements\":4}");
    return Reply::text("{\"content\":[],\"totalElements\":0}");
  });
  auto result = look_up(fake.base_address(), "obj/obj_team2");
  const auto& resolution = std::get<records::CatalogueResolution>(result);
  // Of the four records, id 7 appears twice and counts once, and id 8 is dropped because its name
  // does not fit. That leaves 7 and 9.
  EXPECT_EQ(resolution.hits, 2u);
  const auto& choices = std::get<records::CatalogueOutcome::ChoiceRequired>(resolution.outcome.outcome).choices;
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].id, 7u);
  EXPECT_EQ(choices[1].id, 9u);
  EXPECT_EQ(fake.requests().size(), 2u);

  auto plain = look_up(fake.base_address(), "dm/mohdm1");
  EXPECT_TRUE(std::holds_alternative<records::CatalogueOutcome::NoSource>(
      std::get<records::CatalogueResolution>(plain).outcome.outcome));
  EXPECT_EQ(fake.requests().size(), 3u);  // no second search without an alternate name
}

TEST(LookUpWantedMap, AFailedSearchIsANonResultAndStopsThere) {
  ContentFake fake([](const ContentFake::Request&) { return Reply::text("busy", 503); });
  int waits = 0;
  auto result = look_up(fake.base_address(), "obj/obj_team2", &waits);
  const auto& non_result = std::get<records::CatalogueNonResult>(result);
  EXPECT_EQ(non_result.wanted.name, "obj/obj_team2");
  EXPECT_EQ(std::get<records::CatalogueLookupError::HttpStatus>(non_result.reason.reason).status, 503);
  // Three pauses lie between four tries of the same search. A search for the alternate name would
  // have added more requests.
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(fake.requests().size(), 4u);
}

}  // namespace
}  // namespace app::join::preview
