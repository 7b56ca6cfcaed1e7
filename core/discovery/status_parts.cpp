/*
 * Collects the datagrams of a split status reply until one reply is complete. Each datagram is
 * first read into a StatusPart, then filed under its query and part number in ordered maps, so the
 * order of arrival does not matter. Once a whole text exists it is final: later datagrams change
 * nothing. If none completes, partial still offers what came.
 */
#include "core/discovery/status_parts.hpp"

#include <algorithm>

#include "core/discovery/text.hpp"

namespace core::discovery {

namespace {

using namespace std::string_view_literals;

constexpr auto query_key = "\\queryid\\"sv;
constexpr auto final_key = "\\final\\"sv;

// Missing numbers are not noticed here, so the text may have gaps.
std::string joined(const std::map<std::uint32_t, StatusPart>& parts) {
  std::string text;
  for (const auto& [number, part] : parts) text += part.text;
  return text;
}

}  // namespace

std::optional<StatusPart> read_status_part(std::string_view datagram) {
  StatusPart part;
  part.text = std::string(datagram);
  // The last occurrence is taken, so the same characters inside an earlier value do not cut the
  // text short.
  const std::size_t at = datagram.rfind(query_key);
  if (at == std::string_view::npos) return part;
  const std::string_view id = datagram.substr(at + query_key.size());
  const std::size_t dot = id.find('.');
  if (dot == std::string_view::npos) return part;
  const auto query = read_u32(id.substr(0, dot));
  const auto number = read_u32(id.substr(dot + 1));
  // Only "digits.digits" to the datagram's end numbers a part.
  if (!query || !number || id.substr(0, dot).starts_with('+') || id.substr(dot + 1).starts_with('+')) return part;
  // Nothing is returned for a numbered part out of range, unlike the unnumbered returns above,
  // which make the datagram a whole reply.
  if (*number == 0 || *number > status_part_limit) return std::nullopt;
  part.query = query;
  part.number = *number;
  // The cut must come before the test below, because "\final\" stands directly in front of the
  // query id.
  part.text.resize(at);
  part.final = part.text.ends_with(final_key);
  return part;
}

bool StatusReplyParts::add(std::string_view datagram) {
  if (whole_) return true;
  auto part = read_status_part(datagram);
  if (!part) return false;
  if (!part->query) {
    whole_ = std::move(part->text);
    return true;
  }
  // The byte limit covers all queries together and is tested before anything is stored, so a
  // refused datagram leaves no trace.
  if (kept_bytes_ + part->text.size() > status_gather_bytes) return false;
  auto query = queries_.find(*part->query);
  if (query == queries_.end()) {
    if (queries_.size() >= status_query_limit) return false;
    query = queries_.emplace(*part->query, std::map<std::uint32_t, StatusPart>{}).first;
  }
  auto& parts = query->second;
  const std::uint32_t number = part->number;
  // A part that comes twice counts once, as it first came.
  if (parts.contains(number)) return false;
  // Counted before the next line moves the text away.
  kept_bytes_ += part->text.size();
  parts.emplace(number, std::move(*part));

  // Whole: a final part, and parts 1 to it all present (the map is ordered,
  // so the first parts are 1, 2, ... exactly when no number is skipped).
  std::uint32_t expected = 1;
  for (const auto& [n, p] : parts) {
    // With parts 1 and 3 present the walk stops at 3, even if that one is final, and waits for
    // part 2.
    if (n != expected) break;
    if (p.final) {
      std::string text;
      for (auto it = parts.begin(); it != parts.upper_bound(n); ++it) text += it->second.text;
      whole_ = std::move(text);
      return true;
    }
    ++expected;
  }
  return false;
}

std::vector<std::string> StatusReplyParts::partial() const {
  std::vector<const std::map<std::uint32_t, StatusPart>*> order;
  order.reserve(queries_.size());
  for (const auto& [query, parts] : queries_) order.push_back(&parts);
  // Queries with equally many parts keep their order by query number.
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
  std::vector<std::string> texts;
  texts.reserve(order.size());
  for (const auto* parts : order) texts.push_back(joined(*parts));
  return texts;
}

}  // namespace core::discovery
