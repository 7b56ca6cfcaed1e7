/*
 * Keeps the list of installed packages in one JSON file and derives from it what the session can
 * show. Single changes run through change_record, which holds one process-wide mutex while it
 * loads, edits and saves the whole list. Plain reads take no lock and rely on the file being
 * replaced in one step. A join hashes the package on disk, builds an item and hands it to
 * add_item; a listing asks the disk again for each item, since a file may change or vanish after
 * it was recorded. Paths are compared as text, component by component.
 */
#include "app/installed/record.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>

#include "app/installed/original.hpp"
#include "app/logs/event.hpp"
#include "app/session/index_installed_packages.hpp"
#include "host/display_path.hpp"
#include "host/folder_names.hpp"
#include "host/regular_file.hpp"
#include "host/small_file.hpp"
#include "platform/engine/launch_layout.hpp"
#include "records/json/json.hpp"

namespace app::installed {
namespace {

constexpr std::size_t chunk_size = 8192;
// Entries of one content folder looked at for package names, at most.
constexpr std::size_t folder_entry_limit = 100'000;

RecordError error_of(std::error_code io) { return RecordError{io, io.message()}; }

// The one lock of the record's changes in this process: load, change and
// save happen under it, so that no change is lost to another.
std::mutex& change_lock() {
  static std::mutex lock;
  return lock;
}

// Why the record's text is not a record, or none when it is one.
struct Read {
  std::optional<std::vector<InstalledItem>> items;
  bool missing = false;
  std::string why;
};

// A missing file is a valid empty list, so a first install needs no special case. A failed read or
// parse leaves `items` unset and fills `why`; callers tell the two apart by `items` alone.
Read read_record(const fs::path& record) {
  auto text = host::read_small_file(record, max_record_bytes);
  if (!text) {
    if (text.error().missing()) return Read{std::vector<InstalledItem>{}, true, {}};
    return Read{std::nullopt, false, text.error().reason()};
  }
  auto file = records::json::read_text<RecordFile>(*text);
  if (!file) return Read{std::nullopt, false, file.error()};
  return Read{std::move(file->items), false, {}};
}

// Drops the empty part a trailing slash leaves and each "." after the first part, so "/maps/./a/"
// and "/maps/a" give the same list. A leading "." stays, which keeps "./a" and "a" different. ".."
// and symbolic links are not resolved.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  bool first = true;
  for (const auto& part : path) {
    if (part.empty() || (part == "." && !first)) continue;
    out.push_back(part);
    first = false;
  }
  return out;
}

// The lock lives until the save has returned. The mutex is not recursive, so `change` must not
// call add_item, remove_item or lock_changes, and neither may a caller that already holds the
// lock.
template <class Change>
records::Result<void, RecordError> change_record(const fs::path& record, host::FileOps& ops, Change change) {
  auto lock = lock_changes();
  auto items = load_for_change(record, ops);
  if (!items) return records::Err{items.error()};
  change(*items);
  return save(record, RecordFile{1, std::move(*items)}, ops);
}

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<fs::path> record_path_in(const fs::path& data_folder) {
  if (data_folder.empty()) return std::nullopt;
  return data_folder / std::string(record_file_name);
}

std::optional<fs::path> record_path(const shell::App& app) {
  const std::string& data = app.folders().data;
  if (data.empty()) {
    logs::warn(log_target, "could not resolve the app data directory; installs go unrecorded",
               {{"error", "the application data folder is unknown"}});
    return std::nullopt;
  }
  return record_path_in(data);
}

// Leaves an unreadable file where it is, unlike load_for_change: a read loses nothing, and only a
// coming save would overwrite the file.
std::vector<InstalledItem> load(const fs::path& record) {
  auto read = read_record(record);
  if (read.items) return std::move(*read.items);
  logs::warn(log_target, "the install record could not be read; it is taken as empty",
             {{"path", host::display_path(record)}, {"error", read.why}});
  return {};
}

std::unique_lock<std::mutex> lock_changes() { return std::unique_lock(change_lock()); }

// An unreadable record must be out of the way before the caller saves, or the fresh list would
// overwrite items that might still be recovered by hand. A missing record never reaches the move,
// because read_record gives it an empty list.
records::Result<std::vector<InstalledItem>, RecordError> load_for_change(const fs::path& record, host::FileOps& ops) {
  auto read = read_record(record);
  if (read.items) return std::move(*read.items);
  fs::path aside = record;
  aside += ".bad";
  auto moved = host::move_replacing(record, aside, ops);
  if (!moved) {
    logs::warn(log_target, "could not move the unreadable install record aside; it is left unchanged",
               {{"path", host::display_path(record)}, {"error", moved.error().io.message()}});
    return records::Err{
        RecordError{moved.error().io, "the install record cannot be read and could not be moved aside"}};
  }
  logs::warn(log_target, "the install record could not be read; it was moved aside",
             {{"path", host::display_path(aside)}, {"error", read.why}});
  return std::vector<InstalledItem>{};
}

records::Result<std::string, RecordError> record_text(const RecordFile& file) {
  auto text = records::json::write_pretty(file);
  if (!text) return records::Err{RecordError{std::make_error_code(std::errc::illegal_byte_sequence), text.error()}};
  return std::move(*text);
}

// Takes no lock itself; a caller that saves a changed list must have held it since the load. The
// text is made before the file is touched, so a list that cannot be written as JSON leaves the old
// record as it was.
records::Result<void, RecordError> save(const fs::path& record, const RecordFile& file, host::FileOps& ops) {
  const fs::path folder = record.parent_path();
  if (folder.empty())
    return records::Err{
        RecordError{std::make_error_code(std::errc::no_such_file_or_directory), "the install record has no directory"}};
  if (const auto io = host::create_folders(folder)) return records::Err{error_of(io)};
  auto text = record_text(file);
  if (!text) return records::Err{text.error()};
  auto written = host::replace_file_atomically(record, *text, host::private_file_mode, ops);
  if (!written) return records::Err{error_of(written.error().io)};
  return {};
}

records::Result<void, RecordError> add_item(const fs::path& record, const InstalledItem& item, host::FileOps& ops) {
  return change_record(record, ops, [&](std::vector<InstalledItem>& items) {
    InstalledItem added = item;
    // Must run before the erase below, which drops the old items and their `replaced_original`
    // with them. Reinstalling "a.pk3" whose old item names "a.pk3.replaced-5" thus keeps that
    // name, and a later removal can still put the file back.
    for (const auto& old : items)
      if (!added.replaced_original && same_path(old.path, item.path)) added.replaced_original = old.replaced_original;
    std::erase_if(items, [&](const InstalledItem& old) { return same_path(old.path, item.path); });
    items.push_back(std::move(added));
  });
}

// A path that no item has is not an error: the list is saved again unchanged.
records::Result<void, RecordError> remove_item(const fs::path& record, const fs::path& path, host::FileOps& ops) {
  return change_record(record, ops, [&](std::vector<InstalledItem>& items) {
    std::erase_if(items, [&](const InstalledItem& old) { return same_path(old.path, path); });
  });
}

records::Result<std::string, std::string> file_sha256(const fs::path& path) {
  auto file = host::open_regular_file(path);
  if (!file) return records::Err{file.error().message()};
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return records::Err{std::string("could not start a SHA-256 digest")};
  char buffer[chunk_size];
  // Reads in chunks, so that a large package is never held in memory whole. Zero means the end of
  // the file and a negative count a failed read, which gives up the digest.
  for (;;) {
    const long n = host::read_some(file->get(), buffer, sizeof buffer);
    if (n < 0) return records::Err{std::error_code(errno, std::generic_category()).message()};
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(n));
  }
  unsigned char digest[32];
  unsigned length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    // High half first, then low: byte 0xAF becomes "af", and the 32 bytes of the digest become 64
    // digits.
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0xF];
  }
  return out;
}

