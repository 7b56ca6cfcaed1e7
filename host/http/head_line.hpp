// Reads one line of an answer's head as the transport hands it over (with
// its line end): the status line, a header field, or the empty line that
// ends the head.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host::http {

struct HeadLine {
  enum class Kind { Status, Field, End, Other };
  Kind kind = Kind::Other;
  int status = 0;          // Status: the three-digit code
  std::string_view name;   // Field: as sent
  std::string_view value;  // Field: without surrounding blanks
};

// Views into `line`.
HeadLine read_head_line(std::string_view line);

// True when the two header names are the same, case aside.
bool same_name(std::string_view a, std::string_view b);

// A Content-Length value: decimal digits only, at most 19 of them.
std::optional<std::uint64_t> read_length(std::string_view value);

}  // namespace host::http
