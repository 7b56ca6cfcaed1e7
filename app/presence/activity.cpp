/*
 * Builds the JSON bodies sent to the chat app and cleans the text that goes into them. One UTF-8
 * decoder, next_character, drives collapsing, counting and cutting, so the three agree on what one
 * character is, broken bytes included. activity_request wraps build_activity, which collapses the
 * host name before it measures and cuts it. No state is kept between calls.
 */
#include "app/presence/activity.hpp"

#include <optional>

namespace app::presence {

namespace json = records::json;

namespace {

constexpr std::size_t max_characters = 128;

// One character of a UTF-8 text: its scalar value and its length in bytes;
// a byte that starts no valid sequence is one character of its own (value
// none).
struct Character {
  std::optional<char32_t> value;
  std::size_t length = 1;
};

// Needs at < text.size(). For E2 82 AC the value goes 0x02, 0x82, 0x20AC, with length 3. Each
// failure returns no value and length 1, so a caller moves on by one byte and decoding starts
// afresh there.
Character next_character(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    value = value << 6 | (byte(i) & 0x3F);
  }
  // `least` turns away overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates are not
  // scalar values either.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

bool separator(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0x200E:
    case 0x200F: return true;
    default: break;
  }
  return (c >= 0x2000 && c <= 0x200A) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A time before 1970 gives 0; cast to unsigned, its negative count would become a huge number.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

std::string collapse_hostname(std::string_view hostname) {
  std::string out;
  bool gap = false;
  for (std::size_t at = 0; at < hostname.size();) {
    const Character c = next_character(hostname, at);
    if (c.value && separator(*c.value)) {
      // A run is only remembered here, and its space is written just before the next kept
      // character. Leading runs therefore vanish because `out` is still empty, and trailing ones
      // because nothing follows them.
      gap = !out.empty();
    } else {
      if (gap) out.push_back(' ');
      gap = false;
      out.append(hostname.substr(at, c.length));
    }
    at += c.length;
  }
  return out;
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += next_character(text, at).length;
  return count;
}

std::string cut_characters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < limit; ++count) at += next_character(text, at).length;
  return std::string(text.substr(0, at));
}

json::Value build_activity(const PresenceJob& job) {
  json::Value activity = json::Value::object();
  json::Value assets = json::Value::object();
  assets.set("large_image", "quillmar");
  assets.set("large_text", "Quillmar");
  activity.set("assets", std::move(assets));
  // The prefix counts towards the limit: "Playing " takes 8 of the 128 characters and leaves 120
  // for the label.
  activity.set("details", cut_characters("Playing " + std::string(job.game.label()), max_characters));
  const std::string cleaned = collapse_hostname(job.hostname);
  // Counts characters, not bytes: a name of a single four-byte character counts as 1 and gets no
  // "state".
  if (count_characters(cleaned) >= 2) activity.set("state", cut_characters(cleaned, max_characters));
  json::Value timestamps = json::Value::object();
  timestamps.set("start", unix_seconds(job.started_at));
  activity.set("timestamps", std::move(timestamps));
  return activity;
}

json::Value handshake_body(std::string_view client_id) {
  json::Value body = json::Value::object();
  body.set("client_id", client_id);
  body.set("v", 1);
  return body;
}

json::Value activity_request(const PresenceJob& job, std::uint64_t pid, std::string_view nonce) {
  json::Value args = json::Value::object();
  args.set("activity", build_activity(job));
  args.set("pid", pid);
  json::Value request = json::Value::object();
  request.set("args", std::move(args));
  request.set("cmd", "SET_ACTIVITY");
  request.set("nonce", nonce);
  return request;
}

}  // namespace app::presence
