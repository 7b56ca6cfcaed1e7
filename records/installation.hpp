// An identified game folder, as the setup screens receive it: its canonical
// root, the games whose data it holds, the games that can be played from
// it, the known game programs found in it, and how it was recognised.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/enums.hpp"
#include "records/json/record.hpp"

namespace records {

// The game whose data folder a game folder holds; the games' names and order.
using Product = TargetGame;

enum class IdentificationMethod : std::uint8_t {
  KnownBinaryHashes,              // at least one program is a known build
  RecognizedBinaryUnknownHashes,  // programs found, none known
  DataDirectoriesOnly,            // no program found
};

struct IdentifiedBinary {
  std::filesystem::path path;  // the root joined with the program's name as the table spells it
  std::string sha256;          // 64 lower-case hexadecimal digits
  std::optional<std::string> known_version;

  bool operator==(const IdentifiedBinary&) const = default;
};

struct Identification {
  IdentificationMethod method = IdentificationMethod::DataDirectoriesOnly;
  bool operator==(const Identification&) const = default;
};

struct Installation {
  std::filesystem::path root;
  std::vector<Product> products;  // never empty
  std::vector<Product> playable;  // empty, or equal to products
  std::vector<IdentifiedBinary> binaries;
  Identification identification;

  bool operator==(const Installation&) const = default;
};

constexpr auto json_shape(json::Of<IdentificationMethod>) {
  return json::unit_enum<IdentificationMethod>(
      "IdentificationMethod", json::name("known_binary_hashes", IdentificationMethod::KnownBinaryHashes),
      json::name("recognized_binary_unknown_hashes", IdentificationMethod::RecognizedBinaryUnknownHashes),
      json::name("data_directories_only", IdentificationMethod::DataDirectoriesOnly));
}

constexpr auto json_shape(json::Of<IdentifiedBinary>) {
  using json::field;
  return json::record<IdentifiedBinary>("IdentifiedBinary", field("path", &IdentifiedBinary::path),
                                        field("sha256", &IdentifiedBinary::sha256),
                                        field("known_version", &IdentifiedBinary::known_version));
}

constexpr auto json_shape(json::Of<Identification>) {
  return json::record<Identification>("Identification", json::field("method", &Identification::method));
}

constexpr auto json_shape(json::Of<Installation>) {
  using json::field;
  return json::record<Installation>(
      "Installation", field("root", &Installation::root), field("products", &Installation::products),
      field("playable", &Installation::playable), field("binaries", &Installation::binaries),
      field("identification", &Installation::identification));
}

}  // namespace records
