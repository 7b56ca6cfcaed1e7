/*
 * Checks which addresses a grant lets the shell open, the text given for a refusal, and which page
 * addresses count as local. A URL passes when an allowed entry matches it and no denied entry
 * does, so the tests pair each accepted address with near misses.
 */
#include <gtest/gtest.h>

#include "shell/access.hpp"

namespace {

TEST(OpenerScope, AllowsOnlyMatchingEntriesWithoutProgram) {
  shell::AccessGrant grant;
  // A trailing * stands for any rest of the URL, while an entry without one must match the whole
  // text, fragment included: "#telemetry" passes and "#telemetryx" does not.
  grant.allowed = {{"https://code.example/q/issues/new*", std::nullopt},
                   {"https://code.example/q/blob/main/README.md#telemetry", std::nullopt},
                   {"https://mohdb.example/*", std::nullopt}};
  EXPECT_TRUE(shell::scope_allows(grant, "https://code.example/q/issues/new?title=x", std::nullopt));
  EXPECT_TRUE(shell::scope_allows(grant, "https://code.example/q/blob/main/README.md#telemetry", std::nullopt));
  EXPECT_FALSE(shell::scope_allows(grant, "https://code.example/q/blob/main/README.md#telemetryx", std::nullopt));
  // The slash before the * is part of the pattern, so the bare host does not match.
  EXPECT_FALSE(shell::scope_allows(grant, "https://mohdb.example", std::nullopt));
  EXPECT_TRUE(shell::scope_allows(grant, "https://mohdb.example/maps", std::nullopt));
  // The entries name no program, so a request that names one is refused even though its URL
  // matches.
  EXPECT_FALSE(shell::scope_allows(grant, "https://mohdb.example/maps", std::string("firefox")));
  grant.denied = {{"https://mohdb.example/private*", std::nullopt}};
  EXPECT_FALSE(shell::scope_allows(grant, "https://mohdb.example/private/1", std::nullopt));
  EXPECT_FALSE(shell::scope_allows(shell::AccessGrant{}, "https://mohdb.example/maps", std::nullopt));
  // A pattern that does not parse allows nothing and, denied, refuses all.
  EXPECT_FALSE(shell::scope_allows({{{"[unclosed", std::nullopt}}, {}}, "[unclosed", std::nullopt));
  EXPECT_FALSE(shell::scope_allows({{{"https://*", std::nullopt}}, {{"[", std::nullopt}}}, "https://a/", std::nullopt));
  EXPECT_TRUE(shell::scope_allows({{{"https://*", std::nullopt}}, {}}, "https://a/", std::nullopt));
}

TEST(OpenerScope, RefusalText) {
  EXPECT_EQ(shell::open_refusal_text("https://x/", std::nullopt), "Not allowed to open url https://x/");
  EXPECT_EQ(shell::open_refusal_text("https://x/", std::string("ff")), "Not allowed to open url https://x/ with ff");
}

// The scheme and the entire host must match, and only the end, a slash, a query or a fragment may
// follow. A longer host name, a port or another scheme makes the page not local.
TEST(Origin, LocalOnlyUnderTheApplicationOrigin) {
  EXPECT_TRUE(shell::origin_of("quillmar://localhost/index.html").local);
  EXPECT_TRUE(shell::origin_of("quillmar://localhost").local);
  EXPECT_TRUE(shell::origin_of("quillmar://localhost?x").local);
  EXPECT_TRUE(shell::origin_of("quillmar://localhost#top").local);
  EXPECT_FALSE(shell::origin_of("quillmar://localhost.evil/index.html").local);
  EXPECT_FALSE(shell::origin_of("quillmar://localhost:8080/").local);
  EXPECT_FALSE(shell::origin_of("https://localhost/").local);
  EXPECT_FALSE(shell::origin_of("").local);
  EXPECT_EQ(shell::origin_of("https://a/").address, "https://a/");
}

}  // namespace
