// The catalogue resolution records: for each map a server needs and the game
// folder lacks, the catalogue entries that could supply it (ranked, with a
// verdict on an exact match) or why asking the catalogue failed. Written
// only; a pass is kept in memory between a join's preview and its install.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "records/json/record.hpp"

namespace records {

// A map name normalised for comparison (the map index makes it); written as
// the plain string.
struct MapKey {
  std::string value;

  friend auto operator<=>(const MapKey&, const MapKey&) = default;
};

// A size in bytes; written as the plain number.
struct FileSize {
  std::uint64_t bytes = 0;

  friend auto operator<=>(const FileSize&, const FileSize&) = default;
};

}  // namespace records

namespace records::json {

template <>
struct Codec<MapKey> {
  static bool read(Cursor& c, MapKey& out) { return Codec<std::string>::read(c, out.value); }
  static void write(Writer& w, const MapKey& v) { w.string(v.value); }
};

template <>
struct Codec<FileSize> {
  static bool read(Cursor& c, FileSize& out) { return Codec<std::uint64_t>::read(c, out.bytes); }
  static void write(Writer& w, const FileSize& v) { w.unsigned_integer(v.bytes); }
};

// A record that holds one tagged enumeration is written and read as that
// enumeration: the object that starts with its tag.
template <class W, auto Member>
struct TaggedWrapperCodec {
  static bool read(Cursor& c, W& out) { return read_into(c, out.*Member); }
  static void write(Writer& w, const W& v) { write_to(w, v.*Member); }
  static void write_members(Writer& w, const W& v) {
    Codec<std::remove_cvref_t<decltype(v.*Member)>>::write_members(w, v.*Member);
  }
};

}  // namespace records::json

namespace records {

// A map the server lists and the game folder lacks.
struct WantedMap {
  std::string name;  // as the server published it
  MapKey key;

  friend bool operator==(const WantedMap&, const WantedMap&) = default;
};

// One catalogue entry that can supply a wanted map.
struct CatalogueCandidate {
  std::uint64_t id = 0;
  std::string map_name;
  MapKey map_key;
  std::string filename;
  FileSize file_size;
  bool map_file_tested = false;
  std::uint64_t downloads = 0;
  std::string download_url;

  friend bool operator==(const CatalogueCandidate&, const CatalogueCandidate&) = default;
};

// The verdict on one wanted map (tag "outcome").
struct CatalogueOutcome {
  struct Exact {
    CatalogueCandidate name_match;
    std::vector<CatalogueCandidate> alternatives;
    friend bool operator==(const Exact&, const Exact&) = default;
  };
  struct ChoiceRequired {
    std::vector<CatalogueCandidate> choices;
    friend bool operator==(const ChoiceRequired&, const ChoiceRequired&) = default;
  };
  struct NoSource {
    friend bool operator==(const NoSource&, const NoSource&) = default;
  };
  std::variant<Exact, ChoiceRequired, NoSource> outcome;

  friend bool operator==(const CatalogueOutcome&, const CatalogueOutcome&) = default;
};

// The answer for one wanted map; its outcome's keys follow "hits" in the
// same object.
struct CatalogueResolution {
  WantedMap wanted;
  std::uint64_t hits = 0;
  CatalogueOutcome outcome;

  friend bool operator==(const CatalogueResolution&, const CatalogueResolution&) = default;
};

// Why a catalogue request failed (tag "reason").
struct CatalogueLookupError {
  struct Timeout {
    friend bool operator==(const Timeout&, const Timeout&) = default;
  };
  struct HttpStatus {
    std::uint16_t status = 0;
    friend bool operator==(const HttpStatus&, const HttpStatus&) = default;
  };
  struct Network {
    std::string message;
    friend bool operator==(const Network&, const Network&) = default;
  };
  struct Malformed {
    std::string message;
    friend bool operator==(const Malformed&, const Malformed&) = default;
  };
  std::variant<Timeout, HttpStatus, Network, Malformed> reason;

  friend bool operator==(const CatalogueLookupError&, const CatalogueLookupError&) = default;
};

// A wanted map whose search failed.
struct CatalogueNonResult {
  WantedMap wanted;
  CatalogueLookupError reason;

  friend bool operator==(const CatalogueNonResult&, const CatalogueNonResult&) = default;
};

// The whole pass: every wanted map is in exactly one of the two lists, each
// in the order the maps were looked up.
struct CatalogueResolutionPass {
  std::vector<CatalogueResolution> resolutions;
  std::vector<CatalogueNonResult> non_results;

