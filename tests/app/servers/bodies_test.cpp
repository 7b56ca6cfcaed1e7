/*
 * Checks how sweep settings for one game are derived from the build's settings: the master's host
 * and port from one address text, the key from that game's own entry. One test takes the build's
 * settings untouched; the other overrides them through a helper and walks a table of addresses and
 * keys. Each result is either a config or an error text, so the tests establish which one they
 * hold before reading it.
 */
#include "app/servers/bodies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace app::servers {
namespace {

using records::TargetGame;

// Starts from the build's own values, so whatever a case doesn't override keeps its default. The
// key is read only when a key name is given.
main::BuildSettings with(const char* address, const char* key_name = nullptr, const char* key = nullptr) {
  main::BuildSettings settings = main::BuildSettings::from_build();
  EXPECT_TRUE(settings.set("master.address", address));
  if (key_name != nullptr) {
    EXPECT_TRUE(settings.set(key_name, key));
  }
  return settings;
}

// The build's own settings reach the community master on TCP 28900 with
// the games' public keys.
TEST(SweepSettings, TheBuildsDefaultsServeARealPlayer) {
  const main::BuildSettings settings = main::BuildSettings::from_build();
  struct Case {
    TargetGame game;
    const char* key;
  };
  for (const Case& c : {Case{TargetGame::AlliedAssault, "M5Fdwc"}, Case{TargetGame::Spearhead, "h2P1c9"},
                        Case{TargetGame::Breakthrough, "y32FDc"}}) {
    auto config = sweep_settings(settings, c.game);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->master.host, "master.333networks.com");
    EXPECT_EQ(config->master.port, 28900);
    EXPECT_EQ(config->master.key, c.key);
    EXPECT_EQ(config->master.game, c.game);
  }
}

TEST(SweepSettings, ReadsTheAddressAndSaysPlainlyWhatTheBuildLacks) {
  struct Case {
    const char* address;
    const char* key_name;
    const char* key;
    TargetGame game;
    const char* host;  // or the failure's text
    // Zero marks a case that must fail; the loop branches on it.
    unsigned port;
  };
  // An address without a port gets 28900, and ":28900" fails like an empty address because its
  // host is empty. With both address and key empty, the address is the failure reported.
  const Case cases[] = {
      {"127.0.0.1:28950", nullptr, nullptr, TargetGame::AlliedAssault, "127.0.0.1", 28950},
      {"master.example", nullptr, nullptr, TargetGame::Spearhead, "master.example", 28900},
      // Not a port: the whole text is the host, as the resolver will say.
      {"master.example:http", nullptr, nullptr, TargetGame::Spearhead, "master.example:http", 28900},
      {"", nullptr, nullptr, TargetGame::AlliedAssault, "This build has no master server address.", 0},
      {":28900", nullptr, nullptr, TargetGame::AlliedAssault, "This build has no master server address.", 0},
      {"127.0.0.1:28950", "master.key.mohaas", "", TargetGame::Spearhead,
       "This build has no master server key for Spearhead.", 0},
      {"", "master.key.mohaab", "", TargetGame::Breakthrough, "This build has no master server address.", 0},
      {"127.0.0.1:1", "master.key.mohaab", "", TargetGame::Breakthrough,
       "This build has no master server key for Breakthrough.", 0},
      // Another game's empty key is no fault of this one.
      {"127.0.0.1:1", "master.key.mohaab", "", TargetGame::AlliedAssault, "127.0.0.1", 1},
  };
  for (const Case& c : cases) {
    // A null key name is swapped for empty text, since appending a null pointer to a string is
    // undefined.
    SCOPED_TRACE(std::string(c.address) + " " + (c.key_name ? c.key_name : ""));
    auto config = sweep_settings(with(c.address, c.key_name, c.key), c.game);
    if (c.port == 0) {
      ASSERT_FALSE(config);
      EXPECT_EQ(config.error(), c.host);
      continue;
    }
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->master.host, c.host);
    EXPECT_EQ(config->master.port, c.port);
  }
}

}  // namespace
}  // namespace app::servers
