// The open-source engine's published releases: which release and which
// archive of it this machine takes for a release channel, and what is known
// about the archive before it is downloaded (tag, file name, size and the
// publisher's SHA-256). The code host's answers come from outside: the
// readers bound every answer, and the choice refuses what it cannot verify.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/profile.hpp"
#include "records/code_host_release.hpp"
#include "records/enums.hpp"
#include "records/rejection.hpp"
#include "records/result.hpp"

namespace core::platform::openmohaa {

using host::ReleaseTarget;
using records::RawAsset;
using records::RawRelease;
using records::ReleaseChannel;

// The largest archive offered or downloaded: 128 MiB.
inline constexpr std::uint64_t max_asset_bytes = 134'217'728;

// "-linux-amd64.zip", ... by target.
std::string_view asset_suffix(ReleaseTarget target);
// "Stable" or "Preview", as texts name a channel.
std::string_view channel_value_name(ReleaseChannel channel);

// A Semantic Versioning 2.0.0 version.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // identifiers; empty: none
  std::string build;                     // not compared

  bool operator==(const Version&) const = default;
};

// A tag that names a version: the text as published and its version (read
// after one leading lower-case "v").
struct ReleaseTag {
  std::string text;
  Version version;

  bool operator==(const ReleaseTag&) const = default;
};

std::optional<Version> parse_version(std::string_view text);
std::optional<ReleaseTag> parse_release_tag(std::string_view text);
// By precedence; build metadata aside.
std::strong_ordering compare_versions(const Version& a, const Version& b);
std::strong_ordering compare_release_tags(const ReleaseTag& a, const ReleaseTag& b);

using Sha256Digest = std::array<std::uint8_t, 32>;

// "sha256:" and 64 lower-case hex digits.
std::string fmt_sha256_digest(const Sha256Digest& digest);
// 64 lower-case hex digits.
std::string release_digest_hex(const Sha256Digest& digest);

// What a lookup chose: the release, its archive for this machine and the
// channel asked for.
struct SelectedRelease {
  std::string tag_name;
  ReleaseTag tag;
  std::string asset_name;
  std::string download_url;
  std::uint64_t size = 0;
  Sha256Digest digest{};
  ReleaseChannel channel;
  bool prerelease = false;

  bool operator==(const SelectedRelease&) const = default;
};

struct ReleaseSelector {
  ReleaseChannel channel;
  ReleaseTarget target = ReleaseTarget::LinuxAmd64;

  // "ReleaseSelector { channel: Stable, target: LinuxAmd64 }"
  std::string text() const;
  bool operator==(const ReleaseSelector&) const = default;
};

// The failures of the lookup and of the install, in their fixed order. The
// message is the kind's text with what it carries; causes (transport, JSON
// and I/O errors) travel beside it and never reach the text.
struct OpenMohaaError {
  enum class Kind : std::uint8_t {
    ClientConfig,
    Request,
    HttpStatus,
    MalformedResponse,
    NoPortableAsset,
    AmbiguousAsset,
    NoEligibleRelease,
    TagNotSemver,
    MissingDigest,
    UnsupportedDigest,
    InvalidDigest,
    AssetTooLarge,
    Cancelled,
    SizeMismatch,
    DigestMismatch,
    NotZip,
    UnsafeEntry,
    DuplicateEntry,
    EmptyArchive,
    EntrySizeDiffers,
    NoParentDirectory,
    TargetIsDirectory,
    TransactionIncomplete,
    Filesystem,
  };
  Kind kind = Kind::Request;
  std::uint64_t first = 0;   // HttpStatus: the status; AssetTooLarge, SizeMismatch: the size / expected
  std::uint64_t second = 0;  // AssetTooLarge: the maximum; SizeMismatch: downloaded
  std::string text;          // a tag, asset name, digest text or entry name
  std::filesystem::path path;
  ReleaseSelector selector;
  ReleaseChannel channel;
  Sha256Digest expected{}, actual{};
  std::string cause;   // the transport's or the reader's words
  std::error_code io;  // Filesystem

  std::string message() const;
  records::EngineFailureKind failure_kind() const;

  static OpenMohaaError of(Kind kind) {
    OpenMohaaError error;
    error.kind = kind;
    return error;
  }
  static OpenMohaaError with_text(Kind kind, std::string text) {
    OpenMohaaError error = of(kind);
    error.text = std::move(text);
    return error;
  }
  static OpenMohaaError at_path(Kind kind, std::filesystem::path path, std::error_code io = {}) {
    OpenMohaaError error = of(kind);
    error.path = std::move(path);
    error.io = io;
    return error;
  }
};

std::string fmt_openmohaa_error(const OpenMohaaError& error);

// The host's target, from its profile.
records::Result<ReleaseTarget, host::UnsupportedHost> host_target(const host::HostProfile& profile);
std::string fmt_unsupported_host(const host::UnsupportedHost& host);

// "sha256:" and 64 hex digits of either case.
records::Result<Sha256Digest, OpenMohaaError> parse_published_digest(std::string_view text);

// The release with its tag when it may compete for the channel.
std::optional<ReleaseTag> release_candidate(const RawRelease& release, ReleaseChannel channel);
// One release's selection, or the first rule it breaks.
records::Result<SelectedRelease, OpenMohaaError> choose_release_asset(const RawRelease& release, ReleaseChannel channel,
                                                                      ReleaseTarget target);
// The latest release (one JSON object) of the stable channel.
records::Result<SelectedRelease, OpenMohaaError> select_latest_release(std::string_view response,
                                                                       ReleaseChannel channel, ReleaseTarget target);
// The highest-version candidate of the list, later ones winning ties.
records::Result<SelectedRelease, OpenMohaaError> select_engine_release(std::span<const RawRelease> releases,
                                                                       ReleaseChannel channel, ReleaseTarget target);

}  // namespace core::platform::openmohaa
