/*
 * Judges a package file by reading it from end to end and, on request, copies it as it is into a
 * target folder. verify_staged does the reading and records the identity of the file it read
 * beside the list of maps; verify_archive hands back just that list. The public install functions
 * differ in whether they verify first and whether a package already there may be replaced, and
 * they meet in the private install. That step compares the recorded identity with the descriptor
 * it is about to copy from, so a VerifiedArchive may be kept for a while between the two calls.
 */
#include "core/install/archive_gate.hpp"

#include <sys/stat.h>

#include <array>

#include "core/mapindex/zip_reader.hpp"
#include "host/regular_file.hpp"

namespace core::install {
namespace {

namespace fs = std::filesystem;
using Kind = ArchiveError::Kind;

constexpr std::size_t buffer_size = 8192;
// How many leading bytes of a map entry go to parse_bsp_header. They are gathered in the shared
// read buffer, so this must not exceed buffer_size.
constexpr std::size_t header_size = 12;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Builds the errors that concern a file or folder on disk; named builds those that concern an
// entry inside the archive, which carry a name and no path.
ArchiveError at_path(Kind kind, fs::path path, std::error_code io = {}, std::string detail = {}) {
  ArchiveError error;
  error.kind = kind;
  error.path = std::move(path);
  error.io = io;
  error.detail = std::move(detail);
  return error;
}

ArchiveError named(Kind kind, std::string name) {
  ArchiveError error;
  error.kind = kind;
  error.name = std::move(name);
  return error;
}

ArchiveError invalid_zip(const fs::path& path, const mapindex::ZipFailure& failure) {
  return at_path(Kind::InvalidZip, path, failure.io, failure.text);
}

// The extension of a "/"-separated name's last component, lower-cased; a
// component whose only "." is its first character has none.
std::string extension_of(std::string_view normalized) {
  const auto slash = normalized.rfind('/');
  const auto last = slash == std::string_view::npos ? normalized : normalized.substr(slash + 1);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string out;
  // A name ending in "." also yields an empty extension, since substr may start at the very end:
  // "maps/a." gives "", "maps/A.BSP" gives "bsp".
  for (char c : last.substr(dot + 1)) out += ascii_lower(c);
  return out;
}

// Expects "/" separators and an extension already lower-cased by extension_of. The folder must
// lead the name: "Maps/dm/a.bsp" counts as a map, "models/maps/a.bsp" does not.
bool is_map_entry(std::string_view normalized, const std::string& extension) {
  if (normalized.size() < 5 || extension != "bsp") return false;
  std::string head;
  for (char c : normalized.substr(0, 5)) head += ascii_lower(c);
  return head == "maps/";
}

// Reads the rest of an entry, counting its bytes; the reader checks its
// CRC-32 at the end.
records::Result<std::uint64_t, mapindex::ZipFailure> drain(mapindex::ZipEntry& entry,
                                                           std::array<char, buffer_size>& buffer) {
  std::uint64_t total = 0;
  for (;;) {
    auto got = entry.read(buffer.data(), buffer.size());
    if (!got) return records::Err{got.error()};
    // A read of zero bytes is the end of the entry. Stopping sooner would leave the checksum
    // unjudged and the total short.
    if (*got == 0) return total;
    total += *got;
  }
}

ArchiveError install_failure(const fs::path& path, std::error_code io) { return at_path(Kind::Install, path, io); }

// Asks the open descriptor and not the path, so a rename or replacement at the path cannot change
// the answer. Times are folded into nanoseconds: 2 s and 5 ns become 2'000'000'005. The change
// time is kept too, because a program can set the modification time back after writing.
FileIdentity identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

records::Result<fs::path, ArchiveError> install(const VerifiedArchive& verified, const fs::path& target, bool replace,
                                                host::FileOps& ops) {
  const StagedArchive& staged = verified.staged;
  // The name is judged before the disk is touched, so a refused name leaves no new folder behind.
  if (auto name = check_package_file_name(staged.file_name); !name) return records::Err{name.error()};
  std::error_code io;
  fs::create_directories(target, io);
  // is_directory overwrites io. If it fails with a system error that error is reported; if it
  // merely answers no, io is empty and not_a_directory stands in.
  if (io || !fs::is_directory(target, io))
    return records::Err{install_failure(target, io ? io : std::make_error_code(std::errc::not_a_directory))};
  // What killed installs left in the folder goes first.
  host::sweep_temporaries(target, std::span(&host::temporary_file_pattern, 1));
  auto found = destination_path(target, staged.file_name);
  if (!found) return records::Err{found.error()};
  // An existing path found for this name wins over the staged spelling, so the package there is
  // the one refused or replaced, and no second one appears beside it.
  fs::path destination = found->value_or(target / staged.file_name);
  if (!replace) {
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as existing. This early answer
    // spares a useless copy; the move at the end is told again not to replace, for a file that
    // appears in the meantime.
    if (::lstat(destination.c_str(), &st) == 0) return records::Err{at_path(Kind::AlreadyExists, destination)};
  }
  auto source = host::open_regular_file(staged.path);
  if (!source) return records::Err{at_path(Kind::Open, staged.path, source.error())};
  // source keeps ownership and must outlive the copy below, which reads through this bare number.
  const int fd = source->get();
  // The copy reads the very file that was verified: one that changed since
  // is verified again, and must then be the one open here.
  if (identity_of(fd) != verified.identity) {
    // verify_staged opens the path anew, so the read position of fd stays at the start for the
    // copy. It may also meet a different file than fd if the path was replaced in between, hence
    // the second comparison.
    auto again = verify_staged(staged);
    if (!again) return records::Err{again.error()};
    if (again->identity != identity_of(fd))
      return records::Err{
          at_path(Kind::Open, staged.path, std::make_error_code(std::errc::resource_unavailable_try_again))};
  }
  auto kept = host::write_kept_file_from(
      target,
      [fd](char* data, std::size_t size) -> records::Result<std::size_t, std::error_code> {
        const long n = host::read_some(fd, data, size);
        if (n < 0) return records::Err{std::error_code(errno, std::generic_category())};
        return static_cast<std::size_t>(n);
      },
      buffer_size, 0666, ops);
  if (!kept) {
    const auto& e = kept.error();
    // When the temporary file could not be created, the folder is named in the error; later steps
    // name the path they failed on.
    return records::Err{install_failure(e.step == host::AtomicStep::Create ? target : e.path, e.io)};
  }
  auto moved = replace ? host::move_replacing(kept->path, destination, ops)
                       : host::move_without_replacing(kept->path, destination, ops);
  if (!moved) {
    // The temporary file is still there after a failed move. The result of unlink is ignored so
    // that the caller gets the move's own error.
    ops.unlink(kept->path);
    return records::Err{install_failure(destination, moved.error().io)};
  }
  return destination;
}

}  // namespace

records::Result<std::vector<ArchiveMap>, ArchiveError> verify_archive(const StagedArchive& staged) {
  auto verified = verify_staged(staged);
  if (!verified) return records::Err{verified.error()};
  return std::move(verified->maps);
}

records::Result<VerifiedArchive, ArchiveError> verify_staged(const StagedArchive& staged) {
  auto file = host::open_regular_file(staged.path);
  if (!file) return records::Err{at_path(Kind::Open, staged.path, file.error())};
  // Taken before the first byte is read: a write during the reading then leaves a recorded
  // identity that no longer matches at install time, which forces another verification.
  const FileIdentity identity = identity_of(file->get());
  // release gives the descriptor away, so file must not be used after this line.
  auto reader = mapindex::ZipReader::open_mapped(file->release());
  if (!reader) return records::Err{invalid_zip(staged.path, reader.error())};
  if (reader->count() > max_package_entries)
    return records::Err{at_path(Kind::InvalidZip, staged.path, {}, "the archive holds too many entries")};

  std::vector<ArchiveMap> maps;
  std::array<char, buffer_size> buffer{};
  for (std::uint64_t i = 0; i < reader->count(); ++i) {
    auto entry = reader->open_entry(i);
    if (!entry) return records::Err{invalid_zip(staged.path, entry.error())};
    const auto& info = entry->info();
    const std::string& name = info.name;
    if (auto safe = sanitize_entry_path(name); !safe) return records::Err{safe.error()};

    // Both separators are treated alike for the rules below, while errors and the map list keep
    // the entry's own spelling in name.
    std::string normalized = name;
    for (char& c : normalized)
      if (c == '\\') c = '/';
    // An entry whose name ends in either separator has no extension, so neither the executable
    // rule nor the map rule applies to it. Its data is still drained and its length compared.
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    const std::string extension = folder ? std::string() : extension_of(normalized);
    if (extension == "exe" || extension == "dll") return records::Err{named(Kind::ForbiddenExecutable, name)};

    std::uint64_t read = 0;
    if (!folder && is_map_entry(normalized, extension)) {
      // The map index's rule: a map entry whose name cannot be found again
      // by its own key has no key.
      const auto map = mapindex::map_entry_key(normalized);
      if (!map) return records::Err{named(Kind::UnsafeEntryPath, name)};
      const auto& key = map->key;
      std::size_t got = 0;
      // One read may return fewer bytes than asked for, so the header is collected piece by piece.
      // A map of 5 bytes ends the loop with got at 5, and the parser judges that short text.
      while (got < header_size) {
        auto n = entry->read(buffer.data() + got, header_size - got);
        if (!n) {
          ArchiveError error = named(Kind::BspNotLoadable, name);
          // A reader failure without a system error is one of content, so InvalidData fills the
          // gap.
          error.io = n.error().io ? n.error().io : host::make_error_code(host::FileErrc::InvalidData);
          error.bsp = mapindex::BspHeaderError{mapindex::BspHeaderError::Kind::Io, n.error().text, 0};
          return records::Err{std::move(error)};
        }
        if (*n == 0) break;
        got += *n;
      }
      auto header = mapindex::parse_bsp_header(std::string_view(buffer.data(), got));
      if (!header) {
        ArchiveError error = named(Kind::BspNotLoadable, name);
        if (header.error().kind == mapindex::BspHeaderError::Kind::Io)
          error.io = host::make_error_code(host::FileErrc::UnexpectedEof);
        error.bsp = header.error();
        return records::Err{std::move(error)};
      }
      maps.push_back(ArchiveMap{name, key, header->checksum});
      // The header bytes are already consumed and drain will not see them again. For a map of 5000
      // bytes, 12 counted here and 4988 from drain make up the declared size.
      read = got;
    }
    auto rest = drain(*entry, buffer);
    if (!rest) return records::Err{invalid_zip(staged.path, rest.error())};
    if (read + *rest != info.size)
      return records::Err{at_path(Kind::InvalidZip, staged.path, {}, "entry length differs from its declared length")};
  }
  return VerifiedArchive{staged, std::move(maps), identity};
}

records::Result<fs::path, ArchiveError> install_archive(const StagedArchive& staged, const fs::path& target,
                                                        host::FileOps& ops) {
  auto verified = verify_staged(staged);
  if (!verified) return records::Err{verified.error()};
  return install(*verified, target, false, ops);
}

records::Result<fs::path, ArchiveError> install_server_archive(const StagedArchive& staged, const fs::path& target,
                                                               host::FileOps& ops) {
  auto verified = verify_staged(staged);
  if (!verified) return records::Err{verified.error()};
  return install(*verified, target, true, ops);
}

// Does not read the archive here; install does so when the identity no longer matches.
records::Result<fs::path, ArchiveError> install_archive(const VerifiedArchive& verified, const fs::path& target,
                                                        host::FileOps& ops) {
  return install(verified, target, false, ops);
}

records::Result<fs::path, ArchiveError> install_server_archive(const VerifiedArchive& verified, const fs::path& target,
                                                               host::FileOps& ops) {
  return install(verified, target, true, ops);
}

}  // namespace core::install
