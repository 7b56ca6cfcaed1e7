#include "records/echo.hpp"

#include <gtest/gtest.h>

#include <string>

namespace records {
namespace {

TEST(Echo, KeepsShortTextsAndCutsLongOnesBetweenCharacters) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string text;
    std::size_t limit;
    std::string echoed;
  };
  const Case cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc" + ellipsis},
      // Characters, not bytes: three two-byte and four-byte characters.
      {"\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9" + ellipsis},
      {"\U0001F600\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\U0001F600" + ellipsis},
      {"a\u540d\u524d\u540d", 2, "a\u540d" + ellipsis},
      // Bytes that are not UTF-8 count one each, and a sequence cut short
      // is never completed with the next character's bytes.
      {"\xff\xfe\xfd\xfc", 3, "\xff\xfe\xfd" + ellipsis},
      {"\xe5\x90"
       "abc",
       2, "\xe5\x90" + ellipsis},
      {"\xe5\x90\x8d\xe5\x89", 1, "\xe5\x90\x8d" + ellipsis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(echo(c.text, c.limit), c.echoed) << c.text;
  }
}

TEST(Echo, ATenMegabyteTextEchoesTwoHundredCharacters) {
  const std::string huge(10 * 1024 * 1024, 'x');
  EXPECT_EQ(echo(huge), std::string(200, 'x') + "\u2026");
  EXPECT_EQ(echo(std::string(200, 'y')), std::string(200, 'y'));
}

}  // namespace
}  // namespace records
