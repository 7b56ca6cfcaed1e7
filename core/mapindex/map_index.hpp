// The map index of a game folder: every map found in the content folders'
// ".pk3" archives, ".pk3dir" folders and own "maps" folders, with the 12-byte
// header of each copy. Built afresh from disk on every use:
//
//   MapIndex index;
//   for (const auto& folder : folders)
//     if (auto built = build_map_index(index, folder); !built) return built.error();
//   finish_map_index(index);
//   if (const MapRecord* record = lookup_map(index, "dm/mohdm1")) ...
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/mapindex/map_key.hpp"
#include "records/result.hpp"
#include "records/server.hpp"

namespace core::mapindex {

using records::SkippedPackage;

enum class BspKind : std::uint8_t { Ident2015, IdentEala, Other };

struct BspHeader {
  std::array<char, 4> ident{};
  std::uint32_t version = 0;
  std::int32_t checksum = 0;
  BspKind kind = BspKind::Other;

  friend bool operator==(const BspHeader&, const BspHeader&) = default;
};

struct BspHeaderError {
  enum class Kind : std::uint8_t { Io, UnsupportedVersion };
  Kind kind = Kind::Io;
  std::string message;        // Io: the read's error text
  std::uint32_t version = 0;  // UnsupportedVersion: the version word read
};

// The header rules over the first 12 bytes (fewer bytes are an Io error).
records::Result<BspHeader, BspHeaderError> parse_bsp_header(std::string_view bytes);

// Reads the header from an open file descriptor, which it closes in every
// case.
records::Result<BspHeader, BspHeaderError> read_bsp_header(int fd);

enum class MapSource : std::uint8_t { Archive, Folder, LooseFile };

struct MapProvider {
  MapSource source = MapSource::Archive;
  BspHeader header;
  std::filesystem::path path;  // the archive, the ".pk3dir" folder or the loose file
  std::string entry;           // the entry's name, or the path relative to the package or data folder
};

struct MapRecord {
  MapKey key;
  std::string name;                    // as the provider added last writes it
  std::vector<MapProvider> providers;  // once finished, the copy added last first
};

struct UnreadableProblem {
  struct Io {
    std::string message;
  };
  struct UnsupportedVersion {
    std::uint32_t version = 0;
  };
  std::variant<Io, UnsupportedVersion> problem;

  static UnreadableProblem from_header_error(const BspHeaderError& error);
};

struct UnreadableMap {
  std::filesystem::path path;
  std::string entry;
  UnreadableProblem problem;
};

struct MapIndex {
  std::map<MapKey, MapRecord> maps;
  std::vector<UnreadableMap> unreadable;
  std::vector<SkippedPackage> skipped;
  std::uint64_t archives = 0;
  std::uint64_t folders = 0;
  std::uint64_t loose_files = 0;
  std::uint64_t map_count = 0;
  std::uint64_t shared_map_count = 0;
  std::uint64_t unreadable_count = 0;
  std::uint64_t skipped_count = 0;
};

// A failure of building; `sources` is the chain of causes' texts, nearest
// first.
struct MapIndexError {
  enum class Kind : std::uint8_t { NotADirectory, ReadDir, Open, ReadPk3, Walk, OutsideRoot };
  Kind kind = Kind::NotADirectory;
  std::filesystem::path path;
  std::filesystem::path root;  // OutsideRoot only
  std::vector<std::string> sources;

  // "game path is not a directory: {path}", "could not read directory
  // {path}", "could not open {path}", "could not read pk3 archive {path}",
  // "could not walk {path}", "walked path {path} is outside provider root
  // {root}".
  std::string text() const;
};

// The reason a package was left out: the error's own text when it names
// something other than the package, then its causes, joined with ": ".
std::string skip_reason(const MapIndexError& error, const std::filesystem::path& package);

// The components of a relative path as text (invalid UTF-8 replaced),
// joined with "/".
std::string entry_name_of_path(const std::filesystem::path& relative);

// The entries of a data folder that are packages (".pk3" of any kind,
// ".pk3dir" directories), sorted by lower-cased name, then exact name.
std::vector<std::filesystem::path> list_packages(const std::vector<std::filesystem::path>& entries);

// Adds one content folder to an index under construction.
records::Result<void, MapIndexError> build_map_index(MapIndex& index, const std::filesystem::path& folder);

// Files one copy of a map under its key; the record takes the given name.
void add_provider(MapIndex& index, const MapKey& key, std::string name, MapProvider provider);

// Puts the copy added last first in every record and sets the counts.
void finish_map_index(MapIndex& index);

// The record of a name's key, or none.
const MapRecord* lookup_map(const MapIndex& index, std::string_view name);

}  // namespace core::mapindex
