// The code host's release records: one published release of the engine's
// project and its downloadable files, as the code host's releases interface
// answers them. Only read, never written by the program (the record tool
// re-writes them compact). Keys are the code host's own; other keys are
// skipped whatever they hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/record.hpp"

namespace records {

struct RawAsset {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;
  std::optional<std::string> digest;  // absent or null: the publisher declares none

  bool operator==(const RawAsset&) const = default;
};

struct RawRelease {
  std::string tag_name;
  bool draft = false;       // absent reads as false; null is refused
  bool prerelease = false;  // likewise
  std::vector<RawAsset> assets;

  bool operator==(const RawRelease&) const = default;
};

// One page of the release list.
using RawReleasePage = std::vector<RawRelease>;

constexpr auto json_shape(json::Of<RawAsset>) {
  using json::field;
  return json::record<RawAsset>("RawAsset", field("name", &RawAsset::name),
                                field("browser_download_url", &RawAsset::browser_download_url),
                                field("size", &RawAsset::size), field("digest", &RawAsset::digest));
}

constexpr auto json_shape(json::Of<RawRelease>) {
  using json::field;
  return json::record<RawRelease>(
      "RawRelease", field("tag_name", &RawRelease::tag_name), field("draft", &RawRelease::draft).defaulted(),
      field("prerelease", &RawRelease::prerelease).defaulted(), field("assets", &RawRelease::assets));
}

}  // namespace records
