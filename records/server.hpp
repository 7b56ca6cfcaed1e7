// The server records: one game server as it described itself in its status
// replies, where it is registered, and the records a server sweep and a
// single check hand to the interface.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/compatibility.hpp"
#include "records/enums.hpp"
#include "records/json/record.hpp"
#include "records/rejection.hpp"

namespace records {

// An IPv4 address, the only address family of the server list.
struct Ipv4Address {
  std::array<std::uint8_t, 4> octets{};

  // Dotted decimal: four numbers without leading zeros ("192.168.0.10").
  std::string to_string() const;

  friend auto operator<=>(const Ipv4Address&, const Ipv4Address&) = default;
};

// Reads the dotted-decimal form: four numbers from 0 to 255, digits only,
// without leading zeros.
std::optional<Ipv4Address> parse_ipv4_address(std::string_view text);

}  // namespace records

namespace records::json {

template <>
struct Codec<Ipv4Address> {
  static bool read(Cursor& c, Ipv4Address& out);
  static void write(Writer& w, const Ipv4Address& v) { w.string(v.to_string()); }
};

}  // namespace records::json

namespace records {

// The address and port a server answers the status query on, as the master
// list, the remembered list or a check named it.
struct ServerEndpoint {
  Ipv4Address address;
  std::uint16_t query_port = 0;

  friend auto operator<=>(const ServerEndpoint&, const ServerEndpoint&) = default;
};

// "a.b.c.d:port": the text form of an address with a port.
std::string address_with_port(const Ipv4Address& address, std::uint16_t port);

struct ServerPlayer {
  std::string name;
  std::optional<std::uint32_t> ping;
  std::optional<std::int32_t> kills;
  std::optional<std::int32_t> deaths;

  friend bool operator==(const ServerPlayer&, const ServerPlayer&) = default;
};

struct ServerOccupancy {
  std::optional<std::uint32_t> clients_reported;
  std::optional<std::uint32_t> bots_reported;

  friend bool operator==(const ServerOccupancy&, const ServerOccupancy&) = default;
};

struct Server {
  ServerEndpoint endpoint;
  std::uint16_t game_port = 0;
  std::string hostname;
  std::optional<std::string> game_name;
  std::optional<std::string> game_version;
  std::optional<std::string> version;
  std::optional<std::string> protocol;
  std::optional<std::string> current_map;
  std::optional<std::string> game_type;
  std::vector<std::string> rotation;
  std::optional<std::uint32_t> allow_download;
  std::optional<std::int32_t> map_checksum;
  std::optional<std::string> pr_downloads;
  std::optional<std::uint32_t> minimum_ping;
  std::optional<std::uint32_t> maximum_ping;
  std::optional<std::uint32_t> join_window;
  std::optional<std::uint32_t> reserved_slots;
  ServerOccupancy occupancy;
  std::optional<std::uint32_t> client_capacity;
  std::vector<ServerPlayer> players;
  std::optional<std::string> pure;
  std::uint32_t status_round_trip = 0;

  friend bool operator==(const Server&, const Server&) = default;
};

// Where a probe stopped, in the order of its steps.
enum class NonResultStage { GameSpyStatus, HostPort, GetStatus, EndpointDeduplication };

enum class NonResultReasonKind { Timeout, Network, Malformed, MissingHostPort, DuplicateEndpoint };

// Why a registration produced no row, with what each reason carries: a
// detail text for network and malformed, the game port for a duplicate.
struct NonResultReason {
  NonResultReasonKind kind = NonResultReasonKind::Timeout;
  std::string detail;
  std::uint16_t game_port = 0;

  static NonResultReason of(NonResultReasonKind kind, std::string detail = {}, std::uint16_t game_port = 0) {
    NonResultReason reason;
    reason.kind = kind;
    reason.detail = std::move(detail);
    reason.game_port = game_port;
    return reason;
  }
  static NonResultReason timeout() { return of(NonResultReasonKind::Timeout); }
  static NonResultReason network(std::string detail) { return of(NonResultReasonKind::Network, std::move(detail)); }
  static NonResultReason malformed(std::string detail) { return of(NonResultReasonKind::Malformed, std::move(detail)); }
  static NonResultReason missing_host_port() { return of(NonResultReasonKind::MissingHostPort); }
  static NonResultReason duplicate_endpoint(std::uint16_t game_port) {
    return of(NonResultReasonKind::DuplicateEndpoint, {}, game_port);
  }

  // The detail as the records carry it: null for timeout and a missing host
  // port, the game port in decimal for a duplicate.
  std::optional<std::string> detail_text() const;

  friend bool operator==(const NonResultReason&, const NonResultReason&) = default;
};

// Wire names of the two enumerations above.
const char* wire_name(NonResultStage stage);
const char* wire_name(NonResultReasonKind kind);

// Registrations that produced no row, grouped by stage and reason.
struct NonResultGroup {
  NonResultStage stage = NonResultStage::GameSpyStatus;
  NonResultReasonKind reason = NonResultReasonKind::Timeout;
  std::optional<std::string> detail;  // the group's first registration's
  std::uint64_t count = 0;

