/*
 * Checks a downloaded package against its pins and unpacks it in memory through libzip.
 * install_reborn_archive verifies first and stops at that error, so its ZIP reading starts only on
 * bytes that matched. Reading walks the entries in archive order, filters each name before
 * inflating it, gathers the programs in a map keyed by lower-case name and compares that map with
 * the expected set last. The first problem ends the read with a RebornError and drops what was
 * already unpacked. message and failure_kind then turn that error into text and a failure class.
 */
#include "core/platform/reborn/reborn_archive.hpp"

#include <zip.h>

#include <array>
#include <map>
#include <memory>
#include <set>

#include "core/platform/package/package.hpp"
#include "host/folder_names.hpp"
#include "host/temporary.hpp"

namespace core::platform::reborn {
namespace {

using Kind = RebornError::Kind;

// File type bits of a Unix mode as they sit in the upper half of an entry's external attributes. A
// link with mode 0120777 is 0xA1FF, and masking with 0xF000 leaves 0xA000; a regular file, 0100644
// or 0x81A4, leaves 0x8000.
constexpr unsigned unix_link_type = 0xA000;
constexpr unsigned unix_type_mask = 0xF000;
constexpr std::size_t read_chunk = 65536;

RebornError of(Kind kind) { return RebornError{.kind = kind}; }
RebornError named(Kind kind, std::string name) {
  RebornError error{.kind = kind};
  error.name = std::move(name);
  return error;
}
RebornError with_source(Kind kind, std::error_code source) {
  RebornError error{.kind = kind};
  error.source = source;
  return error;
}

// Only a checksum mismatch keeps a code of its own; other libzip codes become io_error, so callers
// can tell damaged data from the rest but no more.
std::error_code zip_code(int code) {
  return code == ZIP_ER_CRC ? std::make_error_code(std::errc::illegal_byte_sequence)
                            : std::make_error_code(std::errc::io_error);
}

// Discarding closes the archive without writing changes and also releases the source it was opened
// from.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The code point of the UTF-8 sequence at `at` and its length; none (length
// one) for a byte that does not start a valid sequence.
std::pair<std::uint32_t, std::size_t> next_code_point(std::string_view text, std::size_t at) {
  // The cast keeps bytes from 0x80 up positive where char is signed; the comparisons and shifts
  // below depend on it.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t point = 0;
  // Smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes to 0,
  // below 0x80, and is refused.
  std::uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // Must come before the loop, which would otherwise read past the end when the text stops inside
  // a sequence.
  if (at + length > text.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    // Each continuation byte adds six bits: C3 A9 starts as 3, and (3 << 6) | 0x29 gives 0xE9.
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, values above the Unicode range and surrogates count as invalid. Length one
  // makes the caller resume at the very next byte, so a valid character after a bad lead byte is
  // still seen.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0xFFFD, 1};
  return {point, length};
}

std::string hex_escape(std::uint32_t point) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[point & 0xF]);
    point >>= 4;
  } while (point != 0);
  return "\\u{" + hex + "}";
}

}  // namespace

std::string quote_name(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto [point, length] = next_code_point(text, at);
    // A genuine U+FFFD in the text is three bytes long, so only the failure result pairs that code
    // point with length one.
    const bool valid = !(point == 0xFFFD && length == 1 && static_cast<unsigned char>(text[at]) >= 0x80);
    switch (point) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (!valid) {
          out += hex_escape(static_cast<unsigned char>(text[at]));
        } else if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) {
          out += hex_escape(point);
        } else {
          out.append(text.substr(at, length));
        }
    }
    // The length is at least one, so the loop always advances.
    at += length;
  }
  out += '"';
  return out;
}

