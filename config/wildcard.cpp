/*
 * Turns a pattern into a list of tokens once, then matches texts against the tokens byte by byte.
 * Matching allocates nothing and leaves the pattern unchanged.
 */
#include "config/wildcard.hpp"

namespace config {

records::Result<WildcardPattern, std::string> WildcardPattern::parse(std::string_view text) {
  WildcardPattern p;
  p.text_ = std::string(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    Token t;
    if (c == '*') {
      t.kind = Token::Kind::AnyRun;
    } else if (c == '?') {
      t.kind = Token::Kind::AnyOne;
    } else if (c == '[') {
      t.kind = Token::Kind::Set;
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
        t.negated = true;
        ++j;
      }
      const std::size_t first = j;
      // A "]" right after the opening belongs to the set.
      while (j < text.size() && (text[j] != ']' || j == first)) {
        unsigned char lo = static_cast<unsigned char>(text[j]);
        unsigned char hi = lo;
        // A hyphen makes a range only with a character other than "]" after it: "[a-c]" is one
        // range, while "[a-]" holds "a" and "-".
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          hi = static_cast<unsigned char>(text[j + 2]);
          j += 2;
        }
        if (hi < lo) return records::Err{"invalid pattern: " + std::string(text)};
        t.ranges.emplace_back(lo, hi);
        ++j;
      }
      // "[]" ends here too, since its "]" counts as a member and no closing one follows.
      if (j >= text.size() || t.ranges.empty()) return records::Err{"invalid pattern: " + std::string(text)};
      // Stops on the closing "]"; the loop's own step moves past it.
      i = j;
    } else {
      t.kind = Token::Kind::Literal;
      t.literal = c;
    }
    p.tokens_.push_back(std::move(t));
  }
  return p;
}

bool WildcardPattern::token_matches(const Token& t, unsigned char c) const {
  switch (t.kind) {
    case Token::Kind::Literal: return static_cast<unsigned char>(t.literal) == c;
    case Token::Kind::AnyOne: return true;
    case Token::Kind::Set: {
      bool in = false;
      for (auto [lo, hi] : t.ranges) in = in || (c >= lo && c <= hi);
      return in != t.negated;
    }
    case Token::Kind::AnyRun: break;
  }
  return false;
}

bool WildcardPattern::matches(std::string_view text) const {
  // Greedy match with one backtrack point: the last "*" seen.
  std::size_t ti = 0, pi = 0;
  std::size_t star = std::string::npos, star_text = 0;
  while (ti < text.size()) {
    if (pi < tokens_.size() && tokens_[pi].kind == Token::Kind::AnyRun) {
      star = pi++;
      star_text = ti;
    } else if (pi < tokens_.size() && token_matches(tokens_[pi], static_cast<unsigned char>(text[ti]))) {
      ++pi;
      ++ti;
    } else if (star != std::string::npos) {
      // Lets the last "*" take one more character and retries the tokens after it. For "*ab" on
      // "aab", "b" fails at the second "a", so the "*" takes the first "a" and "ab" then matches.
      pi = star + 1;
      ti = ++star_text;
    } else {
      return false;
    }
  }
  while (pi < tokens_.size() && tokens_[pi].kind == Token::Kind::AnyRun) ++pi;
  return pi == tokens_.size();
}

}  // namespace config
