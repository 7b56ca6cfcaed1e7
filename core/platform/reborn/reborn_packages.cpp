/*
 * Maps the installed expansions to a two-bit index, then uses it to choose the mod folder, the
 * expected programs and the pinned archive whose address, size and digest make up a package. The
 * constant tables and the pin arrays are matched by position, so their orders must change
 * together. check_pinned has to succeed before a package is used, because package fills its fields
 * without testing the pins.
 */
#include "core/platform/reborn/reborn_packages.hpp"

#include <algorithm>
#include <utility>

#include "host/folder_names.hpp"
#include "host/http/base_address.hpp"

namespace core::platform::reborn {

std::string_view message(RebornPinsError error) {
  switch (error) {
    case RebornPinsError::Placeholder:
      return "this Quillmar build has no pinned Reborn package facts, so it cannot install Reborn";
  }
  return "this Quillmar build has no pinned Reborn package facts, so it cannot install Reborn";
}

RebornPins make_reborn_pins(std::string_view raw_host, std::string_view source_commit,
                            std::span<const unsigned long long, 4> archive_sizes,
                            std::span<const std::string_view, 4> archive_sha256,
                            std::span<const std::string_view, 3> program_sha256) {
  RebornPins pins;
  pins.raw_host = raw_host;
  pins.source_commit = source_commit;
  for (std::size_t i = 0; i < pins.archives.size(); ++i)
    pins.archives[i] = {archive_sizes[i], std::string(archive_sha256[i])};
  for (std::size_t i = 0; i < pins.program_digests.size(); ++i) pins.program_digests[i] = program_sha256[i];
  return pins;
}

std::uint8_t reborn_package_index(std::span<const host::TargetGame> products) {
  const auto has = [&](host::TargetGame game) {
    return std::find(products.begin(), products.end(), game) != products.end();
  };
  // Each expansion owns one bit, so both together give 3; an empty list or the base game alone
  // gives 0.
  std::uint8_t index = 0;
  if (has(host::TargetGame::Spearhead)) index |= 1;
  if (has(host::TargetGame::Breakthrough)) index |= 2;
  return index;
}

namespace {

// Position equals the product-set index: 3 is 1 | 2, so the folder for both expansions has to stay
// last.
constexpr std::array<std::string_view, 4> mod_folders{"aa", "aa_sh", "aa_bt", "aa_sh_bt"};

// Same order as RebornPins::program_digests, which program_digest reads by position. The base game
// stays first because set 0 takes the first element alone.
constexpr std::array<std::string_view, 3> programs{"MOHAA.exe", "moh_spearhead.exe", "moh_breakthrough.exe"};
constexpr std::array<std::string_view, 2> programs_aa_sh{"MOHAA.exe", "moh_spearhead.exe"};
constexpr std::array<std::string_view, 2> programs_aa_bt{"MOHAA.exe", "moh_breakthrough.exe"};

bool lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The raw-file host's base address: a host name (https) or an
// http(s)://host[:port] base address, as every `hosts.*` setting; empty when
// the setting has neither form.
std::string base_of(std::string_view raw_host) {
  auto base = host::http::base_address(raw_host);
  return base ? std::move(*base) : std::string();
}

}  // namespace

// The mask keeps the lookup inside the four entries: 5 (binary 101) reads entry 1, "aa_sh".
std::string_view reborn_mod_folder(std::uint8_t product_set) { return mod_folders[product_set & 3]; }

std::span<const std::string_view> reborn_expected_programs(std::uint8_t product_set) {
  switch (product_set & 3) {
    case 0: return std::span<const std::string_view>(programs).first(1);
    case 1: return programs_aa_sh;
    case 2: return programs_aa_bt;
    default: return programs;
  }
}

records::Result<void, RebornPinsError> RebornPackages::check_pinned() const {
  // An address that base_of cannot read comes back empty and counts as not pinned. One malformed
  // size or digest refuses all four sets, even when the wanted one is well formed.
  bool pinned = !base_of(pins_.raw_host).empty() && lower_hex(pins_.source_commit, 40);
  for (const auto& archive : pins_.archives) pinned = pinned && archive.size > 0 && lower_hex(archive.sha256, 64);
  for (const auto& digest : pins_.program_digests) pinned = pinned && lower_hex(digest, 64);
  if (!pinned) return records::Err{RebornPinsError::Placeholder};
  return {};
}

RebornPackage RebornPackages::package(std::uint8_t product_set) const {
  const std::uint8_t index = product_set & 3;
  const auto& archive = pins_.archives[index];
  RebornPackage package;
  package.filename = "mohreborn_" + std::string(mod_folders[index]) + ".zip";
  package.url = base_of(pins_.raw_host) + "/mohreborn/mohreborn-docs/" + pins_.source_commit +
                "/docs/assets/moh-binaries/" + package.filename;
  package.version = reborn_version;
  package.sha256 = archive.sha256;
  package.size = archive.size;
  package.product_set = index;
  return package;
}

std::optional<std::string_view> RebornPackages::program_digest(std::string_view program) const {
  const std::string name = host::ascii_lower(program);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (name != host::ascii_lower(programs[i])) continue;
    const auto& digest = pins_.program_digests[i];
    // A digest of the wrong form gives none, so a placeholder is not handed out for comparison.
    // The view returned points into pins_, so it must not outlive this object.
    if (!lower_hex(digest, 64)) return std::nullopt;
    return std::string_view(digest);
  }
  return std::nullopt;
}

}  // namespace core::platform::reborn
