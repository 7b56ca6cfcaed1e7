// The small records of usage statistics: the player's sharing choice with
// the installation's identifier ("telemetry.json"), the crash marker
// ("telemetry-crash.json"), the status the privacy commands answer, and the
// update offer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/json/record.hpp"

namespace records {

// A UUID: 16 bytes, written in the lower-case hyphenated form of 36
// characters. Read from 32 hexadecimal digits, the hyphenated form, the
// hyphenated form in braces, or "urn:uuid:" and the hyphenated form.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  std::string text() const;
  static std::optional<Uuid> parse(std::string_view text);
  // The version nibble (4 for random, 7 for time-ordered).
  int version() const { return bytes[6] >> 4; }
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// "telemetry.json". `shared` is written true exactly when an identifier is
// written; "installation_id" is left out when there is none.
struct StoredChoice {
  bool shared = false;
  std::optional<Uuid> installation_id;
};

// "telemetry-crash.json", written compact.
struct CrashMarker {
  std::string version;
  std::string location;
};

// The answer of telemetry_status and set_telemetry_shared.
struct TelemetryStatus {
  bool available = false;
  bool shared = false;
  friend bool operator==(const TelemetryStatus&, const TelemetryStatus&) = default;
};

// A newer version on offer (check_quillmar_update answers null when none).
struct UpdateOffer {
  std::string version;
  std::string current_version;
};

constexpr auto json_shape(json::Of<StoredChoice>) {
  using json::field;
  return json::record<StoredChoice>(
      "StoredChoice", field("shared", &StoredChoice::shared),
      field("installation_id", &StoredChoice::installation_id).defaulted().omit_when_none());
}
constexpr auto json_shape(json::Of<CrashMarker>) {
  using json::field;
  return json::record<CrashMarker>("CrashMarker", field("version", &CrashMarker::version),
                                   field("location", &CrashMarker::location));
}
constexpr auto json_shape(json::Of<TelemetryStatus>) {
  using json::field;
  return json::record<TelemetryStatus>("TelemetryStatus", field("available", &TelemetryStatus::available),
                                       field("shared", &TelemetryStatus::shared));
}
constexpr auto json_shape(json::Of<UpdateOffer>) {
  using json::field;
  return json::record<UpdateOffer>("UpdateOffer", field("version", &UpdateOffer::version),
                                   field("current_version", &UpdateOffer::current_version));
}

// The pretty text of "telemetry.json" for an identifier (sharing on) or none
// (sharing off).
std::string stored_choice_text(const std::optional<Uuid>& installation_id);

}  // namespace records

namespace records::json {

template <>
struct Codec<Uuid> {
  static bool read(Cursor& c, Uuid& out) {
    const Token& t = c.peek();
    if (t.kind != Token::Kind::String) return c.invalid_type(t, "a UUID string");
    auto parsed = Uuid::parse(t.text);
    if (!parsed) return c.fail("invalid UUID: " + std::string(t.text), t.end);
    out = *parsed;
    c.take();
    return true;
  }
  static void write(Writer& w, const Uuid& v) { w.string(v.text()); }
};

}  // namespace records::json
