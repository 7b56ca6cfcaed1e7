// The embedded interface: every page, style sheet and script of ui/, each
// stored as one Brotli stream in constant tables made by the build
// (tools/asset_generator.cpp), with the SHA-256 sources of every script for
// the pages' content security policy.
//
// Nothing is decoded at start: each read decodes its file again into a buffer
// of the caller's. The store is immutable and may be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "config/perfect_hash.hpp"

namespace config {

// One source of a content security policy: "'sha256-<base64>'".
struct PolicyHash {
  enum class Kind : std::uint8_t { Script, Style };
  Kind kind;
  std::string_view source;
};

// An asset key ("/index.html") and its compressed stream.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> bytes;
};

// A page key and the hashes that apply to that page alone.
struct PageHashes {
  std::string_view key;
  std::span<const PolicyHash> hashes;
};

using AssetMap = perfect_hash::Map<AssetEntry>;
using PageHashMap = perfect_hash::Map<PageHashes>;

class AssetStore {
 public:
  AssetStore() = default;
  AssetStore(AssetMap assets, std::span<const PolicyHash> script_hashes, PageHashMap pages)
      : assets_(assets), script_hashes_(script_hashes), pages_(pages) {}

  // The shell calls this when it installs the store; there is nothing to do.
  void set_up() const {}

  // The decoded file, or nothing when the key is absent or its stream does
  // not decode (both are the same to callers; no decoder text is kept).
  std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) const;

  // Every (key, compressed stream) pair in table order.
  std::span<const AssetEntry> list_assets() const { return assets_.entries; }

  // The script hash list in order, then the page's own hashes when the key
  // is a page.
  std::vector<PolicyHash> policy_hashes_for(std::string_view page) const;

  std::span<const PolicyHash> script_hashes() const { return script_hashes_; }

 private:
  AssetMap assets_;
  std::span<const PolicyHash> script_hashes_;
  PageHashMap pages_;
};

// Decodes one whole Brotli stream; nothing when it is invalid or truncated.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream);

}  // namespace config
