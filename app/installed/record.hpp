// The install record: "installed-content.json" in the application's data
// folder, with one item for each package the program installed itself.
// Every use reads the file anew; every change reads it, changes the list and
// replaces the whole file atomically, under one process-wide lock so that a
// catalogue install and a join recording at once both stay.
//
// A record that cannot be read is read as empty with a WARN, and moved
// aside to "installed-content.json.bad" (with a WARN) before the next change
// writes a fresh one; when that move fails nothing is written, so no item is
// ever dropped by accident.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/session/session.hpp"
#include "core/mapindex/map_index.hpp"
#include "host/atomic_file.hpp"
#include "records/installed_content.hpp"
#include "records/result.hpp"
#include "records/session.hpp"
#include "shell/app.hpp"

namespace app::installed {

namespace fs = std::filesystem;
using records::InstalledEntry;
using records::InstalledItem;
using records::InstalledPayload;
using records::RecordFile;

inline constexpr std::string_view record_file_name = "installed-content.json";
inline constexpr std::string_view log_target = "quillmar_app::catalogue";
// The largest record read.
inline constexpr std::size_t max_record_bytes = 64 * 1024 * 1024;

struct RecordError {
  std::error_code io;
  std::string text;  // the I/O error's text, or the record's own words
};

// The record in the application's data folder; none (after a WARN) when
// the shell has no data folder.
std::optional<fs::path> record_path(const shell::App& app);
std::optional<fs::path> record_path_in(const fs::path& data_folder);

// The recorded items; empty when the file is missing or cannot be read
// (the latter with a WARN naming the reason).
std::vector<InstalledItem> load(const fs::path& record);
// The pretty text of a record, byte for byte as saved.
records::Result<std::string, RecordError> record_text(const RecordFile& file);
records::Result<void, RecordError> save(const fs::path& record, const RecordFile& file,
                                        host::FileOps& ops = host::system_file_ops());
// The record's change lock, held across a load, a change and a save.
// add_item and remove_item take it themselves; a caller that must do more
// between the load and the save holds it and uses load_for_change and save.
[[nodiscard]] std::unique_lock<std::mutex> lock_changes();
// The items to change, read with the lock held: none for a missing record;
// an unreadable one is moved aside first, and when that fails the change
// must stop with the error.
records::Result<std::vector<InstalledItem>, RecordError> load_for_change(const fs::path& record,
                                                                         host::FileOps& ops = host::system_file_ops());
// Replaces any item of the same path and appends the new one. The new item
// keeps the displaced original of the item it replaces when it names none
// itself: a package installed again over our own file displaced nothing new.
records::Result<void, RecordError> add_item(const fs::path& record, const InstalledItem& item,
                                            host::FileOps& ops = host::system_file_ops());
records::Result<void, RecordError> remove_item(const fs::path& record, const fs::path& path,
                                               host::FileOps& ops = host::system_file_ops());

// 64 lower-case hex digits, or the I/O error's text.
records::Result<std::string, std::string> file_sha256(const fs::path& path);

// Records a package a join installed (id 0 for a server's own package);
// failures are logged, never returned.
void record_join_install(const shell::App& app, std::uint64_t id, std::string_view title, const fs::path& path);
// `replaced_original` is the game's own file the package displaced, moved
// aside beside it.
void record_join_install_at(const std::optional<fs::path>& record, std::uint64_t id, std::string_view title,
                            const fs::path& path, const std::optional<fs::path>& replaced_original = std::nullopt);

// Whether two paths name the same place, component by component ("." and a
// trailing separator make no difference).
bool same_path(const fs::path& a, const fs::path& b);
// Whether the file's own folder is one of the folders.
bool path_within(const fs::path& path, const std::vector<fs::path>& folders);
InstalledPayload sorted_listing(const std::vector<InstalledItem>& items, const std::vector<fs::path>& folders);

struct BrowseContext {
  std::vector<InstalledItem> items;
  std::vector<fs::path> folders;
  std::vector<std::string> package_names;  // sorted, lower case
  std::optional<core::mapindex::MapIndex> index;
};
// The lower-cased name when it names a ".pk3" package (files and folders alike).
std::optional<std::string> collect_package_name(std::string_view file_name);
records::Result<BrowseContext, std::string> browse_context(const records::Session& session, const shell::App& app,
                                                           const session::SessionContext& context,
                                                           records::CatalogueKind kind);

}  // namespace app::installed
