/*
 * Checks how a requested address turns into a response. The path is taken from the address,
 * decoded, looked up in a store of packed files and, failing that, tried against the fallbacks.
 * The expected body is read through the same store, so the table proves which key was chosen and
 * not what the file says. The last two tests take the pieces the responses rely on by themselves:
 * adding hashes to a policy, and repairing text that is not valid UTF-8.
 */
#include "config/asset_protocol.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/content_security_policy.hpp"

namespace config::fixture {
AssetStore asset_store();
}

namespace {

// An absent key gives a marker instead of an empty string, so a missing file cannot pass for an
// empty one when bodies are compared.
std::string decoded(const config::AssetStore& store, std::string_view key) {
  const auto bytes = store.read_asset(key);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<absent>");
}

// The policy a page carries: script-src "'self'" and then every script hash.
std::string page_policy(const config::AssetStore& store) {
  std::string script_src = "script-src 'self'";
  // Each source already carries its single quotes, as in 'sha256-A=', so a space is all that has
  // to be put between them. The order is that of script_hashes().
  for (const auto& h : store.script_hashes()) script_src += " " + std::string(h.source);
  return "default-src 'self'; " + script_src +
         "; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:; connect-src ipc:; "
         "object-src 'none'; base-uri 'self'; frame-src 'none'";
}

TEST(AssetProtocol, ServedPaths) {
  const auto store = config::fixture::asset_store();
  const auto policy = config::content_security_policy();
  // Rows that end at the main page still get status 200. "/App.js" lands there because keys are
  // case-sensitive, "/lib/" because there is no "/lib/index.html", and "/lib/store%2" because its
  // cut-off escape yields no packed key.
  const struct {
    const char* url;
    const char* served;  // the key whose file is the body
    const char* type;
  } cases[] = {
      {"quillmar://localhost", "/index.html", "text/html"},
      {"quillmar://localhost/", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/popup.html", "/popup.html", "text/html"},
      {"quillmar://localhost/app.js?v=2#top", "/app.js", "text/javascript"},
      {"/app.js#x?y", "/app.js", "text/javascript"},
      {"/styles/base.css", "/styles/base.css", "text/css"},
      {"/features/alerts/popup/main.js", "/features/alerts/popup/main.js", "text/javascript"},
      // Fallbacks: name + ".html", name + "/index.html", then the main page.
      {"/guide", "/guide.html", "text/html"},
      {"/manual", "/manual/index.html", "text/html"},
      {"/manual/", "/manual/index.html", "text/html"},
      {"/lib/", "/index.html", "text/html"},
      {"/servers", "/index.html", "text/html"},
      {"/App.js", "/index.html", "text/html"},
      {"/lib/store.test.mjs", "/index.html", "text/html"},
      {"/../index.html", "/index.html", "text/html"},
      // Percent-escapes are decoded, and "\" separates components.
      {"/lib%2Fstore.js", "/lib/store.js", "text/javascript"},
      {"/%6C%69b/store.js", "/lib/store.js", "text/javascript"},
      {"/lib\\store.js", "/lib/store.js", "text/javascript"},
      {"/lib/store%2", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto r = config::serve_asset(store, policy, c.url);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, decoded(store, c.served));
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "quillmar://localhost");
    // Only pages carry the policy. For scripts and styles the header lookup has to give an empty
    // string.
    const bool page = std::string_view(c.served).ends_with(".html");
    EXPECT_EQ(r.header("Content-Security-Policy"), page ? page_policy(store) : "");
  }
}

TEST(AssetProtocol, MissingEverythingIsStatus500WithThePath) {
  // With no entries even the last fallback, the main page, fails, which is what leads to status
  // 500.
  const config::AssetStore empty;
  // The text names the decoded path without its leading slash and without the query:
  // "/a%20b/c.js?q" gives "a b/c.js". The byte from %FF is not valid UTF-8 and appears as U+FFFD,
  // the bytes EF BF BD.
  const struct {
    const char* url;
    const char* body;
  } cases[] = {
      {"/servers", "asset not found: servers"},
      {"/", "asset not found: index.html"},
      {"/a%20b/c.js?q", "asset not found: a b/c.js"},
      {"/%FF.js", "asset not found: \xEF\xBF\xBD.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto r = config::serve_asset(empty, config::content_security_policy(), c.url);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "quillmar://localhost");
    EXPECT_EQ(r.header("Content-Security-Policy"), "");
  }
}

TEST(AssetProtocol, PolicyHashesGoOnlyWhereTheyBelong) {
  config::ContentSecurityPolicy policy{{{"default-src", {"'none'"}}, {"style-src", {"'unsafe-inline'"}}}};
  const config::PolicyHash hashes[] = {{config::PolicyHash::Kind::Script, "'sha256-A='"},
                                       {config::PolicyHash::Kind::Script, "'sha256-B='"}};
  // script-src is added with "'self'"; style-src has no hashes and is kept.
  EXPECT_EQ(policy.with_hashes(hashes).text(),
            "default-src 'none'; style-src 'unsafe-inline'; script-src 'self' 'sha256-A=' 'sha256-B='");
  const config::PolicyHash style[] = {{config::PolicyHash::Kind::Style, "'sha256-S='"}};
  // The result has no script-src, so the earlier call left the policy itself unchanged. An
  // existing directive keeps its sources in front, then gets 'self' and the hashes.
  EXPECT_EQ(policy.with_hashes(style).text(), "default-src 'none'; style-src 'unsafe-inline' 'self' 'sha256-S='");
  EXPECT_EQ(policy.with_hashes({}).text(), policy.text());
}

// One replacement stands for the longest prefix that could still have begun a character. E2 82 is
// such a prefix and gives one, while ED cannot be followed by A0, so each of the three surrogate
// bytes gives its own.
TEST(AssetProtocol, Utf8LossyReplacesMaximalInvalidSubparts) {
  EXPECT_EQ(config::utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(config::utf8_lossy("a\xC3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(config::utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(config::utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(config::utf8_lossy("\xF0\x9F\x98\x80!"), "\xF0\x9F\x98\x80!");
  EXPECT_EQ(config::utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
}

}  // namespace