  friend bool operator==(const NonResultGroup&, const NonResultGroup&) = default;
};

// A map package the map index left out because it could not be read.
struct SkippedPackage {
  std::string path;
  std::string reason;

  friend bool operator==(const SkippedPackage&, const SkippedPackage&) = default;
};

// Rows per protocol text; written as an object in ascending byte order.
struct ProtocolCounts {
  std::map<std::string, std::uint64_t> counts;

  friend bool operator==(const ProtocolCounts&, const ProtocolCounts&) = default;
};

// The totals of one sweep.
struct BrowseSummary {
  std::uint64_t registered = 0;
  std::uint64_t inspected = 0;
  std::uint64_t gamespy_reachable = 0;
  std::uint64_t getstatus_reachable = 0;
  std::uint32_t clients_reported = 0;
  std::uint32_t bots_reported = 0;
  std::uint64_t rotations_published = 0;
  std::uint64_t map_checksums_published = 0;
  std::uint64_t trovanex_published = 0;
  std::uint64_t pure_published = 0;
  std::uint64_t non_results = 0;
  ProtocolCounts protocols;

  friend bool operator==(const BrowseSummary&, const BrowseSummary&) = default;
};

// One row of the server list.
struct BrowserServer {
  std::string address;  // the endpoint's address, ":" and the game port
  Server server;
  CompatibilityAssessment compatibility;

  friend bool operator==(const BrowserServer&, const BrowserServer&) = default;
};

// One message on the progress channel of a browse.
struct BrowseProgress {
  std::uint64_t registered = 0;
  std::uint64_t inspected = 0;
  std::uint64_t probed = 0;
  std::uint64_t answered = 0;
  std::uint64_t non_results = 0;
  std::optional<BrowserServer> row;

  friend bool operator==(const BrowseProgress&, const BrowseProgress&) = default;
};

// The result of a browse.
struct BrowserPayload {
  std::vector<BrowserServer> servers;
  BrowseSummary summary;
  std::vector<NonResultGroup> non_results;
  bool cancelled = false;
  std::optional<std::string> master_unavailable;
  // Why the master was not asked, classified as a browse failure is
  // (no network, unreachable, unreadable); null when it answered.
  std::optional<BrowseFailureKind> master_unavailable_kind;
  std::vector<SkippedPackage> skipped_packages;

  friend bool operator==(const BrowserPayload&, const BrowserPayload&) = default;
};

// The result of a single check: at most one field is set.
struct CheckResult {
  std::optional<BrowserServer> row;
  std::optional<NonResultGroup> non_result;
  std::optional<TargetGame> other_game;

  friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

// The few figures of one watched server (a missing reading is JSON null).
struct WatchReading {
  std::optional<std::uint32_t> clients;
  std::optional<std::uint32_t> bots;
  std::optional<std::string> map;
  std::optional<std::string> mode;
  std::uint32_t round_trip = 0;

