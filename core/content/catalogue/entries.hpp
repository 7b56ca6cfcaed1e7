// Catalogue entries: one moh-db browse record turned into the program's own
// description of a map or a mod (clean texts, absolute screenshot addresses
// on the catalogue's domain, at most one installable package).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/catalogue/browse.hpp"
#include "records/catalogue_resolution.hpp"
#include "records/enums.hpp"

namespace core::content::catalogue {

// The outside service's addresses: the web site's pages, the storage host
// of screenshots, and the domain both belong to (names, without scheme).
struct CatalogueSites {
  std::string site;     // e.g. "moh-db.example"
  std::string storage;  // e.g. "storage.moh-db.example", or a base address "https://127.0.0.1:8443"
  std::string domain;   // e.g. "moh-db.example"
};

struct InstallableFile {
  std::string filename;
  std::string download_url;  // as the record gives it
  std::uint64_t size = 0;

  friend bool operator==(const InstallableFile&, const InstallableFile&) = default;
};

struct CatalogueEntry {
  std::uint64_t id = 0;
  records::CatalogueKind kind;
  std::string title;
  std::string page_url;
  std::vector<std::string> image_urls;
  std::uint64_t image_count = 0;
  std::optional<std::string> map_name;
  std::optional<records::MapKey> map_key;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> theme;
  std::optional<std::string> modes;
  std::optional<std::string> size_class;
  std::optional<std::string> mod_type;
  std::optional<std::string> version;
  std::optional<std::string> requires_text;
  std::optional<std::string> install_notes;
  std::optional<std::int64_t> added;
  std::optional<double> rating;
  std::uint64_t downloads = 0;
  std::optional<InstallableFile> file;
  std::optional<std::string> archive_name;
  std::optional<records::CatalogueCandidate> candidate;
};

// None when the record has no usable title. A map without a map key offers
// no file: it could never be installed.
std::optional<CatalogueEntry> entry_from_map(BrowseMapWire record, const CatalogueSites& sites);
std::optional<CatalogueEntry> entry_from_mod(BrowseModWire record, const CatalogueSites& sites);

// The one package of a file description, with the preferred link first.
std::optional<InstallableFile> choose_installable_file(const BrowseFileWire& file,
                                                       const std::optional<std::string>& preferred_link);

// https://<site>/maps/<number>-<slug> (or /mods/).
std::string page_url(records::CatalogueKind kind, std::uint64_t number, std::string_view title,
                     const CatalogueSites& sites);

// The slug of a title: lower-case ASCII letters and digits, runs of
// anything else as one "-", none at either end.
std::string title_slug(std::string_view title);

// The accepted absolute addresses, in order.
std::vector<std::string> image_urls(const std::vector<std::string>& images, const CatalogueSites& sites);

// An image text as an absolute https address on the catalogue's domain, or
// none. Only http and https addresses are taken; http becomes https.
std::optional<std::string> storage_url(std::string_view text, const CatalogueSites& sites);

// "added" in Unix seconds: values above 100000000000 are milliseconds.
std::int64_t added_seconds(std::int64_t added);

}  // namespace core::content::catalogue
