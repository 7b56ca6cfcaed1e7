// One alert pop-up card: read from the page's show_alert_popup call, sent
// back to the pop-up window. "chime" is only written: a card read from the
// page always has it false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json/record.hpp"

namespace records {

struct Card {
  std::string event_id;
  std::string game;  // the alert's game, as text
  std::string address;
  std::string hostname;
  std::uint32_t count = 0;
  std::optional<std::string> title;   // replaces the player count as the headline
  std::optional<std::string> detail;  // a second line
  bool chime = false;

  friend bool operator==(const Card&, const Card&) = default;
};

constexpr auto json_shape(json::Of<Card>) {
  using json::field;
  return json::record<Card>("Card", field("eventId", &Card::event_id), field("game", &Card::game),
                            field("address", &Card::address), field("hostname", &Card::hostname),
                            field("count", &Card::count), field("title", &Card::title), field("detail", &Card::detail),
                            field("chime", &Card::chime).write_only());
}

}  // namespace records
