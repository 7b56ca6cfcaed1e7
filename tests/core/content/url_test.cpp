/*
 * Checks the HTTP URL parser against JSON tables of expected results read from the source tree,
 * and against a few addresses written out by hand. In the tables a null result marks an input that
 * must fail. The parsed, resolved and switched addresses are compared through href(), so those
 * rows test reading and writing out together.
 */
#include "core/content/url.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/fakes/temp_folder.hpp"

namespace core::content {
namespace {

// Every row of the table that node's own URL parser made: the same address
// out, or a failure where node failed or gave another scheme.
TEST(UrlParser, AgreesWithNodesUrlOnTheTable) {
  const auto text = fakes::read_file(std::string(QUILLMAR_SOURCE_DIR) + "/tests/data/content/url-table.json");
  const auto rows = nlohmann::json::parse(text);
  // An empty or cut-off table would let the loop pass with little or nothing checked, so at least
  // 101 rows are required.
  ASSERT_GT(rows.size(), 100u);
  for (const auto& row : rows) {
    const auto input = row[0].get<std::string>();
    const auto parsed = parse_http_url(input);
    if (row[1].is_null()) {
      EXPECT_FALSE(parsed.has_value()) << input << " gave " << (parsed ? parsed->href() : "");
    } else {
      // An assertion, because the next line dereferences the result; a failure here ends the test
      // and leaves the later rows unchecked.
      ASSERT_TRUE(parsed.has_value()) << input << ": " << message(parsed.error());
      EXPECT_EQ(parsed->href(), row[1].get<std::string>()) << input;
    }
  }
}

// The second table node made: resolution against a base, the switch to
// https, and query pairs as a form.
TEST(UrlParser, ResolvesSwitchesAndEncodesFormsAsNodeDoes) {
  const auto text = fakes::read_file(std::string(QUILLMAR_SOURCE_DIR) + "/tests/data/content/url-forms-table.json");
  const auto table = nlohmann::json::parse(text);
  for (const auto& row : table.at("resolve")) {
    const auto base = parse_http_url(row[0].get<std::string>());
    ASSERT_TRUE(base.has_value());
    const auto input = row[1].get<std::string>();
    const auto resolved = resolve_http_url(*base, input);
    if (row[2].is_null()) {
      // The message is built only when the expectation fails, which is when resolved holds a
      // value, so it can be dereferenced there.
      EXPECT_FALSE(resolved.has_value()) << base->href() << " + " << input << " gave " << resolved->href();
    } else {
      ASSERT_TRUE(resolved.has_value()) << base->href() << " + " << input << ": " << message(resolved.error());
      EXPECT_EQ(resolved->href(), row[2].get<std::string>()) << base->href() << " + " << input;
    }
  }
  for (const auto& row : table.at("switched")) {
    auto url = parse_http_url(row[0].get<std::string>());
    ASSERT_TRUE(url.has_value());
    switch_to_https(*url);
    EXPECT_EQ(url->href(), row[1].get<std::string>());
  }
  for (const auto& row : table.at("forms")) {
    // Arrays of two-element arrays keep the order and any repeated names, which a JSON object
    // would not.
    const auto pairs = row[0].get<std::vector<std::pair<std::string, std::string>>>();
    EXPECT_EQ(form_urlencoded(pairs), row[1].get<std::string>()) << row[0].dump();
  }
}

TEST(UrlParser, ARequestGoesToTheEncodedAddressWithoutItsFragment) {
  const auto url = parse_http_url(" http://user@H/my map.pk3?a b#c d");
  ASSERT_TRUE(url.has_value());
  // The space in front is dropped, the host is lowercased and each inner space becomes %20; the
  // user name stays in both forms.
  EXPECT_EQ(url->request_address(), "http://user@h/my%20map.pk3?a%20b");
  EXPECT_EQ(url->href(), "http://user@h/my%20map.pk3?a%20b#c%20d");
}

TEST(UrlParser, TellsWhyAnAddressFails) {
  EXPECT_EQ(parse_http_url("ftp://h/a").error(), UrlError::NotHttp);
  EXPECT_EQ(parse_http_url("no url").error(), UrlError::NoScheme);
  EXPECT_EQ(parse_http_url("http://h:99999/").error(), UrlError::InvalidPort);
  EXPECT_EQ(parse_http_url("http://m\xC3\xBCnchen.de/").error(), UrlError::NonAsciiHost);
  EXPECT_EQ(parse_http_url("http://user@/").error(), UrlError::Credentials);
}

TEST(UrlParser, KeepsThePathPercentEncodedApartFromQueryAndFragment) {
  const auto url = parse_http_url("https://h/mohaa/harbour sounds.pk3?x=1#top");
  ASSERT_TRUE(url.has_value());
  // The path keeps its leading slash, while query and fragment are held without their ? and #.
  EXPECT_EQ(url->path, "/mohaa/harbour%20sounds.pk3");
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(url->fragment, "top");
}

}  // namespace
}  // namespace core::content
