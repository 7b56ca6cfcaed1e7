// The part of an outside text (a value a page sent, a name a server gave)
// that a message or a log line repeats: the whole text when it is short, or
// its first characters and "…". A rejection or a log line thus stays small
// whatever the outside text's size, and never ends inside a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace records {

// The most characters (code points) of an outside text that are repeated.
inline constexpr std::size_t echo_limit = 200;

// `text` itself when it has at most `limit` characters; otherwise its first
// `limit` characters followed by "…". The text is cut only between two
// characters; bytes that are not UTF-8 count one character each.
std::string echo(std::string_view text, std::size_t limit = echo_limit);

}  // namespace records
