// The GameSpy "\status\" reply in the datagrams it comes in. A server splits
// a long reply at about 1,350 bytes into parts that each end in
// "\queryid\Q.P" (Q the query's number, P the part's, from 1), cut between
// two pairs, and only the last part carries "\final\"; the parts may come in
// any order, or not at all. The parts of one query are gathered and joined
// in part order. A datagram without a part number is a whole reply in itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::discovery {

// The most parts of one reply, the most queries whose parts are kept at
// once, and the most bytes kept in all; datagrams past them are ignored.
inline constexpr std::uint32_t status_part_limit = 32;
inline constexpr std::size_t status_query_limit = 4;
inline constexpr std::size_t status_gather_bytes = 131072;

struct StatusPart {
  std::optional<std::uint32_t> query;  // none: no part number, a whole reply
  std::uint32_t number = 1;
  bool final = false;  // the text ends in "\final\"
  std::string text;    // the datagram without its "\queryid\Q.P"
};

// The part a datagram is; nothing when its part number is 0 or past the
// limit.
std::optional<StatusPart> read_status_part(std::string_view datagram);

class StatusReplyParts {
 public:
  // Takes one datagram; true once a reply is whole: an unnumbered datagram,
  // or the part with "\final\" and every part before it of one query.
  bool add(std::string_view datagram);

  // The whole reply's text, its parts joined in order.
  const std::optional<std::string>& whole() const { return whole_; }

  // For each query whose parts came, the parts that did, joined in order;
  // the query with the most parts first.
  std::vector<std::string> partial() const;

 private:
  std::map<std::uint32_t, std::map<std::uint32_t, StatusPart>> queries_;
  std::optional<std::string> whole_;
  std::size_t kept_bytes_ = 0;
};

}  // namespace core::discovery
