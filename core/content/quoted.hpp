// A name or value from outside, written between double quotes in a message
// so that no character of it can pass for another: quotes and backslashes
// escaped, tab, CR, LF and NUL as \t \r \n \0, other characters that do not
// print (and combining marks) as \u{hex}.
#pragma once

#include <string>
#include <string_view>

namespace core::content {

std::string quoted_text(std::string_view text);

}  // namespace core::content
