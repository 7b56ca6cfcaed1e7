// Wildcard patterns over window labels and addresses. A pattern matches the
// whole text: "*" any run of characters ("/" and the empty run included),
// "?" any one character, "[...]" one character of the set ("[!...]" or
// "[^...]" one outside it, "a-z" a range), any other character itself, with
// letter case significant. Characters are bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"

namespace config {

class WildcardPattern {
 public:
  // Fails on an unclosed "[" or an empty set: "invalid pattern: <text>".
  static records::Result<WildcardPattern, std::string> parse(std::string_view text);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set } kind;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;
  };
  bool token_matches(const Token& t, unsigned char c) const;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace config
