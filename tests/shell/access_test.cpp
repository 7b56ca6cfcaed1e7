#include <gtest/gtest.h>

#include "shell/access.hpp"

namespace {

TEST(WildcardMatch, MatchesWholeText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"https://h/issues/new*", "https://h/issues/new", true},
      {"https://h/issues/new*", "https://h/issues/new?title=a/b", true},
      {"https://h/issues/new*", "https://h/issues", false},
      {"https://m/*", "https://m/", true},
      {"https://m/*", "https://m", false},
      {"https://m/*", "https://m.evil/x", false},
      {"https://m/*", "http://m/x", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},
      {"[a-c]", "b", true},
      {"[!a]", "a", false},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbx", false},
      {"[unclosed", "[unclosed", true},
      {"", "", true},
      {"*", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::wildcard_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(WildcardMatch, LongTextWithManyStarsStaysFast) {
  std::string text(20000, 'a');
  EXPECT_FALSE(shell::wildcard_match("*a*a*a*a*b", text));
}

TEST(OpenerScope, AllowsOnlyMatchingEntriesWithoutProgram) {
  shell::AccessGrant grant;
  grant.allowed = {{"https://code.example/q/issues/new*", std::nullopt},
                   {"https://code.example/q/blob/main/README.md#telemetry", std::nullopt},
                   {"https://mohdb.example/*", std::nullopt}};
  EXPECT_TRUE(shell::scope_allows(grant, "https://code.example/q/issues/new?title=x", std::nullopt));
  EXPECT_TRUE(shell::scope_allows(grant, "https://code.example/q/blob/main/README.md#telemetry", std::nullopt));
  EXPECT_FALSE(shell::scope_allows(grant, "https://code.example/q/blob/main/README.md#telemetryx", std::nullopt));
  EXPECT_FALSE(shell::scope_allows(grant, "https://mohdb.example", std::nullopt));
  EXPECT_TRUE(shell::scope_allows(grant, "https://mohdb.example/maps", std::nullopt));
  EXPECT_FALSE(shell::scope_allows(grant, "https://mohdb.example/maps", std::string("firefox")));
  grant.denied = {{"https://mohdb.example/private*", std::nullopt}};
  EXPECT_FALSE(shell::scope_allows(grant, "https://mohdb.example/private/1", std::nullopt));
  EXPECT_FALSE(shell::scope_allows(shell::AccessGrant{}, "https://mohdb.example/maps", std::nullopt));
}

TEST(OpenerScope, RefusalText) {
  EXPECT_EQ(shell::open_refusal_text("https://x/", std::nullopt), "Not allowed to open url https://x/");
  EXPECT_EQ(shell::open_refusal_text("https://x/", std::string("ff")), "Not allowed to open url https://x/ with ff");
}

TEST(Origin, LocalOnlyUnderTheApplicationOrigin) {
  EXPECT_TRUE(shell::origin_of("quillmar://localhost/index.html").local);
  EXPECT_TRUE(shell::origin_of("quillmar://localhost").local);
  EXPECT_TRUE(shell::origin_of("quillmar://localhost?x").local);
  EXPECT_FALSE(shell::origin_of("quillmar://localhost.evil/index.html").local);
  EXPECT_FALSE(shell::origin_of("quillmar://localhost:8080/").local);
  EXPECT_FALSE(shell::origin_of("https://localhost/").local);
  EXPECT_FALSE(shell::origin_of("").local);
  EXPECT_EQ(shell::origin_of("https://a/").address, "https://a/");
}

}  // namespace
