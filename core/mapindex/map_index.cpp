/*
 * Builds an index of the maps in a content folder from the first 12 bytes of each copy, whether it
 * lies in a zip package, a package folder or the folder's own "maps". build_map_index sorts the
 * packages, hands each to the archive or folder indexer and takes the loose maps last; copies
 * whose header parses reach their key's record through add_provider. A map with an unreadable
 * header is filed as unreadable and a failing package as skipped, so the build goes on, while
 * failing to list the folder or walk its loose maps is returned. Providers pile up in the order
 * added until finish_map_index reverses them.
 */
#include "core/mapindex/map_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "core/mapindex/zip_reader.hpp"
#include "host/display_path.hpp"
#include "host/shown_path.hpp"

namespace core::mapindex {

namespace fs = std::filesystem;

namespace {

// Four bytes of ident, then two little-endian 32-bit words: the version at offset 4 and the
// checksum at offset 8.
constexpr std::size_t header_size = 12;
// Both bounds are accepted: 17 and 21 pass, 16 and 22 are refused.
constexpr std::uint32_t lowest_version = 17;
constexpr std::uint32_t highest_version = 21;
// Caps on what one folder, walk or archive may hold; far above any real game
// folder, they only bound a damaged or hostile one.
constexpr std::size_t max_folder_entries = 1'000'000;
constexpr std::size_t max_walk_entries = 1'000'000;
constexpr std::uint64_t max_archive_entries = 1'000'000;

// Changes ASCII letters only, so the result does not hang on the locale and the bytes of longer
// UTF-8 sequences stay whole.
std::string lowered(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string display(const fs::path& path) { return host::display_path(path); }

// The caller must see to it that four bytes exist from `at`. Each goes through unsigned char
// first, since a signed char of 0x80 or more would spread its sign over the higher bytes. The
// bytes 13 00 00 00 (hex) give 19.
std::uint32_t little_u32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

MapIndexError error_of(MapIndexError::Kind kind, fs::path path, std::vector<std::string> sources = {}) {
  return MapIndexError{kind, std::move(path), {}, std::move(sources)};
}

// An error, such as a missing path, counts as "not a directory", so callers can treat an absent
// "maps" folder as simply empty.
bool is_directory_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Walks a folder with no depth limit, not following links below it, and
// collects every entry before anything is done with them.
records::Result<std::vector<fs::directory_entry>, MapIndexError> walk(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  // Without the option to skip them, subfolders that deny access end the walk with an error
  // instead of silently leaving maps out.
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  const fs::recursive_directory_iterator end;
  while (!ec && it != end) {
    if (entries.size() >= max_walk_entries)
      return records::Err{error_of(MapIndexError::Kind::Walk, folder, {"the folder holds too many entries"})};
    entries.push_back(*it);
    it.increment(ec);
  }
  // A failed increment also ends the loop, so only this check tells a broken walk from a complete
  // one.
  if (ec) return records::Err{error_of(MapIndexError::Kind::Walk, folder, {ec.message()})};
  // The order decides which of two files with the same key is added last, and so whose name the
  // record keeps. Paths that differ only in ASCII case stay in the order the walk met them.
  std::stable_sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return lowered(display(a.path())) < lowered(display(b.path()));
  });
  return entries;
}

// Looks at the entry itself, so a symbolic link to a map does not count; a failed status does not
// either.
bool is_regular_file_itself(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::regular;
}

bool has_bsp_extension(const fs::path& path) { return lowered(display(path.extension())) == ".bsp"; }

// The path below `root`, or OutsideRoot when it does not begin with it.
records::Result<fs::path, MapIndexError> relative_to(const fs::path& path, const fs::path& root) {
  // Compares whole components, not characters, so "/g/main2/x" is not taken to lie below
  // "/g/main".
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // A root written "/g/main/" ends in an empty component that a path below it lacks; comparing
    // it would refuse every such path.
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (p == path.end() || *p != *r) {
      MapIndexError error{MapIndexError::Kind::OutsideRoot, path, root, {"prefix not found"}};
      return records::Err{std::move(error)};
    }
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

std::string errno_text(int error) { return std::generic_category().message(error); }

// Opens a map file of a walk and files it, or files why it is unreadable.
void file_walked_map(MapIndex& index, const fs::path& file, const std::string& relative, const MapEntry& map,
                     MapSource source, const fs::path& provider_path) {
  // The file may have been replaced since the walk looked at it; O_NONBLOCK keeps the open from
  // waiting if it is now a FIFO.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    index.unreadable.push_back({file, relative, {UnreadableProblem::Io{errno_text(errno)}}});
    return;
  }
  // The descriptor is closed by this call on success and failure alike, so it must not be closed
  // again here.
  auto header = read_bsp_header(fd);
  if (!header) {
    index.unreadable.push_back({file, relative, UnreadableProblem::from_header_error(header.error())});
    return;
  }
  add_provider(index, map.key, map.name, MapProvider{source, *header, provider_path, relative});
}

records::Result<void, MapIndexError> index_folder_package(MapIndex& index, const fs::path& package) {
  const fs::path maps = package / "maps";
  // A package folder without "maps" is valid: it counts as a folder and adds nothing.
  if (!is_directory_followed(maps)) {
    ++index.folders;
    return {};
  }
  auto entries = walk(maps);
  if (!entries) return records::Err{entries.error()};
  for (const auto& entry : *entries) {
    if (!is_regular_file_itself(entry) || !has_bsp_extension(entry.path())) continue;
    // Taken relative to the package, not to "maps", because map_entry_key demands the prefix:
    // "a.pk3dir/maps/dm/x.bsp" becomes "maps/dm/x.bsp".
    auto relative = relative_to(entry.path(), package);
    if (!relative) return records::Err{relative.error()};
    const std::string text = entry_name_of_path(*relative);
    const auto map = map_entry_key(text);
    if (!map) continue;
    file_walked_map(index, entry.path(), text, *map, MapSource::Folder, package);
  }
  ++index.folders;
  return {};
}

MapIndexError read_pk3_error(const fs::path& package, std::string text) {
  return error_of(MapIndexError::Kind::ReadPk3, package, {std::move(text)});
}

// An entry that cannot be opened ends the whole package with an error; maps filed from earlier
// entries stay in the index, and the archive is not counted.
records::Result<void, MapIndexError> index_archive_package(MapIndex& index, const fs::path& package) {
  // Non-blocking, so that a FIFO named like a package is refused at once
  // instead of waiting for a writer.
  const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return records::Err{error_of(MapIndexError::Kind::Open, package, {errno_text(errno)})};
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    // The text is made before the close, which may overwrite errno.
    std::string text = stated ? std::string("not a regular file") : errno_text(errno);
    ::close(fd);
    return records::Err{error_of(MapIndexError::Kind::Open, package, {std::move(text)})};
  }
  // From here on the reader owns the descriptor, even when opening fails.
  auto archive = ZipReader::open(fd);
  if (!archive) return records::Err{read_pk3_error(package, archive.error().text)};
  if (archive->count() > max_archive_entries)
    return records::Err{read_pk3_error(package, "the archive holds too many entries")};

