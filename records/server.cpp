/*
 * Turns IPv4 addresses, non-result reasons and stages into the texts the records carry, and reads
 * addresses and per-protocol counts back from JSON. The address reader leaves the check of the
 * text to parse_ipv4_address, so JSON accepts exactly the addresses that function accepts. Both
 * readers peek at a token and check its kind before they take it.
 */
#include "records/server.hpp"

#include "records/json/cursor.hpp"

namespace records {

// Consumes the text from the front, one group per round, and needs nothing left after the fourth:
// "1.2.3" and "1.2.3.4.5" both give nullopt.
std::optional<Ipv4Address> parse_ipv4_address(std::string_view text) {
  Ipv4Address address;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    // Stops at four digits, enough to see that a group is too long, so value stays at or below
    // 9999 and cannot overflow.
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    // The group is still at the front of text here, so front() is its first digit: "0" passes,
    // "010" does not.
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
    address.octets[i] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

std::string Ipv4Address::to_string() const {
  std::string text;
  text.reserve(15);
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(octets[i]);
  }
  return text;
}

std::string address_with_port(const Ipv4Address& address, std::uint16_t port) {
  return address.to_string() + ':' + std::to_string(port);
}

std::optional<std::string> NonResultReason::detail_text() const {
  switch (kind) {
    case NonResultReasonKind::Network:
    // An empty detail is still returned as a set value, not as nullopt.
    case NonResultReasonKind::Malformed: return detail;
    case NonResultReasonKind::DuplicateEndpoint: return std::to_string(game_port);
    case NonResultReasonKind::Timeout:
    case NonResultReasonKind::MissingHostPort: break;
  }
  return std::nullopt;
}

const char* wire_name(NonResultStage stage) {
  switch (stage) {
    case NonResultStage::GameSpyStatus: return "game_spy_status";
    case NonResultStage::HostPort: return "host_port";
    case NonResultStage::GetStatus: return "get_status";
    case NonResultStage::EndpointDeduplication: return "endpoint_deduplication";
  }
  return "game_spy_status";
}

const char* wire_name(NonResultReasonKind kind) {
  switch (kind) {
    case NonResultReasonKind::Timeout: return "timeout";
    case NonResultReasonKind::Network: return "network";
    case NonResultReasonKind::Malformed: return "malformed";
    case NonResultReasonKind::MissingHostPort: return "missing_host_port";
    case NonResultReasonKind::DuplicateEndpoint: return "duplicate_endpoint";
  }
  return "timeout";
}

}  // namespace records

namespace records::json {

bool Codec<Ipv4Address>::read(Cursor& c, Ipv4Address& out) {
  const Token& t = c.peek();
  if (t.kind != Token::Kind::String) return c.invalid_type(t, "an IPv4 address");
  auto address = parse_ipv4_address(t.text);
  if (!address) return c.invalid_value(t, "an IPv4 address");
  // Assigned only after a successful parse, so a rejected text leaves out unchanged.
  out = *address;
  c.take();
  return true;
}

bool Codec<ProtocolCounts>::read(Cursor& c, ProtocolCounts& out) {
  const Token& open = c.peek();
  if (open.kind != Token::Kind::BeginObject) return c.invalid_type(open, "a map");
  if (!c.enter(open)) return false;
  c.take();
  // Drops what out held before; a failure further on leaves the entries read up to then.
  out.counts.clear();
  while (c.peek().kind != Token::Kind::EndObject) {
    const Token& key = c.peek();
    if (key.kind != Token::Kind::Key) return c.fail_token(key);
    c.take();
    std::uint64_t count = 0;
    if (!Codec<std::uint64_t>::read(c, count)) return false;
    out.counts.insert_or_assign(std::string(key.text), count);
  }
  c.take();
  c.leave();
  return true;
}

}  // namespace records::json
