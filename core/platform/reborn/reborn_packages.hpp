// The pinned release of the Reborn community patch: four ZIP packages, one
// per set of installed expansions, fetched from the code host's raw-file host
// at one pinned revision of the patch's documentation repository.
//
// The sizes, digests, revision and host are facts of the published packages
// that cannot be had offline; they come from the build settings and are
// handed in, so tests use their own. A build that still carries placeholders
// says so through `check_pinned` instead of offering a package it cannot
// verify.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/shared_enums.hpp"
#include "records/result.hpp"

namespace core::platform::reborn {

inline constexpr std::string_view reborn_version = "Reborn 1.12";

// One package's published archive.
struct RebornArchivePin {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

struct RebornPins {
  std::string raw_host;       // the raw-file host: a host name (https) or an http(s)://host[:port] base address
  std::string source_commit;  // 40 lower-case hexadecimal digits
  // By product-set index: "aa", "aa_sh", "aa_bt", "aa_sh_bt".
  std::array<RebornArchivePin, 4> archives;
  // Reborn's builds of "MOHAA.exe", "moh_spearhead.exe", "moh_breakthrough.exe".
  std::array<std::string, 3> program_digests;
};

// The pins from the build settings' plain values (sizes and digests by
// product-set index, program digests in program order).
RebornPins make_reborn_pins(std::string_view raw_host, std::string_view source_commit,
                            std::span<const unsigned long long, 4> archive_sizes,
                            std::span<const std::string_view, 4> archive_sha256,
                            std::span<const std::string_view, 3> program_sha256);

enum class RebornPinsError { Placeholder };

// "this Quillmar build has no pinned Reborn package facts, so it cannot install Reborn"
std::string_view message(RebornPinsError error);

// The package chosen for a product set.
struct RebornPackage {
  std::string filename;  // "mohreborn_" + mod folder + ".zip"
  std::string url;       // {base address}/mohreborn/mohreborn-docs/{commit}/docs/assets/moh-binaries/{filename}
  std::string_view version;
  std::string sha256;
  std::uint64_t size = 0;
  std::uint8_t product_set = 0;
};

// Bit 0 when "spearhead" is among the products, bit 1 when "breakthrough"
// is; order and repetition do not matter.
std::uint8_t reborn_package_index(std::span<const host::TargetGame> products);

// "aa", "aa_sh", "aa_bt", "aa_sh_bt".
std::string_view reborn_mod_folder(std::uint8_t product_set);

// The programs the package of a product set must contain, base game first.
std::span<const std::string_view> reborn_expected_programs(std::uint8_t product_set);

class RebornPackages {
 public:
  explicit RebornPackages(RebornPins pins) : pins_(std::move(pins)) {}

  // Nothing when every pinned fact has its proper form; `Placeholder` when
  // the build was made without them.
  records::Result<void, RebornPinsError> check_pinned() const;

  // The package of a product set (0 to 3; larger indexes are taken modulo 4).
  RebornPackage package(std::uint8_t product_set) const;

  // Reborn's digest of a game program, by file name compared without regard
  // to ASCII case ("mohaa.exe", "moh_spearhead.exe", "moh_breakthrough.exe");
  // none for any other name, and none while the digest is not pinned.
  std::optional<std::string_view> program_digest(std::string_view program) const;

  std::string_view source_commit() const { return pins_.source_commit; }

 private:
  RebornPins pins_;
};

}  // namespace core::platform::reborn
