/*
 * Checks the application context put together from the assets, the identity, the window settings,
 * the policy and the access rules. The first test reads one built context from end to end, so a
 * changed setting has to be changed here too. The others cover the version text, which is parsed
 * during the build and can make it fail.
 */
#include "config/build_configuration.hpp"

#include <gtest/gtest.h>

namespace config::fixture {
AssetStore asset_store();
}

namespace {

TEST(BuildConfiguration, ContextCarriesIdentityWindowPolicyAndUpdater) {
  // The build returns either a context or an error text, so the assertion has to come before
  // anything is read through built.
  auto built = config::build_application_context(config::fixture::asset_store());
  ASSERT_TRUE(built) << built.error();
  const auto& c = built->configuration;
  EXPECT_EQ(c.identity.product_name, "Quillmar");
  EXPECT_EQ(c.identity.version, "0.8.0");
  EXPECT_EQ(c.identity.identifier, "org.quillmar.launcher");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quillmar");
  EXPECT_EQ(w.width, 1180);
  EXPECT_EQ(w.height, 760);
  EXPECT_EQ(w.min_width, 920);
  EXPECT_EQ(w.min_height, 620);
  // No maximum size is set; the window only has a lower limit.
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_TRUE(w.center && w.visible && w.resizable && w.maximizable && w.minimizable && w.closable);
  // The configured policy holds no script hashes. They appear in the header when a page is served.
  EXPECT_EQ(c.security.policy.text(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
            "img-src 'self' data:; connect-src ipc:; object-src 'none'; base-uri 'self'; frame-src 'none'");
  EXPECT_FALSE(c.security.development_policy);
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  // Only the end of the endpoint is compared, which leaves the host and project path open.
  EXPECT_TRUE(c.updater.endpoints.front().ends_with("/releases/latest/download/latest.json"));
  EXPECT_EQ(c.updater.install_mode, "passive");

  EXPECT_EQ(built->package.name, "Quillmar");
  EXPECT_EQ(built->package.version.major, 0u);
  EXPECT_EQ(built->package.version.minor, 8u);
  EXPECT_EQ(built->package.version.patch, 0u);
  EXPECT_EQ(built->package.package_name, "quillmar-app");
  ASSERT_TRUE(built->assets);
  EXPECT_TRUE(built->assets->read_asset("/index.html"));
  EXPECT_EQ(built->manifest.sets.size(), 11u);
  // Puts the pieces together: the window label, the local page address and the manifest must agree
  // before the command is let through.
  EXPECT_TRUE(config::access::command_allowed(built->access, "main", "quillmar://localhost/", "browse_servers"));
}

TEST(BuildConfiguration, AVersionThatDoesNotParseFailsTheBuild) {
  auto id = config::identity();
  // Works on a copy of the identity. Two components are not enough, and the error repeats the text
  // that was refused.
  id.version = "0.8";
  const auto built = config::build_application_context(config::fixture::asset_store(), id);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "invalid version: 0.8");
}

// All three numbers are required and may not start with a zero, as "01.2.3" shows. A "-" or "+"
// must be followed by something.
TEST(SemanticVersion, Parses) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"0.8.0", true},   {"1.2.3-rc.1+build.5", true}, {"10.20.30", true}, {"1.2.3-", false}, {"1.2", false},
      {"01.2.3", false}, {"1.2.3.4", false},           {"a.b.c", false},   {"", false},       {"1.2.3+", false},
      {"1..3", false}};
  for (const auto& c : cases) EXPECT_EQ(config::SemanticVersion::parse(c.text).has_value(), c.ok) << c.text;
  const auto v = config::SemanticVersion::parse("1.2.3-rc.1+build.5");
  // The "-" and "+" that introduce the two parts are not kept in them.
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->build, "build.5");
}

}  // namespace