  friend bool operator==(const WatchReading&, const WatchReading&) = default;
};

// ------------------------------------------------------------ JSON forms

constexpr auto json_shape(json::Of<ServerEndpoint>) {
  using json::field;
  return json::record<ServerEndpoint>("ServerEndpoint", field("address", &ServerEndpoint::address),
                                      field("query_port", &ServerEndpoint::query_port));
}

constexpr auto json_shape(json::Of<ServerPlayer>) {
  using json::field;
  using P = ServerPlayer;
  return json::record<P>("ServerPlayer", field("name", &P::name), field("ping", &P::ping), field("kills", &P::kills),
                         field("deaths", &P::deaths));
}

constexpr auto json_shape(json::Of<ServerOccupancy>) {
  using json::field;
  using O = ServerOccupancy;
  return json::record<O>("ServerOccupancy", field("clients_reported", &O::clients_reported),
                         field("bots_reported", &O::bots_reported));
}

constexpr auto json_shape(json::Of<Server>) {
  using json::field;
  using S = Server;
  return json::record<S>(
      "Server", field("endpoint", &S::endpoint), field("game_port", &S::game_port), field("hostname", &S::hostname),
      field("game_name", &S::game_name), field("game_version", &S::game_version), field("version", &S::version),
      field("protocol", &S::protocol), field("current_map", &S::current_map), field("game_type", &S::game_type),
      field("rotation", &S::rotation), field("allow_download", &S::allow_download),
      field("map_checksum", &S::map_checksum), field("pr_downloads", &S::pr_downloads),
      field("minimum_ping", &S::minimum_ping), field("maximum_ping", &S::maximum_ping),
      field("join_window", &S::join_window), field("reserved_slots", &S::reserved_slots),
      field("occupancy", &S::occupancy), field("client_capacity", &S::client_capacity), field("players", &S::players),
      field("pure", &S::pure), field("status_round_trip", &S::status_round_trip));
}

constexpr auto json_shape(json::Of<NonResultStage>) {
  using S = NonResultStage;
  return json::unit_enum<S>("NonResultStage", json::name("game_spy_status", S::GameSpyStatus),
                            json::name("host_port", S::HostPort), json::name("get_status", S::GetStatus),
                            json::name("endpoint_deduplication", S::EndpointDeduplication));
}

constexpr auto json_shape(json::Of<BrowseFailureKind>) {
  using K = BrowseFailureKind;
  return json::unit_enum<K>(
      "BrowseFailureKind", json::name("no_network", K::NoNetwork),
      json::name("master_unreachable", K::MasterUnreachable), json::name("master_unreadable", K::MasterUnreadable),
      json::name("game_unavailable", K::GameUnavailable), json::name("engine_unavailable", K::EngineUnavailable),
      json::name("maps_unreadable", K::MapsUnreadable), json::name("internal", K::Internal),
      json::name("master_refused", K::MasterRefused));
}

constexpr auto json_shape(json::Of<NonResultReasonKind>) {
  using K = NonResultReasonKind;
  return json::unit_enum<K>("NonResultReason", json::name("timeout", K::Timeout), json::name("network", K::Network),
                            json::name("malformed", K::Malformed), json::name("missing_host_port", K::MissingHostPort),
                            json::name("duplicate_endpoint", K::DuplicateEndpoint));
}

constexpr auto json_shape(json::Of<NonResultGroup>) {
  using json::field;
  using G = NonResultGroup;
  return json::record<G>("NonResultGroup", field("stage", &G::stage), field("reason", &G::reason),
                         field("detail", &G::detail), field("count", &G::count));
}

constexpr auto json_shape(json::Of<SkippedPackage>) {
  using json::field;
  return json::record<SkippedPackage>("SkippedPackage", field("path", &SkippedPackage::path),
                                      field("reason", &SkippedPackage::reason));
}

}  // namespace records

namespace records::json {

template <>
struct Codec<ProtocolCounts> {
  static bool read(Cursor& c, ProtocolCounts& out);
  static void write(Writer& w, const ProtocolCounts& v) {
    w.begin_object();
    for (const auto& [protocol, count] : v.counts) {
      w.key(protocol);
      w.unsigned_integer(count);
    }
    w.end_object();
  }
};

}  // namespace records::json

namespace records {

constexpr auto json_shape(json::Of<BrowseSummary>) {
  using json::field;
  using B = BrowseSummary;
  return json::record<B>(
      "BrowseSummary", field("registered", &B::registered), field("inspected", &B::inspected),
      field("gamespy_reachable", &B::gamespy_reachable), field("getstatus_reachable", &B::getstatus_reachable),
      field("clients_reported", &B::clients_reported), field("bots_reported", &B::bots_reported),
      field("rotations_published", &B::rotations_published),
      field("map_checksums_published", &B::map_checksums_published),
      field("trovanex_published", &B::trovanex_published), field("pure_published", &B::pure_published),
      field("non_results", &B::non_results), field("protocols", &B::protocols));
}

constexpr auto json_shape(json::Of<BrowserServer>) {
  using json::field;
  using B = BrowserServer;
  return json::record<B>("BrowserServer", field("address", &B::address), field("server", &B::server),
                         field("compatibility", &B::compatibility));
}

constexpr auto json_shape(json::Of<BrowseProgress>) {
  using json::field;
  using P = BrowseProgress;
  return json::record<P>("BrowseProgress", field("registered", &P::registered), field("inspected", &P::inspected),
                         field("probed", &P::probed), field("answered", &P::answered),
                         field("non_results", &P::non_results), field("row", &P::row));
}

constexpr auto json_shape(json::Of<BrowserPayload>) {
  using json::field;
  using P = BrowserPayload;
  return json::record<P>("BrowserPayload", field("servers", &P::servers), field("summary", &P::summary),
                         field("non_results", &P::non_results), field("cancelled", &P::cancelled),
                         field("master_unavailable", &P::master_unavailable),
                         field("master_unavailable_kind", &P::master_unavailable_kind),
                         field("skipped_packages", &P::skipped_packages));
}

constexpr auto json_shape(json::Of<CheckResult>) {
  using json::field;
  using R = CheckResult;
  return json::record<R>("CheckResult", field("row", &R::row), field("non_result", &R::non_result),
                         field("other_game", &R::other_game));
}

constexpr auto json_shape(json::Of<WatchReading>) {
  using json::field;
  using W = WatchReading;
  return json::record<W>("WatchReading", field("clients", &W::clients), field("bots", &W::bots), field("map", &W::map),
                         field("mode", &W::mode), field("round_trip", &W::round_trip));
}

}  // namespace records