  for (std::uint64_t i = 0; i < archive->count(); ++i) {
    // Entries are opened before their names are looked at, so an encrypted or unsupported one
    // fails the package even if it is no map.
    auto file = archive->open_entry(i);
    if (!file) return records::Err{read_pk3_error(package, file.error().text)};
    const std::string name = host::replace_invalid_utf8(file->info().name);
    const auto map = map_entry_key(name);
    if (!map) continue;

    std::string bytes(header_size, '\0');
    std::size_t got = 0;
    std::optional<std::string> read_error;
    // One read may give fewer bytes than asked for, so reading goes on until the header is full,
    // the entry ends or an error comes.
    while (got < header_size) {
      auto n = file->read(bytes.data() + got, header_size - got);
      if (!n) {
        read_error = n.error().text;
        break;
      }
      if (*n == 0) break;
      got += *n;
    }
    // A read error costs only this map; the remaining entries are still indexed.
    if (read_error) {
      index.unreadable.push_back({package, name, {UnreadableProblem::Io{*read_error}}});
      continue;
    }
    // Passes only the bytes really read. For a 5-byte entry the other 7 are zero filler, and the
    // short view makes the parser refuse it.
    auto header = parse_bsp_header(std::string_view(bytes).substr(0, got));
    if (!header) {
      index.unreadable.push_back({package, name, UnreadableProblem::from_header_error(header.error())});
      continue;
    }
    add_provider(index, map->key, map->name, MapProvider{MapSource::Archive, *header, package, name});
  }
  ++index.archives;
  return {};
}

