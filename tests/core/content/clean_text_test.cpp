/*
 * Runs the text cleaner over tables of markup, entities and white space, then checks the two line
 * helpers on their own. A text with nothing left comes back as no value, not as an empty string.
 */
#include "core/content/catalogue/clean_text.hpp"

#include <gtest/gtest.h>

namespace core::content::catalogue {
namespace {

TEST(CleanText, MarkupEntitiesAndWhiteSpace) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> out;
  };
  // Tags go first and entities are decoded once afterwards, so "&lt;b&gt;" survives as "<b>" and
  // "&amp;lt;" stops at "&lt;". A "<" opens a tag up to the next ">" or the end, which is why "5 <
  // 6" keeps only "5". Unknown entities stay as written.
  const Case cases[] = {
      {"<p>Hello&nbsp;&nbsp;world</p><p>Second</p>", "Hello world\nSecond"},
      {"a<br>b", "a\nb"},
      {"a<BR>b", "a\nb"},
      {"a<br/>b", "a\nb"},
      {"a< br >b", "a\nb"},
      {"<p>a<li>b</li>c", "ab\nc"},
      {"x < y and z > w", "x w"},
      {"5 < 6", "5"},
      {"a > b", "a > b"},
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {"&lt;script&gt;alert(1)&lt;/script&gt;", "<script>alert(1)</script>"},
      {"&amp;lt; &amp;amp; &quot;q&quot; &#39;a&#039;", "&lt; &amp; \"q\" 'a'"},
      {"&AMP; &#x41; &eacute;", "&AMP; &#x41; &eacute;"},
      {"one\r\n\r\n  \r\ntwo", "one\ntwo"},
      {"a\t\xc2\xa0"
       "b\xe3\x80\x80"
       "c\xe2\x80\xa8"
       "d",
       "a b c d"},
      {"<a href=\"x<y\">link</a>", "link"},
      {"a<b>c<>d", "acd"},
      {"   ", std::nullopt},
      {"<p></p><br>", std::nullopt},
      {"", std::nullopt},
      {"&nbsp;", std::nullopt},
      {"caf\xc3\xa9  \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},
  };
  for (const auto& c : cases) {
    const auto got = clean_text(c.in);
    if (c.out) {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, *c.out) << c.in;
    } else {
      EXPECT_FALSE(got) << c.in << " gave " << got.value_or("");
    }
  }
}

TEST(CleanText, LineSteps) {
  EXPECT_EQ(line_words(" a\tb  c "), (std::vector<std::string_view>{"a", "b", "c"}));
  // Words are joined by one space and blank lines vanish.
  EXPECT_EQ(collapsed_lines("  x  y \n\n z\n"), (std::vector<std::string>{"x y", "z"}));
}

}  // namespace
}  // namespace core::content::catalogue
