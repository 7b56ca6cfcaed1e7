/*
 * Renders the result of a catalogue resolution pass as one line of nested text, with type and
 * field names spelled out. debug_text starts at the pass and goes down through its two lists; each
 * nested record has a helper that returns its text by value, and the parents join these. Strings
 * taken from the records go through debug_quoted, so a quote or line break inside a name cannot be
 * mistaken for the structure around it. Nothing here keeps state between calls.
 */
#include "records/catalogue_resolution.hpp"

#include <cstdio>
#include <type_traits>

namespace records {

namespace {

std::string key_text(const MapKey& key) { return "MapKey(" + debug_quoted(key.value) + ")"; }

std::string wanted_text(const WantedMap& wanted) {
  return "WantedMap { name: " + debug_quoted(wanted.name) + ", key: " + key_text(wanted.key) + " }";
}

std::string candidate_text(const CatalogueCandidate& c) {
  // The flag is spelled out by hand because std::to_string would turn a bool into 1 or 0.
  return "CatalogueCandidate { id: " + std::to_string(c.id) + ", map_name: " + debug_quoted(c.map_name) +
         ", map_key: " + key_text(c.map_key) + ", filename: " + debug_quoted(c.filename) + ", file_size: FileSize(" +
         std::to_string(c.file_size.bytes) + "), map_file_tested: " + (c.map_file_tested ? "true" : "false") +
         ", downloads: " + std::to_string(c.downloads) + ", download_url: " + debug_quoted(c.download_url) + " }";
}

// Puts the separator before each item but the first, so no items give "[]" and two give "[a, b]".
template <class T, class F>
std::string list_text(const std::vector<T>& items, F each) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    text += each(items[i]);
  }
  return text + "]";
}

std::string outcome_text(const CatalogueOutcome& outcome) {
  return std::visit(
      [](const auto& o) -> std::string {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, CatalogueOutcome::Exact>) {
          return "Exact { name_match: " + candidate_text(o.name_match) +
                 ", alternatives: " + list_text(o.alternatives, candidate_text) + " }";
        } else if constexpr (std::is_same_v<O, CatalogueOutcome::ChoiceRequired>) {
          return "ChoiceRequired { choices: " + list_text(o.choices, candidate_text) + " }";
        } else {
          // This branch takes whatever alternative is not named above, so one added to the variant
          // would also print as NoSource without a compile error.
          return "NoSource";
        }
      },
      outcome.outcome);
}

std::string lookup_error_text(const CatalogueLookupError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, CatalogueLookupError::Timeout>) {
          return "Timeout";
        } else if constexpr (std::is_same_v<E, CatalogueLookupError::HttpStatus>) {
          return "HttpStatus { status: " + std::to_string(e.status) + " }";
        } else if constexpr (std::is_same_v<E, CatalogueLookupError::Network>) {
          return "Network { message: " + debug_quoted(e.message) + " }";
        } else {
          // The last branch reads a message, so an added alternative without that member fails to
          // compile here.
          return "Malformed { message: " + debug_quoted(e.message) + " }";
        }
      },
      error.reason);
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would compare as negative and
        // be escaped, whereas now UTF-8 sequences pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string debug_text(const CatalogueResolutionPass& pass) {
  const auto resolution = [](const CatalogueResolution& r) {
    return "CatalogueResolution { wanted: " + wanted_text(r.wanted) + ", hits: " + std::to_string(r.hits) +
           ", outcome: " + outcome_text(r.outcome) + " }";
  };
  const auto non_result = [](const CatalogueNonResult& n) {
    return "CatalogueNonResult { wanted: " + wanted_text(n.wanted) + ", reason: " + lookup_error_text(n.reason) + " }";
  };
  // Both lists keep the order of the pass, and an empty one still appears, as "[]".
  return "CatalogueResolutionPass { resolutions: " + list_text(pass.resolutions, resolution) +
         ", non_results: " + list_text(pass.non_results, non_result) + " }";
}

}  // namespace records