records::Result<void, MapIndexError> index_loose_maps(MapIndex& index, const fs::path& folder) {
  const fs::path maps = folder / "maps";
  if (!is_directory_followed(maps)) return {};
  auto entries = walk(maps);
  if (!entries) return records::Err{entries.error()};
  std::uint64_t count = 0;
  for (const auto& entry : *entries) {
    if (!is_regular_file_itself(entry) || !has_bsp_extension(entry.path())) continue;
    auto relative = relative_to(entry.path(), folder);
    if (!relative) return records::Err{relative.error()};
    const std::string text = entry_name_of_path(*relative);
    // Counted before the key test and the header read, so files that turn out to be no map or
    // unreadable are included.
    ++count;
    const auto map = map_entry_key(text);
    if (!map) continue;
    // A loose map belongs to no package, so the file itself is the provider's path.
    file_walked_map(index, entry.path(), text, *map, MapSource::LooseFile, entry.path());
  }
  index.loose_files += count;
  return {};
}

}  // namespace

// The length check keeps the reads at offsets 0, 4 and 8 in range; bytes past the twelfth are
// ignored.
records::Result<BspHeader, BspHeaderError> parse_bsp_header(std::string_view bytes) {
  if (bytes.size() < header_size)
    return records::Err{BspHeaderError{BspHeaderError::Kind::Io, "the file is shorter than 12 bytes", 0}};
  BspHeader header;
  std::copy_n(bytes.begin(), 4, header.ident.begin());
  header.version = little_u32(bytes, 4);
  if (header.version < lowest_version || header.version > highest_version)
    return records::Err{BspHeaderError{BspHeaderError::Kind::UnsupportedVersion, {}, header.version}};
  // Keeps the same 32 bits but reads them as signed: FF FF FF FF becomes -1.
  header.checksum = static_cast<std::int32_t>(little_u32(bytes, 8));
  const std::string_view ident(header.ident.data(), header.ident.size());
  // An unknown ident is not an error, only the version can refuse a header.
  header.kind = ident == "2015" ? BspKind::Ident2015 : ident == "EALA" ? BspKind::IdentEala : BspKind::Other;
  return header;
}

