/*
 * Turns decoded browse records into catalogue entries, one record at a time and with no state kept
 * between calls. Each of the two record converters settles the title first and gives up without
 * one, because the page address takes its slug from it. It then picks at most one package and has
 * fill_shared set the id, images, date, rating and downloads. Image texts go through storage_url,
 * which drops those outside the catalogue's domain.
 */
#include "core/content/catalogue/entries.hpp"

#include <cmath>

#include "core/content/catalogue/clean_text.hpp"
#include "core/content/url.hpp"
#include "core/install/package_rules.hpp"
#include "core/mapindex/map_key.hpp"

namespace core::content::catalogue {
namespace {

// Looks at the raw text and removes no markup: "<br>" is visible here, though clean() gives none
// for it.
bool visible(std::string_view text) { return !mapindex::trim_white_space(text).empty(); }

// None both for an absent text and for one with nothing left after cleaning, so callers choose a
// fallback with a single test.
std::optional<std::string> clean(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return clean_text(*text);
}

// Plain ASCII ranges, so the result depends on no locale and bytes of multi-byte characters count
// as neither letter nor digit.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The storage host's base address: a bare name means https.
std::string storage_base(const CatalogueSites& sites) {
  if (sites.storage.find("://") != std::string::npos) return sites.storage;
  return "https://" + sites.storage;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Fields every kind fills the same way.
void fill_shared(CatalogueEntry& entry, std::uint64_t nid, const std::optional<std::vector<std::string>>& images,
                 std::optional<std::int64_t> added, std::optional<double> rating,
                 std::optional<std::uint64_t> downloads, const CatalogueSites& sites) {
  entry.id = nid;
  entry.image_urls = images ? image_urls(*images, sites) : std::vector<std::string>{};
  // Counts the accepted addresses, not the record's images, so it must follow the line above.
  entry.image_count = entry.image_urls.size();
  if (added) entry.added = added_seconds(*added);
  // Infinity and NaN are dropped, leaving the entry without a rating.
  if (rating && std::isfinite(*rating)) entry.rating = rating;
  entry.downloads = downloads.value_or(0);
}

}  // namespace

// 1700000000000 becomes 1700000000, the odd milliseconds cut off; 100000000000 itself is still
// read as seconds.
std::int64_t added_seconds(std::int64_t added) { return added > 100000000000LL ? added / 1000 : added; }

// Name, size and link are all required: a file lacking one of them, or with a name the package
// rules refuse, is not offered at all.
std::optional<InstallableFile> choose_installable_file(const BrowseFileWire& file,
                                                       const std::optional<std::string>& preferred_link) {
  if (!file.filename) return std::nullopt;
  if (!install::check_package_file_name(*file.filename)) return std::nullopt;
  if (!file.filesize) return std::nullopt;
  // The preferred link wins by being present; the file's own link is used only when there is none.
  const auto& link = preferred_link ? preferred_link : file.download_link;
  if (!link) return std::nullopt;
  return InstallableFile{*file.filename, *link, *file.filesize};
}

// A separator is added only after a letter or digit, which prevents a leading or doubled "-"; the
// last loop drops a trailing one. "V2 -- Rocket!" gives "v2-rocket". A title without ASCII letters
// or digits gives an empty slug.
std::string title_slug(std::string_view title) {
  std::string slug;
  for (const char c : title) {
    if (is_alpha(c)) {
      slug.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (is_digit(c)) {
      slug.push_back(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

std::string page_url(records::CatalogueKind kind, std::uint64_t number, std::string_view title,
                     const CatalogueSites& sites) {
  std::string url = "https://" + sites.site + (kind == records::CatalogueKind::Map ? "/maps/" : "/mods/");
  url += std::to_string(number);
  // With an empty slug the address ends at the number, without a dangling "-".
  if (auto slug = title_slug(title); !slug.empty()) url += "-" + slug;
  return url;
}

std::optional<std::string> storage_url(std::string_view text, const CatalogueSites& sites) {
  text = mapindex::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  // Only a starting value: both branches below either assign a real result or return.
  records::Result<Url, UrlError> parsed = records::Err{UrlError::NoScheme};
  if (text.starts_with("https://") || text.starts_with("http://")) {
    parsed = parse_http_url(text);
  } else {
    // A path on the storage host (leading slashes aside), or an address of
    // its own when the text carries a scheme or a host.
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    // With its leading slashes gone, "//other/a.png" is resolved as the path "other/a.png" and
    // cannot name a host of its own.
    const std::string storage = storage_base(sites);
    const auto base = parse_http_url(storage + "/");
    if (!base) return std::nullopt;
    parsed = resolve_http_url(*base, text);
  }
  if (!parsed) return std::nullopt;
  Url url = std::move(*parsed);
  // The host is checked after resolving, since the text may have brought its own. Only this side
  // is lowered, so sites.domain must be in lower case already.
  const auto host = ascii_lower(url.host);
  const auto& domain = sites.domain;
  if (host.empty() || domain.empty()) return std::nullopt;
  // The domain itself or a name below it. For "moh-db.example" (14 characters),
  // "storage.moh-db.example" has its "." at 22 - 14 - 1 = 7 and passes; "my-moh-db.example" has
  // "-" at 2 and is refused. The size test comes first and keeps the index in range.
  const bool within = host == domain || (host.size() > domain.size() + 1 && host.ends_with(domain) &&
                                         host[host.size() - domain.size() - 1] == '.');
  if (!within) return std::nullopt;
  switch_to_https(url);
  return url.href();
}

// Refused images leave no gap, so positions here need not match those in the record.
std::vector<std::string> image_urls(const std::vector<std::string>& images, const CatalogueSites& sites) {
  std::vector<std::string> urls;
  for (const auto& image : images)
    if (auto url = storage_url(image, sites)) urls.push_back(std::move(*url));
  return urls;
}

std::optional<CatalogueEntry> entry_from_map(BrowseMapWire record, const CatalogueSites& sites) {
  CatalogueEntry entry;
  entry.kind = records::CatalogueKind::Map;
  if (record.map_name && visible(*record.map_name)) entry.map_name = record.map_name;
  if (auto title = clean(record.title))
    entry.title = std::move(*title);
  else if (entry.map_name)
    entry.title = *entry.map_name;
  else
    return std::nullopt;
  // The key may come out empty; the entry then still appears, but with neither file nor candidate.
  if (entry.map_name) entry.map_key = mapindex::normalize_map_key(*entry.map_name);
  // A file is offered only for a map the game can be told about by key.
  if (record.map_file && entry.map_key) entry.file = choose_installable_file(*record.map_file, record.download_link);
  fill_shared(entry, record.nid, record.images, record.added, record.rating, record.downloads, sites);
  // The page address is numbered by vid, while the entry's id is nid.
  entry.page_url = page_url(entry.kind, record.vid, entry.title, sites);
  entry.author = clean(record.map_creator);
  entry.description = clean(record.map_description);
  entry.theme = clean(record.maps_theme);
  entry.modes = clean(record.feature_modes);
  entry.size_class = clean(record.map_size);
  // Must come after fill_shared, which sets the id and downloads copied here.
  if (entry.map_key && entry.file) {
    records::CatalogueCandidate candidate;
    candidate.id = entry.id;
    candidate.map_name = *entry.map_name;
    candidate.map_key = *entry.map_key;
    candidate.filename = entry.file->filename;
    candidate.file_size = records::FileSize{entry.file->size};
    // The record's field is a text: a value that is not blank counts as tested.
    candidate.map_file_tested = record.map_file_tested && visible(*record.map_file_tested);
    candidate.downloads = entry.downloads;
    candidate.download_url = entry.file->download_url;
    entry.candidate = std::move(candidate);
  }
  return entry;
}

std::optional<CatalogueEntry> entry_from_mod(BrowseModWire record, const CatalogueSites& sites) {
  CatalogueEntry entry;
  entry.kind = records::CatalogueKind::Mod;
  if (auto title = clean(record.title))
    entry.title = std::move(*title);
  else if (auto name = clean(record.mod_name))
    entry.title = std::move(*name);
  else
    return std::nullopt;
  // The pk3 file decides alone when present: if it is unusable, the general file is not tried in
  // its place.
  if (record.pk3_file)
    entry.file = choose_installable_file(*record.pk3_file, record.pk3_download_link);
  else if (record.file)
    entry.file = choose_installable_file(*record.file, record.download_link);
  // Without an installable package the entry still carries the general file's name, so a caller
  // can tell that an archive exists.
  if (!entry.file && record.file && record.file->filename && visible(*record.file->filename))
    entry.archive_name = record.file->filename;
  fill_shared(entry, record.nid, record.images, record.added, record.rating, record.downloads, sites);
  entry.page_url = page_url(entry.kind, record.vid, entry.title, sites);
  entry.author = clean(record.mod_creator);
  entry.description = clean(record.short_description);
  // Tested after cleaning, so a short description of markup alone also gives way to the long one.
  if (!entry.description) entry.description = clean(record.mod_description);
  entry.mod_type = clean(record.type_of_mod);
  entry.version = clean(record.mod_version);
  entry.requires_text = clean(record.mod_requires);
  entry.install_notes = clean(record.mod_install);
  return entry;
}

}  // namespace core::content::catalogue
