// The moh-db browse replies: one page of maps or of mods, each record read
// strictly (object or array form, duplicate keys refused, unknown keys
// skipped) and the whole page refused at the first fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/json.hpp"
#include "records/result.hpp"

namespace core::content::catalogue {

// Used for a map's file and for both files of a mod. The strings are owned, so a record stays
// valid after the reply body is gone.
struct BrowseFileWire {
  std::optional<std::string> filename;
  std::optional<std::uint64_t> filesize;
  std::optional<std::string> download_link;
};

struct BrowseMapWire {
  // The two ids are plain numbers that start at 0, while the other members are optional; a caller
  // has to check those before use.
  std::uint64_t nid = 0;
  std::uint64_t vid = 0;
  std::optional<std::string> title;
  std::optional<std::string> map_name;
  std::optional<std::string> map_creator;
  std::optional<std::string> map_description;
  std::optional<std::string> maps_theme;
  std::optional<std::string> feature_modes;
  std::optional<std::string> map_size;
  std::optional<std::string> map_file_tested;
  std::optional<std::uint64_t> downloads;
  // An unset list and an empty list are different states here, so test the optional before looping
  // over the images.
  std::optional<std::vector<std::string>> images;
  // Signed, unlike the download count, so a negative value can be held.
  std::optional<std::int64_t> added;
  std::optional<double> rating;
  // The file record has a download link of its own, separate from the map's link below; the two
  // are read independently and neither is filled from the other.
  std::optional<BrowseFileWire> map_file;
  std::optional<std::string> download_link;
};

struct BrowseModWire {
  std::uint64_t nid = 0;
  std::uint64_t vid = 0;
  std::optional<std::string> title;
  std::optional<std::string> mod_name;
  std::optional<std::string> mod_creator;
  std::optional<std::string> short_description;
  std::optional<std::string> mod_description;
  std::optional<std::string> mod_install;
  std::optional<std::string> mod_requires;
  std::optional<std::string> mod_version;
  std::optional<std::string> type_of_mod;
  std::optional<std::uint64_t> downloads;
  std::optional<std::vector<std::string>> images;
  std::optional<std::int64_t> added;
  std::optional<double> rating;
  std::optional<BrowseFileWire> file;
  std::optional<std::string> download_link;
  // A second file with its own outer link, independent of the pair above; either pair may be
  // unset.
  std::optional<BrowseFileWire> pk3_file;
  std::optional<std::string> pk3_download_link;
};

// One page; `content` holds maps or mods, as asked.
struct BrowseMapPage {
  std::vector<BrowseMapWire> content;
  std::uint64_t total_elements = 0;
  // Unset is not the same as false: it means that the page does not say whether more follow.
  std::optional<bool> last;
};

// Has the same outer members as the map page and differs in the record type of its content. A
// change to the paging members belongs in both types and in both shapes.
struct BrowseModPage {
  std::vector<BrowseModWire> content;
  std::uint64_t total_elements = 0;
  std::optional<bool> last;
};

// The argument is a tag that selects the overload by type. The overloads are found through the
// namespace of the record type, so they must stay in the namespace of the structs.
constexpr auto json_shape(records::json::Of<BrowseFileWire>) {
  using records::json::field;
  // Ties each JSON key to a member, for instance "downloadLink" to download_link. Unknown keys are
  // skipped, so a misspelt key here would leave an optional member unset without an error.
  return records::json::record<BrowseFileWire>("BrowseFileWire", field("filename", &BrowseFileWire::filename),
                                               field("filesize", &BrowseFileWire::filesize),
                                               field("downloadLink", &BrowseFileWire::download_link));
}

constexpr auto json_shape(records::json::Of<BrowseMapWire>) {
  using records::json::field;
  using W = BrowseMapWire;
  // Records may also come as arrays, which have no keys, so the order of these fields carries
  // meaning: "nid" is first and "vid" second. Inserting a field in the middle shifts the ones
  // after it.
  return records::json::record<W>("BrowseMapWire", field("nid", &W::nid), field("vid", &W::vid),
                                  field("title", &W::title), field("mapName", &W::map_name),
                                  field("mapCreator", &W::map_creator), field("mapDescription", &W::map_description),
                                  field("mapsTheme", &W::maps_theme), field("featureModes", &W::feature_modes),
                                  field("mapSize", &W::map_size), field("mapFileTested", &W::map_file_tested),
                                  field("downloads", &W::downloads), field("images", &W::images),
                                  field("added", &W::added), field("rating", &W::rating),
                                  field("mapFile", &W::map_file), field("downloadLink", &W::download_link));
}

constexpr auto json_shape(records::json::Of<BrowseModWire>) {
  using records::json::field;
  using W = BrowseModWire;
  // A new member of BrowseModWire stays at its default until it gets a field here, since the
  // members are reached through this list alone.
  return records::json::record<W>(
      "BrowseModWire", field("nid", &W::nid), field("vid", &W::vid), field("title", &W::title),
      field("modName", &W::mod_name), field("modCreator", &W::mod_creator),
      field("shortDescription", &W::short_description), field("modDescription", &W::mod_description),
      field("modInstall", &W::mod_install), field("modRequires", &W::mod_requires),
      field("modVersion", &W::mod_version), field("typeOfMod", &W::type_of_mod), field("downloads", &W::downloads),
      field("images", &W::images), field("added", &W::added), field("rating", &W::rating), field("file", &W::file),
      field("downloadLink", &W::download_link), field("pk3File", &W::pk3_file),
      field("pk3DownloadLink", &W::pk3_download_link));
}

constexpr auto json_shape(records::json::Of<BrowseMapPage>) {
  using records::json::field;
  // Both page shapes give the record name "BrowsePageWire", so that name does not tell a map page
  // from a mod page.
  return records::json::record<BrowseMapPage>("BrowsePageWire", field("content", &BrowseMapPage::content),
                                              field("totalElements", &BrowseMapPage::total_elements).usize(),
                                              field("last", &BrowseMapPage::last));
}

constexpr auto json_shape(records::json::Of<BrowseModPage>) {
  using records::json::field;
  return records::json::record<BrowseModPage>("BrowsePageWire", field("content", &BrowseModPage::content),
                                              field("totalElements", &BrowseModPage::total_elements).usize(),
                                              field("last", &BrowseModPage::last));
}

// The strict readers of a whole reply body: the reader's text (with its
// position) on failure; no partial page.
records::Result<BrowseMapPage, std::string> read_browse_map_page(std::string_view body);
// The caller must pick the reader that fits the request. Both pages share their outer keys and
// skip unknown ones, so a wrong choice need not fail: the title would be read, while "modName"
// would be dropped by the map reader.
records::Result<BrowseModPage, std::string> read_browse_mod_page(std::string_view body);

}  // namespace core::content::catalogue