void record_join_install(const shell::App& app, std::uint64_t id, std::string_view title, const fs::path& path) {
  record_join_install_at(record_path(app), id, title, path);
}

// The package is already installed when this runs, so a failure only costs its item in the record.
// Each check ends through `failed`, which logs the reason and the path. Without a record path it
// returns silently, because record_path has already warned.
void record_join_install_at(const std::optional<fs::path>& record, std::uint64_t id, std::string_view title,
                            const fs::path& path, const std::optional<fs::path>& replaced_original) {
  if (!record) return;
  const auto failed = [&](const std::string& text) {
    logs::warn("quillmar_app::join::content", "could not record the join install",
               {{"error", text}, {"path", host::display_path(path)}});
  };
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return failed("the installed package has no file name");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed(std::error_code(errno, std::generic_category()).message());
  auto digest = file_sha256(path);
  if (!digest) return failed(digest.error());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  InstalledItem item;
  item.id = id;
  item.kind = records::CatalogueKind::Map;
  item.title = std::string(title);
  // check_unchanged puts the name on disk through the same replacement before it compares, so a
  // name with invalid bytes still matches. `path` keeps the raw bytes, which are needed to open
  // the file.
  item.filename = host::replace_invalid_utf8(name.native());
  item.path = path;
  item.sha256 = std::move(*digest);
  item.size = static_cast<std::uint64_t>(st.st_size);
  // A clock set before 1970 gives a negative count, which would turn into a huge unsigned time and
  // sort first in the listing; it becomes 0.
  item.installed_at = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
  item.replaced_original = replaced_original;
  if (auto added = add_item(*record, item); !added) failed(added.error().text);
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

// Only the direct parent counts: "/maps/a.pk3" lies in "/maps/", while "/maps/sub/a.pk3" does not.
// A path with fewer than two parts has no folder to compare, and an empty folder list matches
// nothing.
bool path_within(const fs::path& path, const std::vector<fs::path>& folders) {
  auto parts = components(path);
  if (parts.size() < 2) return false;
  parts.pop_back();
  for (const auto& folder : folders)
    if (components(folder) == parts) return true;
  return false;
}

// Leaves out items of other folders and files that are gone, but does not touch the record. Sizes
// come from the disk, so the total is what the files take up now.
InstalledPayload sorted_listing(const std::vector<InstalledItem>& items, const std::vector<fs::path>& folders) {
  InstalledPayload payload;
  for (const auto& item : items) {
    if (!path_within(item.path, folders)) continue;
    struct stat st {};
    if (::stat(item.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    InstalledEntry entry;
    entry.id = item.id;
    entry.kind = item.kind;
    entry.title = item.title.empty() ? item.filename : item.title;
    entry.filename = item.filename;
    entry.page_url = item.page_url;
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.installed_at = item.installed_at;
    // Compares sizes only, as hashing each package for a listing would be slow; an edit that keeps
    // the size shows only when a removal checks the digest.
    entry.changed = entry.size != item.size;
    entry.restores_original = original_to_restore(item).has_value();
    payload.items.push_back(std::move(entry));
  }
  // Newest first; the stable sort keeps record order among items installed in the same second.
  std::stable_sort(payload.items.begin(), payload.items.end(),
                   [](const InstalledEntry& a, const InstalledEntry& b) { return a.installed_at > b.installed_at; });
  for (const auto& entry : payload.items) payload.total_size += entry.size;
  return payload;
}

// Only the last extension counts: "Map.PK3" gives "map.pk3", while a displaced
// "map.pk3.replaced-5" gives none and so is not taken for an installed package.
std::optional<std::string> collect_package_name(std::string_view file_name) {
  std::string name = host::ascii_lower(file_name);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;  // ".pk3" alone has no extension
  if (name.substr(dot + 1) != "pk3") return std::nullopt;
  return name;
}

// Fails when the session's installation cannot be resolved or, for maps, when the index cannot be
// built. An unreadable folder or record does not fail it and just adds nothing. `items` holds the
// whole record, not yet narrowed to `folders`.
records::Result<BrowseContext, std::string> browse_context(const records::Session& session, const shell::App& app,
                                                           const session::SessionContext& context,
                                                           records::CatalogueKind kind) {
  auto installation = session::resolve_session(session, context);
  if (!installation) return records::Err{installation.error().message(context.profile)};
  BrowseContext out;
  out.folders = platform::engine::content_directories(installation->root, session.game,
                                                      core::game_engine_of(session.engine), context.profile);
  // The set sorts the names and merges those that differ only in case or occur in several folders.
  std::set<std::string> names;
  for (const auto& folder : out.folders) {
    std::error_code io;
    std::size_t seen = 0;
    // The error code keeps a missing folder from throwing. An error midway ends this folder's walk
    // but keeps the names found so far, and `seen` starts again at 0 for the next folder.
    for (fs::directory_iterator it(folder, io), end; !io && it != end && seen < folder_entry_limit;
         it.increment(io), ++seen)
      if (auto name = collect_package_name(host::replace_invalid_utf8(it->path().filename().native())))
        names.insert(std::move(*name));
  }
  out.package_names.assign(names.begin(), names.end());
  if (kind == records::CatalogueKind::Map) {
    auto index = session::index_installed_packages(session, context);
    if (!index) return records::Err{index.error().message(context.profile)};
    out.index = std::move(*index);
  }
  if (const auto record = record_path(app)) out.items = load(*record);
  return out;
}

}  // namespace app::installed