// Each kind has its own case and there is no default, which lets a compiler warn when a new kind
// lacks a text. The return after the switch serves only values outside the enum.
std::string message(const RebornError& error) {
  switch (error.kind) {
    case Kind::Client: return "could not configure the Reborn download client";
    case Kind::Download: return "Reborn download failed";
    case Kind::Staging: return host::failure_at("could not write the Reborn download", error.path, error.source);
    case Kind::HttpStatus: return "Reborn download returned HTTP " + std::to_string(error.number);
    case Kind::Cancelled: return "Reborn download was cancelled";
    case Kind::TooLarge: return "Reborn archive is too large: " + std::to_string(error.number) + " bytes";
    case Kind::SizeDiffers:
      return "Reborn archive size differs: expected " + std::to_string(error.number) + ", downloaded " +
             std::to_string(error.downloaded);
    case Kind::DigestDiffers:
      return "Reborn archive digest differs: expected " + error.expected_digest + ", downloaded " +
             error.downloaded_digest;
    case Kind::NotZip: return "Reborn package is not a readable ZIP archive";
    case Kind::EntryRead: return "could not read a Reborn archive entry";
    case Kind::UnsafeEntry: return "unsafe Reborn archive entry " + quote_name(error.name);
    case Kind::UnexpectedEntry: return "unexpected Reborn archive entry " + quote_name(error.name);
    case Kind::DuplicateEntry: return "duplicate Reborn archive entry " + quote_name(error.name);
    case Kind::MissingExecutable: return "Reborn archive is missing expected executable " + quote_name(error.name);
  }
  return "Reborn package is not a readable ZIP archive";
}

records::EngineFailureKind failure_kind(const RebornError& error) {
  using F = records::EngineFailureKind;
  switch (error.kind) {
    case Kind::Client:
    case Kind::Download:
    case Kind::HttpStatus: return F::Unreachable;
    case Kind::Cancelled: return F::Cancelled;
    case Kind::Staging: return F::Filesystem;
    // These three blame the received bytes, while the group below blames what the archive holds.
    case Kind::TooLarge:
    case Kind::SizeDiffers:
    case Kind::DigestDiffers: return F::CorruptDownload;
    case Kind::NotZip:
    case Kind::EntryRead:
    case Kind::UnsafeEntry:
    case Kind::UnexpectedEntry:
    case Kind::DuplicateEntry:
    case Kind::MissingExecutable: return F::ArchiveRejected;
  }
  return F::Internal;
}

records::Result<void, RebornError> verify_reborn_archive(const RebornPackage& package,
                                                         std::span<const std::uint8_t> bytes) {
  auto checked = package::verify_package_bytes(bytes, package.size, package.sha256);
  if (checked) return {};
  const auto& failure = checked.error();
  RebornError error;
  if (failure.kind == package::PackageCheckError::Kind::SizeMismatch) {
    error.kind = Kind::SizeDiffers;
    error.number = failure.expected_size;
    error.downloaded = failure.actual_size;
  } else {
    // Any failure other than a size mismatch is taken as a digest mismatch; a new check kind would
    // need its own branch here.
    error.kind = Kind::DigestDiffers;
    error.expected_digest = failure.expected_digest;
    error.downloaded_digest = failure.actual_digest;
  }
  return records::Err{std::move(error)};
}

