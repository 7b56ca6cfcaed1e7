/*
 * Holds the bytes of the two status queries and reads their replies. Both replies carry backslash
 * pairs, so parse_backslash_pairs serves the whole "\status\" reply as well as the serverinfo line
 * of a getstatus reply. A getstatus reply passes its header check first, then gives one serverinfo
 * line, then player lines until the text ends. Damage to the header or the pairs fails the reply,
 * while an unreadable player line costs just that player.
 */
#include "core/discovery/protocol.hpp"

#include <algorithm>
#include <cstddef>

#include "core/discovery/text.hpp"

namespace core::discovery {

namespace {

using namespace std::string_view_literals;

constexpr auto status_request_bytes = "\\status\\"sv;
// The \x02 escape ends before "getstatus" because "g" is not a hexadecimal digit; a word starting
// with a letter from a to f would be drawn into the escape.
constexpr auto getstatus_request_bytes = "\xFF\xFF\xFF\xFF\x02getstatus"sv;

}  // namespace

std::string_view gamespy_status_request() { return status_request_bytes; }
std::string_view getstatus_request() { return getstatus_request_bytes; }

namespace {

// The pieces of a text between its backslashes, one at a time, from its
// start to its end (an empty text is one empty piece).
class BackslashPieces {
 public:
  explicit BackslashPieces(std::string_view text) : text_(text) {}

  // The text "\a\1" gives "", "a" and "1". After a closing backslash the start equals the size,
  // which yields one last empty piece before the end is reported. The pieces are views, so the
  // text must outlive them.
  bool next(std::string_view& piece) {
    if (done_) return false;
    const std::size_t cut = text_.find('\\', start_);
    if (cut == std::string_view::npos) {
      piece = text_.substr(start_);
      done_ = true;
    } else {
      piece = text_.substr(start_, cut - start_);
      start_ = cut + 1;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
  bool done_ = false;
};

}  // namespace

records::Result<ReplyMap, ProtocolError> parse_backslash_pairs(std::string_view text) {
  // Keys and values alternate; an empty piece where a key would be (the
  // one before a leading backslash among them) is passed over.
  BackslashPieces pieces(text);
  ReplyMap pairs;
  std::string_view key;
  while (pieces.next(key)) {
    if (key.empty()) continue;
    // Ends the reading before a value is asked for, so a "final" with nothing after it is no
    // error, and pairs behind it are ignored.
    if (key == "final") break;
    std::string_view value;
    // An empty value is accepted and stored; only a key that the text ends on fails, and then the
    // pairs read so far are lost too.
    if (!pieces.next(value)) return records::Err{ProtocolError::field_without_value(std::string(key))};
    // When a key comes twice, the later value wins.
    pairs.insert_or_assign(std::string(key), std::string(value));
  }
  return pairs;
}

records::Result<ReplyMap, ProtocolError> parse_gamespy_status(std::string_view reply) {
  // The decoded text is a temporary that lives until the call returns; that is enough because the
  // map holds copies, not views.
  return parse_backslash_pairs(latin1_to_string(reply));
}

records::Result<std::string, ProtocolError> check_status_header(std::string_view reply,
                                                                std::string_view expected_word) {
  if (reply.size() < 5 || reply.substr(0, 4) != "\xFF\xFF\xFF\xFF"sv || reply[4] != '\x01') {
    return records::Err{ProtocolError::bad_header()};
  }
  std::string text = latin1_to_string(reply.substr(5));
  const std::size_t feed = text.find('\n');
  std::string_view first = std::string_view(text).substr(0, feed);
  while (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  // The comparison must come before the erase below, since "first" is a view into the same string.
  if (first != expected_word) {
    return records::Err{ProtocolError::unexpected_line(std::string(expected_word), std::string(first))};
  }
  // A reply with only its first line is valid here and leaves an empty rest; parse_status_response
  // then reports the missing serverinfo line.
  if (feed == std::string::npos) return std::string();
  text.erase(0, feed + 1);
  return text;
}

records::Result<StatusResponse, ProtocolError> parse_status_response(std::string_view reply) {
  auto rest = check_status_header(reply, "statusResponse");
  if (!rest) return records::Err{std::move(rest).error()};

  // The lines one at a time: each ended by a line feed (and a carriage
  // return before it, dropped), the last maybe by the text's end.
  const std::string_view text = *rest;
  std::size_t start = 0;
  // Shares "start" with the code below, so each call goes on where the last one stopped. A line
  // feed at the very end does not produce an extra empty line.
  const auto next_line = [&](std::string_view& line) {
    if (start >= text.size()) return false;
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      line = text.substr(start);  // not empty: start < size
      start = text.size();
      return true;
    }
    line = text.substr(start, feed - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = feed + 1;
    return true;
  };
  std::string_view line;
  if (!next_line(line)) return records::Err{ProtocolError::no_serverinfo_line()};

  auto serverinfo = parse_backslash_pairs(line);
  if (!serverinfo) return records::Err{std::move(serverinfo).error()};

  StatusResponse response;
  response.serverinfo = std::move(*serverinfo);
  if (start < text.size()) {
    // At most one player a line.
    response.players.reserve(
        static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), '\n')) + 1);
  }
  while (next_line(line)) {
    if (auto player = parse_player_line(line)) response.players.push_back(std::move(*player));
  }
  return response;
}

// The ping is the last number before the first quote: both 12 45 "Bob" and 45 "Bob" give 45. A
// score in front of it is not kept, and kills and deaths stay unset for merge_players to fill.
std::optional<records::ServerPlayer> parse_player_line(std::string_view line) {
  const std::size_t quote = line.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  const std::string_view after = line.substr(quote + 1);
  // Without a closing quote the name runs to the end of the line.
  const std::string_view name = after.substr(0, after.find('"'));

  const auto numbers = split_white_space(line.substr(0, quote));
  if (numbers.empty()) return std::nullopt;
  const auto ping = read_u32(numbers.back());
  if (!ping) return std::nullopt;

  records::ServerPlayer player;
  player.name = clean_player_name(name);
  player.ping = ping;
  return player;
}

records::Result<std::uint16_t, records::NonResultReason> read_host_port(const ReplyMap& status) {
  const auto found = status.find("hostport");
  if (found == status.end() || found->second.empty()) {
    return records::Err{records::NonResultReason::missing_host_port()};
  }
  const auto port = read_u16(found->second);
  // Values over 65535 already fail in read_u16, but 0 reads as a number and has to be refused
  // separately.
  if (!port || *port == 0) {
    return records::Err{records::NonResultReason::malformed("invalid hostport " + found->second)};
  }
  return *port;
}

}  // namespace core::discovery