records::Result<BspHeader, BspHeaderError> read_bsp_header(int fd) {
  // Only the header is wanted: a small read in place of the buffered reader.
  char bytes[header_size];
  std::size_t got = 0;
  int error = 0;
  while (got < header_size) {
    const ssize_t n = ::read(fd, bytes + got, header_size - got);
    // A signal broke off the read before any data came, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved at once, because the close below may change errno.
      error = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (error != 0) return records::Err{BspHeaderError{BspHeaderError::Kind::Io, errno_text(error), 0}};
  return parse_bsp_header(std::string_view(bytes, got));
}

UnreadableProblem UnreadableProblem::from_header_error(const BspHeaderError& error) {
  if (error.kind == BspHeaderError::Kind::UnsupportedVersion) return {UnsupportedVersion{error.version}};
  return {Io{error.message}};
}

std::string MapIndexError::text() const {
  switch (kind) {
    case Kind::NotADirectory: return "game path is not a directory: " + host::shown_path(path);
    case Kind::ReadDir: return "could not read directory " + host::shown_path(path);
    case Kind::Open: return "could not open " + host::shown_path(path);
    case Kind::ReadPk3: return "could not read pk3 archive " + host::shown_path(path);
    case Kind::Walk: return "could not walk " + host::shown_path(path);
    case Kind::OutsideRoot:
      return "walked path " + host::shown_path(path) + " is outside provider root " + host::shown_path(root);
  }
  return {};
}

// The package's path is stored beside the reason, so an error about the package itself gives only
// its causes, such as "Permission denied". A failed walk of its "maps" folder has another path and
// keeps its "could not walk" text in front.
std::string skip_reason(const MapIndexError& error, const fs::path& package) {
  std::vector<std::string> texts;
  const bool own_text = error.kind == MapIndexError::Kind::NotADirectory ||
                        error.kind == MapIndexError::Kind::OutsideRoot ||
                        !std::equal(error.path.begin(), error.path.end(), package.begin(), package.end());
  if (own_text) texts.push_back(error.text());
  texts.insert(texts.end(), error.sources.begin(), error.sources.end());
  std::string reason;
  for (const auto& text : texts) {
    if (!reason.empty()) reason += ": ";
    reason += text;
  }
  return reason;
}

std::string entry_name_of_path(const fs::path& relative) {
  std::string text;
  for (const auto& component : relative) {
    if (!text.empty()) text += '/';
    text += host::replace_invalid_utf8(component.native());
  }
  return text;
}

std::vector<fs::path> list_packages(const std::vector<fs::path>& entries) {
  struct Package {
    std::string lower;
    std::string exact;
    fs::path path;
  };
  std::vector<Package> packages;
  for (const auto& entry : entries) {
    std::string exact = host::replace_invalid_utf8(entry.filename().native());
    std::string lower = lowered(exact);
    // Any kind of file passes here, even a directory; build_map_index picks the indexer by what it
    // is. A ".pk3dir" name does not end in ".pk3", so it must pass the directory test.
    const bool archive_name = lower.size() >= 4 && lower.ends_with(".pk3");
    const bool folder_name = lower.size() >= 7 && lower.ends_with(".pk3dir") && is_directory_followed(entry);
    if (archive_name || folder_name) packages.push_back({std::move(lower), std::move(exact), entry});
  }
  // The exact name settles ties, so "A.pk3" comes before "a.pk3" whatever order the system lists
  // them in.
  std::stable_sort(packages.begin(), packages.end(), [](const Package& a, const Package& b) {
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.exact < b.exact;
  });
  std::vector<fs::path> sorted;
  sorted.reserve(packages.size());
  for (auto& package : packages) sorted.push_back(std::move(package.path));
  return sorted;
}

records::Result<void, MapIndexError> build_map_index(MapIndex& index, const fs::path& folder) {
  if (!is_directory_followed(folder)) return records::Err{error_of(MapIndexError::Kind::NotADirectory, folder)};

  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  const fs::directory_iterator end;
  while (!ec && it != end) {
    if (entries.size() >= max_folder_entries)
      return records::Err{error_of(MapIndexError::Kind::ReadDir, folder, {"the folder holds too many entries"})};
    entries.push_back(it->path());
    it.increment(ec);
  }
  // Checked before any package is indexed, so a listing that breaks off adds nothing to the index.
  if (ec) return records::Err{error_of(MapIndexError::Kind::ReadDir, folder, {ec.message()})};

  for (const auto& package : list_packages(entries)) {
    auto indexed =
        is_directory_followed(package) ? index_folder_package(index, package) : index_archive_package(index, package);
    if (!indexed) index.skipped.push_back(SkippedPackage{display(package), skip_reason(indexed.error(), package)});
  }
  // Loose maps are added after the folder's packages, so once the lists are reversed they stand
  // ahead of them.
  return index_loose_maps(index, folder);
}

// An existing record is kept and gains a provider, but its name is overwritten: "DM/X" followed by
// "dm/x" leaves one record, shown as "dm/x".
void add_provider(MapIndex& index, const MapKey& key, std::string name, MapProvider provider) {
  auto [it, inserted] = index.maps.try_emplace(key, MapRecord{key, {}, {}});
  it->second.name = std::move(name);
  it->second.providers.push_back(std::move(provider));
}

// Run it once, after the last folder: a second run would turn the providers back. Copies added as
// a.pk3, b.pk3, loose file end up as loose file, b.pk3, a.pk3.
void finish_map_index(MapIndex& index) {
  std::uint64_t shared = 0;
  for (auto& [key, record] : index.maps) {
    std::reverse(record.providers.begin(), record.providers.end());
    if (record.providers.size() >= 2) ++shared;
  }
  index.map_count = index.maps.size();
  index.shared_map_count = shared;
  index.unreadable_count = index.unreadable.size();
  index.skipped_count = index.skipped.size();
}

// The name goes through the same normalizing as the keys, so "maps\DM\X.bsp" finds "dm/x". The
// pointer leads into the index and must not outlive it.
const MapRecord* lookup_map(const MapIndex& index, std::string_view name) {
  const auto key = normalize_map_key(name);
  if (!key) return nullptr;
  const auto it = index.maps.find(*key);
  return it == index.maps.end() ? nullptr : &it->second;
}

}  // namespace core::mapindex