records::Result<std::vector<OverlayFile>, RebornError> read_reborn_archive(std::uint8_t product_set,
                                                                           std::span<const std::uint8_t> bytes) {
  zip_error_t zip_failure;
  zip_error_init(&zip_failure);
  // The zero tells libzip not to free the buffer. It reads straight from the caller's bytes, which
  // must stay alive until the archive is closed at the end of this function.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zip_failure);
  zip_t* opened = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &zip_failure);
  // Taken before zip_error_fini, which releases the error's contents.
  const int open_code = zip_error_code_zip(&zip_failure);
  zip_error_fini(&zip_failure);
  if (opened == nullptr) {
    // Opening takes over the source only on success, so after a failed open it must be freed here.
    if (source != nullptr) zip_source_free(source);
    return records::Err{with_source(Kind::NotZip, zip_code(open_code))};
  }
  const std::unique_ptr<zip_t, ZipCloser> archive(opened);

  std::set<std::string> expected;
  for (const auto program : reborn_expected_programs(product_set)) expected.insert(host::ascii_lower(program));
  const std::string prefix = "mohreborn_" + std::string(reborn_mod_folder(product_set)) + "/";
  std::map<std::string, OverlayFile> found;

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // Has to precede the loop, whose cast would turn a negative count into a huge one.
  if (count < 0) return records::Err{of(Kind::NotZip)};
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return records::Err{of(Kind::NotZip)};
    // Tested before opening so that the answer is not_supported; a refusal by libzip itself would
    // come back as io_error. It also bars methods that a given libzip build could inflate.
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
      return records::Err{with_source(Kind::NotZip, std::make_error_code(std::errc::not_supported))};
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
      return records::Err{with_source(Kind::NotZip, std::make_error_code(std::errc::not_supported))};
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), index, 0));
    if (!file)
      return records::Err{with_source(Kind::NotZip, zip_code(zip_error_code_zip(zip_get_error(archive.get()))))};

    const std::string raw = stat.name;
    // Folder entries are skipped before the name checks, so one outside the package folder does
    // not fail the read; nothing is made from it.
    if (raw.ends_with('/') || raw.ends_with('\\')) continue;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) != 0)
      return records::Err{of(Kind::NotZip)};
    if (((attributes >> 16) & unix_type_mask) == unix_link_type) return records::Err{named(Kind::UnsafeEntry, raw)};
    // The tests below run on the normalized path, but their errors carry the raw name so that the
    // user sees what the archive holds.
    const auto normalized = package::normalize_entry_path(raw);
    if (!normalized) return records::Err{named(Kind::UnsafeEntry, raw)};
    if (!normalized->starts_with(prefix)) return records::Err{named(Kind::UnexpectedEntry, raw)};
    std::string rest = normalized->substr(prefix.size());
    // With the prefix gone, a remaining slash means a subfolder: "sub/a.exe" is refused even if
    // "a.exe" is expected.
    if (rest.find('/') != std::string::npos) return records::Err{named(Kind::UnexpectedEntry, raw)};
    std::string key = host::ascii_lower(rest);
    // Settled before any content is read, so an unexpected entry costs no inflating.
    if (!expected.contains(key)) return records::Err{named(Kind::UnexpectedEntry, raw)};

    std::vector<std::uint8_t> contents;
    std::array<std::uint8_t, read_chunk> buffer{};
    for (;;) {
      const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
      // libzip reports a CRC mismatch through a failed read at the end of the data, which is why
      // the loop must run until zero.
      if (got < 0)
        return records::Err{with_source(Kind::EntryRead, zip_code(zip_error_code_zip(zip_file_get_error(file.get()))))};
      if (got == 0) break;
      // Counts the bytes really inflated, not the size the entry declares, and tests before
      // storing. Exactly 64 MiB, or 1024 full chunks, passes; one byte more fails.
      if (contents.size() + static_cast<std::size_t>(got) > max_reborn_program_bytes)
        return records::Err{with_source(Kind::EntryRead, std::make_error_code(std::errc::file_too_large))};
      contents.insert(contents.end(), buffer.begin(), buffer.begin() + got);
    }
    // Keys are lower case, so "A.exe" and "a.exe" collide.
    if (found.contains(key)) return records::Err{named(Kind::DuplicateEntry, rest)};
    OverlayFile overlay;
    // The digest must be computed before the contents are moved away on the next line.
    overlay.sha256 = package::sha256_hex(contents);
    overlay.contents = std::move(contents);
    overlay.name = std::move(rest);
    found.emplace(std::move(key), std::move(overlay));
  }
  // Unexpected and repeated names were refused above, so once nothing is missing the map holds
  // exactly the expected set. The error names the first missing program in byte order.
  for (const auto& program : expected)
    if (!found.contains(program)) return records::Err{named(Kind::MissingExecutable, program)};
  std::vector<OverlayFile> files;
  files.reserve(found.size());
  for (auto& [key, file] : found) files.push_back(std::move(file));
  return files;
}

records::Result<std::vector<OverlayFile>, RebornError> install_reborn_archive(const RebornPackage& package,
                                                                              std::span<const std::uint8_t> bytes) {
  if (auto verified = verify_reborn_archive(package, bytes); !verified) return records::Err{verified.error()};
  return read_reborn_archive(package.product_set, bytes);
}

}  // namespace core::platform::reborn
