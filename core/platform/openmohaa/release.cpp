/*
 * Reads release tags as semantic versions, orders them, and narrows releases down to one
 * `SelectedRelease` with a checked digest and size. A list goes through `select_engine_release`,
 * which filters by channel, keeps the highest version and passes it to `choose_release_asset`; a
 * single latest release goes there directly after JSON parsing, so that function checks the
 * channel again itself. The error texts and their grouping into engine failure kinds are kept here
 * too. The functions hold no state between calls.
 */
#include "core/platform/openmohaa/release.hpp"

#include <charconv>
#include <utility>

#include "host/display_path.hpp"
#include "host/shown_path.hpp"
#include "host/temporary.hpp"
#include "records/json/json.hpp"

namespace core::platform::openmohaa {
namespace {

using Kind = OpenMohaaError::Kind;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
// True for empty text as well, so callers rule out empty parts first.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// A numeric part without leading zeros that fits 64 bits.
std::optional<std::uint64_t> read_number(std::string_view s) {
  // "0" passes, "01" does not.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // `from_chars` reports a value beyond 64 bits, such as 18446744073709551616, as an error, so it
  // is refused and never wraps.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers, none empty; numeric pre-release identifiers
// without leading zeros.
std::optional<std::vector<std::string>> read_identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches empty text, a leading or trailing dot and two dots in a row: "rc." yields "rc" and
    // then an empty part.
    if (part.empty()) return std::nullopt;
    for (char c : part)
      if (!is_identifier_char(c)) return std::nullopt;
    // Only pre-release parts are held to this: "001" is fine as build metadata but not as a
    // pre-release part. `compare_identifiers` depends on it when it compares lengths.
    if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Numeric parts are compared as text without conversion, so they may have any length. "9" sorts
// below "10" because it is shorter; a plain text comparison would reverse them.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a), b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  // A numeric part ranks below one with letters, so "1" comes before "alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Plain byte order, in which upper-case letters come before lower-case ones: "RC" sorts below
  // "beta".
  return a.compare(b) <=> 0;
}

// Gives -1 for a character that is not a hex digit, so the caller must test the sign before
// combining two values.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each helper fills just the field that `message()` reads for its kind: the channel here, the
// selector in `asset_error`.
OpenMohaaError no_eligible(ReleaseChannel channel) {
  OpenMohaaError error = OpenMohaaError::of(Kind::NoEligibleRelease);
  error.channel = channel;
  return error;
}

OpenMohaaError asset_error(Kind kind, ReleaseChannel channel, ReleaseTarget target) {
  OpenMohaaError error = OpenMohaaError::of(kind);
  error.selector = ReleaseSelector{channel, target};
  return error;
}

}  // namespace

// The suffix is matched against the end of the asset name and includes the system as well as the
// processor, so "-windows-arm64.zip" cannot match the Linux arm64 target. Both macOS targets share
// one archive.
std::string_view asset_suffix(ReleaseTarget target) {
  switch (target) {
    case ReleaseTarget::LinuxAmd64: return "-linux-amd64.zip";
    case ReleaseTarget::LinuxArm64: return "-linux-arm64.zip";
    case ReleaseTarget::LinuxArmhf: return "-linux-armhf.zip";
    case ReleaseTarget::LinuxI686: return "-linux-i686.zip";
    case ReleaseTarget::MacosArm64:
    case ReleaseTarget::MacosX64: return "-macos-multiarch-arm64-x86_64.zip";
    case ReleaseTarget::WindowsX64: return "-windows-x64.zip";
    case ReleaseTarget::WindowsX86: return "-windows-x86.zip";
    case ReleaseTarget::WindowsArm64: return "-windows-arm64.zip";
  }
  return "";
}

std::string_view channel_value_name(ReleaseChannel channel) {
  return channel == ReleaseChannel::Stable ? "Stable" : "Preview";
}

std::optional<Version> parse_version(std::string_view text) {
  Version version;
  std::string_view rest = text;
  // The build part is cut off first because it may contain '-'. For "1.2.3-rc.1+b-7" the build is
  // "b-7", the pre-release parts are "rc" and "1", and "1.2.3" is left for the numbers.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    if (!read_identifiers(build, false)) return std::nullopt;
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Cuts at the first dash, since the pre-release itself may contain more of them.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = read_identifiers(rest.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    const auto number = read_number(rest.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return version;
}

std::optional<ReleaseTag> parse_release_tag(std::string_view text) {
  std::string_view rest = text;
  // One lower-case "v" is optional. The tag keeps the original text beside the parsed version, so
  // "v1.2.3" is still available as published.
  if (rest.starts_with('v')) rest.remove_prefix(1);
  auto version = parse_version(rest);
  if (!version) return std::nullopt;
  return ReleaseTag{std::string(text), std::move(*version)};
}

// Build metadata takes no part, so "1.2.0+a" and "1.2.0+b" compare equal.
std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // With equal numbers, the version without a pre-release is the higher one: 1.0.0-rc.1 comes
  // before 1.0.0.
  if (a.pre_release.empty() || b.pre_release.empty())
    return b.pre_release.size() == a.pre_release.size() ? std::strong_ordering::equal
           : a.pre_release.empty()                      ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  // When all shared parts are equal, the longer list wins: "rc" sorts below "rc.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

std::strong_ordering compare_release_tags(const ReleaseTag& a, const ReleaseTag& b) {
  return compare_versions(a.version, b.version);
}

// Writes the high half of each byte first, so 0xAF becomes "af". The result has no "sha256:"
// prefix, and `install_release` passes it on in that bare form.
std::string release_digest_hex(const Sha256Digest& digest) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const std::uint8_t byte : digest) {
    text.push_back(hex[byte >> 4]);
    text.push_back(hex[byte & 0x0F]);
  }
  return text;
}

std::string fmt_sha256_digest(const Sha256Digest& digest) { return "sha256:" + release_digest_hex(digest); }

std::string ReleaseSelector::text() const {
  std::string out = "ReleaseSelector { channel: ";
  out += channel_value_name(channel);
  out += ", target: ";
  out += host::release_target_variant_name(target);
  out += " }";
  return out;
}

// What `first` and `second` mean depends on the kind: a status for `HttpStatus`, size and maximum
// for `AssetTooLarge`, expected and downloaded size for `SizeMismatch`. `cause` is not part of the
// text, so whoever wants the detail must read it separately.
std::string OpenMohaaError::message() const {
  const auto number = [](std::uint64_t n) { return std::to_string(n); };
  switch (kind) {
    case Kind::ClientConfig: return "could not configure GitHub client";
    case Kind::Request: return "GitHub request failed";
    case Kind::HttpStatus: return "GitHub returned HTTP " + number(first);
    case Kind::MalformedResponse: return "malformed GitHub release response";
    case Kind::NoPortableAsset: return "release has no portable asset for " + selector.text();
    case Kind::AmbiguousAsset: return "release has more than one portable asset for " + selector.text();
    case Kind::NoEligibleRelease:
      return "no published release carries a semver tag for the " + std::string(channel_value_name(channel)) +
             " channel";
    case Kind::TagNotSemver: return "release tag " + text + " is not a semver version";
    case Kind::MissingDigest: return "release asset " + text + " has no publisher digest";
    case Kind::UnsupportedDigest: return "unsupported published digest " + text;
    case Kind::InvalidDigest: return "invalid published SHA-256 digest " + text;
    case Kind::AssetTooLarge: return "release asset is " + number(first) + " bytes; maximum is " + number(second);
    case Kind::Cancelled: return "OpenMoHAA download was cancelled";
    case Kind::SizeMismatch:
      return "release size differs: expected " + number(first) + ", downloaded " + number(second);
    case Kind::DigestMismatch:
      return "release digest differs: expected " + fmt_sha256_digest(expected) + ", downloaded " +
             fmt_sha256_digest(actual);
    case Kind::NotZip: return "release is not a readable ZIP archive";
    case Kind::UnsafeEntry: return "unsafe release archive entry " + text;
    case Kind::DuplicateEntry: return "duplicate release archive entry " + text;
    case Kind::EmptyArchive: return "release archive contains no files";
    case Kind::EntrySizeDiffers: return "release archive entry " + text + " is not the size the archive declares";
    case Kind::NoParentDirectory: return "destination has no parent directory: " + host::shown_path(path);
    case Kind::TargetIsDirectory: return "release target is an existing directory: " + host::shown_path(path);
    case Kind::TransactionIncomplete: return "release transaction was internally incomplete";
    case Kind::Filesystem: return host::failure_at("filesystem operation failed", path, io);
  }
  return {};
}

// Groups the detailed kinds into the coarser ones of the records. A new `Kind` needs a case here
// and in `message()`; without one it ends as `Internal` with an empty text.
records::EngineFailureKind OpenMohaaError::failure_kind() const {
  using F = records::EngineFailureKind;
  switch (kind) {
    case Kind::ClientConfig:
    case Kind::Request:
    case Kind::HttpStatus: return F::Unreachable;
    case Kind::NoPortableAsset: return F::NoAssetForHost;
    case Kind::MalformedResponse:
    case Kind::AmbiguousAsset:
    case Kind::NoEligibleRelease:
    case Kind::TagNotSemver:
    case Kind::MissingDigest:
    case Kind::UnsupportedDigest:
    case Kind::InvalidDigest:
    case Kind::AssetTooLarge: return F::ReleaseMetadata;
    case Kind::Cancelled: return F::Cancelled;
    case Kind::SizeMismatch:
    case Kind::DigestMismatch: return F::CorruptDownload;
    case Kind::NotZip:
    case Kind::UnsafeEntry:
    case Kind::DuplicateEntry:
    case Kind::EmptyArchive:
    case Kind::EntrySizeDiffers: return F::ArchiveRejected;
    case Kind::NoParentDirectory:
    case Kind::TargetIsDirectory:
    case Kind::TransactionIncomplete:
    case Kind::Filesystem: return F::Filesystem;
  }
  return F::Internal;
}

std::string fmt_openmohaa_error(const OpenMohaaError& error) { return error.message(); }

records::Result<ReleaseTarget, host::UnsupportedHost> host_target(const host::HostProfile& profile) {
  return profile.release_target;
}

std::string fmt_unsupported_host(const host::UnsupportedHost& host) { return host.message(); }

// Two failures are kept apart: another prefix, such as "sha512:", is `UnsupportedDigest`, while
// the right prefix with a wrong length or a character that is not hex is `InvalidDigest`. The
// prefix must be lower case, but the digits may be in either case.
records::Result<Sha256Digest, OpenMohaaError> parse_published_digest(std::string_view text) {
  constexpr std::string_view prefix = "sha256:";
  if (!text.starts_with(prefix))
    return records::Err{OpenMohaaError::with_text(Kind::UnsupportedDigest, std::string(text))};
  // The text must be exactly 71 characters, which also keeps the indexing below in range: the last
  // byte reads positions 69 and 70.
  if (text.size() != prefix.size() + 64)
    return records::Err{OpenMohaaError::with_text(Kind::InvalidDigest, std::string(text))};
  Sha256Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = hex_value(text[prefix.size() + 2 * i]);
    const int low = hex_value(text[prefix.size() + 2 * i + 1]);
    if (high < 0 || low < 0) return records::Err{OpenMohaaError::with_text(Kind::InvalidDigest, std::string(text))};
    // The first digit is the high half: "af" gives 10 << 4 | 15, which is 175.
    digest[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

// Drafts and tags that are not semantic versions are passed over without an error, so one odd tag
// does not spoil the list. The preview channel also admits ordinary releases, and the highest
// version wins whichever sort it is.
std::optional<ReleaseTag> release_candidate(const RawRelease& release, ReleaseChannel channel) {
  if (release.draft) return std::nullopt;
  auto tag = parse_release_tag(release.tag_name);
  if (!tag) return std::nullopt;
  if (channel == ReleaseChannel::Stable && (!tag->version.pre_release.empty() || release.prerelease))
    return std::nullopt;
  return tag;
}

records::Result<SelectedRelease, OpenMohaaError> choose_release_asset(const RawRelease& release, ReleaseChannel channel,
                                                                      ReleaseTarget target) {
  // An unreadable tag is an error here, unlike in `release_candidate`, because the caller has
  // already settled on this one release.
  auto tag = parse_release_tag(release.tag_name);
  if (!tag) return records::Err{OpenMohaaError::with_text(Kind::TagNotSemver, release.tag_name)};
  if (release.draft) return records::Err{no_eligible(channel)};
  // The result is marked as a pre-release when either the host's flag or the tag says so. On the
  // stable channel either sign alone is enough to refuse the release.
  bool prerelease = release.prerelease;
  if (!tag->version.pre_release.empty()) {
    if (channel == ReleaseChannel::Stable) return records::Err{no_eligible(channel)};
    prerelease = true;
  } else if (channel == ReleaseChannel::Stable && release.prerelease) {
    return records::Err{no_eligible(channel)};
  }

  const std::string_view suffix = asset_suffix(target);
  const RawAsset* chosen = nullptr;
  // Goes on after the first match to find a second one; two matching assets are an error, not a
  // pick by order.
  for (const RawAsset& asset : release.assets) {
    if (!asset.name.ends_with(suffix)) continue;
    if (chosen != nullptr) return records::Err{asset_error(Kind::AmbiguousAsset, channel, target)};
    chosen = &asset;
  }
  if (chosen == nullptr) return records::Err{asset_error(Kind::NoPortableAsset, channel, target)};
  // An asset without a published digest is refused, since `install_release` needs one to compare
  // the download with.
  if (!chosen->digest) return records::Err{OpenMohaaError::with_text(Kind::MissingDigest, chosen->name)};
  auto digest = parse_published_digest(*chosen->digest);
  if (!digest) return records::Err{digest.error()};
  // A size equal to the maximum is still accepted. `message()` prints `first` as the asset's size
  // and `second` as the limit.
  if (chosen->size > max_asset_bytes) {
    OpenMohaaError error = OpenMohaaError::of(Kind::AssetTooLarge);
    error.first = chosen->size;
    error.second = max_asset_bytes;
    return records::Err{std::move(error)};
  }
  return SelectedRelease{release.tag_name, std::move(*tag), chosen->name, chosen->browser_download_url,
                         chosen->size,     *digest,         channel,      prerelease};
}

records::Result<SelectedRelease, OpenMohaaError> select_latest_release(std::string_view response,
                                                                       ReleaseChannel channel, ReleaseTarget target) {
  // Replaces invalid UTF-8 before parsing, as `read_release_page` does for the list.
  auto release = records::json::read_text<RawRelease>(host::replace_invalid_utf8(response));
  if (!release) {
    OpenMohaaError error = OpenMohaaError::of(Kind::MalformedResponse);
    error.cause = release.error();
    return records::Err{std::move(error)};
  }
  return choose_release_asset(*release, channel, target);
}

records::Result<SelectedRelease, OpenMohaaError> select_engine_release(std::span<const RawRelease> releases,
                                                                       ReleaseChannel channel, ReleaseTarget target) {
  const RawRelease* best = nullptr;
  std::optional<ReleaseTag> best_tag;
  for (const RawRelease& release : releases) {
    auto tag = release_candidate(release, channel);
    if (!tag) continue;
    // The version decides, not the position in the list. Because of `<=`, the later of two equal
    // versions wins, for example "1.2.0+b" listed after "1.2.0+a".
    if (!best_tag || compare_release_tags(*best_tag, *tag) <= 0) {
      best = &release;
      best_tag = std::move(tag);
    }
  }
  if (best == nullptr) return records::Err{no_eligible(channel)};
  // Only the highest version is tried: when it has no asset for the target, the result is that
  // error and not an older release.
  return choose_release_asset(*best, channel, target);
}

}  // namespace core::platform::openmohaa