  friend bool operator==(const CatalogueResolutionPass&, const CatalogueResolutionPass&) = default;
};

// The diagnostic text of a pass for the log: each type's name with its
// fields in braces, in declaration order ("CatalogueResolutionPass {
// resolutions: [], non_results: [] }"); MapKey and FileSize as their name
// around their value; texts quoted.
std::string debug_text(const CatalogueResolutionPass& pass);

// A quoted text for diagnostics: quotes, backslashes and control characters
// escaped.
std::string debug_quoted(std::string_view text);

// ------------------------------------------------------------ JSON forms

constexpr auto json_shape(json::Of<WantedMap>) {
  using json::field;
  return json::record<WantedMap>("WantedMap", field("name", &WantedMap::name), field("key", &WantedMap::key));
}

constexpr auto json_shape(json::Of<CatalogueCandidate>) {
  using json::field;
  using C = CatalogueCandidate;
  return json::record<C>("CatalogueCandidate", field("id", &C::id), field("map_name", &C::map_name),
                         field("map_key", &C::map_key), field("filename", &C::filename),
                         field("file_size", &C::file_size), field("map_file_tested", &C::map_file_tested),
                         field("downloads", &C::downloads), field("download_url", &C::download_url));
}

constexpr auto json_shape(json::Of<decltype(CatalogueOutcome::outcome)>) {
  using json::field;
  using O = CatalogueOutcome;
  return json::tagged_enum<decltype(O::outcome)>(
      "CatalogueOutcome", "outcome",
      json::variant<O::Exact>("exact", "Exact", field("name_match", &O::Exact::name_match),
                              field("alternatives", &O::Exact::alternatives)),
      json::variant<O::ChoiceRequired>("choice_required", "ChoiceRequired",
                                       field("choices", &O::ChoiceRequired::choices)),
      json::variant<O::NoSource>("no_source", "NoSource"));
}

constexpr auto json_shape(json::Of<decltype(CatalogueLookupError::reason)>) {
  using json::field;
  using E = CatalogueLookupError;
  return json::tagged_enum<decltype(E::reason)>(
      "CatalogueLookupError", "reason", json::variant<E::Timeout>("timeout", "Timeout"),
      json::variant<E::HttpStatus>("http_status", "HttpStatus", field("status", &E::HttpStatus::status)),
      json::variant<E::Network>("network", "Network", field("message", &E::Network::message)),
      json::variant<E::Malformed>("malformed", "Malformed", field("message", &E::Malformed::message)));
}

}  // namespace records

namespace records::json {

template <>
struct Codec<CatalogueOutcome> : TaggedWrapperCodec<CatalogueOutcome, &CatalogueOutcome::outcome> {};
template <>
struct Codec<CatalogueLookupError> : TaggedWrapperCodec<CatalogueLookupError, &CatalogueLookupError::reason> {};

// A resolution carries its outcome's tag and fields after "hits", in the
// same object.
template <>
struct Codec<CatalogueResolution> {
  static constexpr auto head() {
    return record<CatalogueResolution>("CatalogueResolution", field("wanted", &CatalogueResolution::wanted),
                                       field("hits", &CatalogueResolution::hits));
  }
  static bool read(Cursor& c, CatalogueResolution& out) {
    // Two readings of the one object: its own fields, then the outcome;
    // each passes over the other's keys.
    if (c.peek().kind != Token::Kind::BeginObject) return c.invalid_type(c.peek(), "struct CatalogueResolution");
    const std::size_t start = c.index();
    if (!head().read(c, out)) return false;
    const std::size_t end = c.index();
    c.seek(start);
    if (!read_into(c, out.outcome)) return false;
    c.seek(end);
    return true;
  }
  static void write(Writer& w, const CatalogueResolution& v) {
    w.begin_object();
    head().write_members(w, v);
    Codec<CatalogueOutcome>::write_members(w, v.outcome);
    w.end_object();
  }
};

}  // namespace records::json

namespace records {

constexpr auto json_shape(json::Of<CatalogueNonResult>) {
  using json::field;
  return json::record<CatalogueNonResult>("CatalogueNonResult", field("wanted", &CatalogueNonResult::wanted),
                                          field("reason", &CatalogueNonResult::reason));
}

constexpr auto json_shape(json::Of<CatalogueResolutionPass>) {
  using json::field;
  using P = CatalogueResolutionPass;
  return json::record<P>("CatalogueResolutionPass", field("resolutions", &P::resolutions),
                         field("non_results", &P::non_results));
}

}  // namespace records
