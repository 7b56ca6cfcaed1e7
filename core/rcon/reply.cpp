/*
 * Reads server replies in two layers. console_text checks one datagram's framing and converts its
 * payload to UTF-8; refusal and parse_status then work on reply text, the first looking only at
 * its first line, the second walking through every line and passing table rows to player_row.
 * Nothing is kept between calls.
 */
#include "core/rcon/reply.hpp"

#include <charconv>

#include "core/discovery/text.hpp"
#include "core/rcon/control_chars.hpp"

namespace core::rcon {

namespace {

namespace text = core::discovery;

constexpr std::string_view print_marker = "print\n";

// An unsigned 64-bit decimal with an optional "+".
bool is_u64(std::string_view field) {
  // from_chars takes no plus sign, so one is removed first; a second one, as in "++5", still
  // fails.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The end check refuses trailing characters: "12x" parses as 12 but stops early.
  return error == std::errc{} && end == field.data() + field.size();
}

std::optional<records::AdminPlayer> player_row(std::string_view line) {
  const std::vector<std::string_view> fields = text::split_white_space(line);
  const std::size_t n = fields.size();
  // Three fields precede the name and four follow it, so eight is the least with a one-word name.
  // Counting the tail from the end lets a name hold spaces: with ten fields it covers fields 3 to
  // 5.
  if (n < 8) return std::nullopt;
  const auto slot = text::read_u16(fields[0]);
  const auto score = text::read_i32(fields[1]);
  if (!slot || !score) return std::nullopt;
  records::AdminPlayer player;
  player.slot = *slot;
  player.score = *score;
  // These two words stand in the ping column in place of a number; such a player is kept with no
  // ping set.
  if (fields[2] != "CNCT" && fields[2] != "ZMBI") {
    const auto ping = text::read_u32(fields[2]);
    if (!ping) return std::nullopt;
    player.ping = ping;
  }
  if (!is_u64(fields[n - 4]) || !is_u64(fields[n - 2])) return std::nullopt;
  // The name runs from field 3 to field n-5 as the line holds it.
  const char* first = fields[3].data();
  // The fields must be views into the same line, since the name is cut between their pointers;
  // this keeps runs of spaces inside it.
  const char* last = fields[n - 5].data() + fields[n - 5].size();
  const std::string_view name(first, static_cast<std::size_t>(last - first));
  // Stripping comes before trimming, because removing a control character at either end can expose
  // white space.
  player.name = std::string(text::trim_white_space(strip_control_chars(name)));
  return player;
}

}  // namespace

std::string_view message(ReplyError error) {
  switch (error) {
    case ReplyError::NotConnectionless: return "reply is not a connectionless packet";
    case ReplyError::NotConsoleOutput: return "reply is not console output";
    case ReplyError::BadPassword: return "the server did not accept this RCON password";
    case ReplyError::NoPasswordSet: return "this server has no RCON password set, so it accepts no remote commands";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "reply is not console output";
}

records::Result<std::string, ReplyError> console_text(std::string_view datagram) {
  if (datagram.size() < 4 || datagram.substr(0, 4) != "\xFF\xFF\xFF\xFF") {
    return records::Err{ReplyError::NotConnectionless};
  }
  std::string_view rest = datagram.substr(4);
  if (!rest.empty() && rest.front() == '\x01') rest.remove_prefix(1);
  // substr shortens itself when the text is too short, so a truncated marker simply fails to
  // match. A marker with nothing after it gives empty text, not an error.
  if (rest.substr(0, print_marker.size()) != print_marker) return records::Err{ReplyError::NotConsoleOutput};
  return latin1_to_string(rest.substr(print_marker.size()));
}

std::string latin1_to_string(std::string_view bytes) { return text::latin1_to_string(bytes); }

std::optional<ReplyError> refusal(std::string_view reply) {
  std::string_view line = reply.substr(0, reply.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = text::trim_white_space(line);
  if (line == "No rconpassword set on the server.") return ReplyError::NoPasswordSet;
  if (line == "Bad rconpassword.") return ReplyError::BadPassword;
  return std::nullopt;
}

RconStatus parse_status(std::string_view reply) {
  RconStatus status;
  bool rows = false;
  while (!reply.empty()) {
    const std::size_t feed = reply.find('\n');
    std::string_view line = reply.substr(0, feed);
    // The last line may lack a line feed. Without the npos test, feed + 1 would wrap to 0 and the
    // same line would be read forever.
    reply = feed == std::string_view::npos ? std::string_view() : reply.substr(feed + 1);
    if (!line.empty() && line.back() == '\r' && feed != std::string_view::npos) line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (line.starts_with("map:")) {
      const std::string_view name = text::trim_white_space(line.substr(4));
      // The last "map:" line wins, and an empty one clears an earlier name.
      status.map = name.empty() ? std::nullopt : std::optional<std::string>(name);
    } else if (line.starts_with("---")) {
      // Rows count only after the dashed rule, so the column headings above it are never tried as
      // players.
      rows = true;
    } else if (rows && !line.empty()) {
      if (auto player = player_row(line)) status.players.push_back(std::move(*player));
    }
  }
  return status;
}

}  // namespace core::rcon
