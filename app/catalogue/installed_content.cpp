/*
 * Lists and removes the packages that the install record names within a session's content folders.
 * Both functions turn the session into its folders, finish removals that were cut short, and only
 * then load the record. Removal goes on to pick one item, hand it to the guarded delete and turn
 * each kind of failure into a message.
 */
#include "app/catalogue/installed_content.hpp"

#include "app/installed/interrupted.hpp"
#include "app/installed/lookup.hpp"
#include "app/installed/record.hpp"
#include "app/installed/removal.hpp"
#include "app/join/bodies.hpp"
#include "app/logs/event.hpp"
#include "host/display_path.hpp"

namespace app::catalogue {

records::Result<records::InstalledPayload, std::string> list_installed(
    const std::optional<std::filesystem::path>& record, const records::Session& session,
    const session::SessionContext& context) {
  auto folders = join::session_content_directories(session, context);
  if (!folders) return records::Err{folders.error()};
  // A removal a kill left halfway ends before the list is read.
  if (record) installed::finish_interrupted_removals(*record, host::system_file_ops(), *folders);
  const auto items = record ? installed::load(*record) : std::vector<records::InstalledItem>{};
  return installed::sorted_listing(items, *folders);
}

records::Result<RemovalOutcome, std::string> remove_installed(
    const std::optional<std::filesystem::path>& record, const records::Session& session, std::string_view filename,
    const session::SessionContext& context, const std::function<void(records::TelemetryEvent)>& report,
    host::FileOps& ops) {
  if (!record) return records::Err{std::string(no_record_message)};
  auto folders = join::session_content_directories(session, context);
  if (!folders) return records::Err{folders.error()};
  // Must come before the load: items is a snapshot, so finishing a removal afterwards could let
  // find_item match a package that is already gone.
  installed::finish_interrupted_removals(*record, ops, *folders);
  const auto items = installed::load(*record);
  const auto item = installed::find_item(items, filename, *folders);
  if (!item) return records::Err{std::string(not_installed_message)};
  auto removed = installed::remove_recorded(*record, *item, ops);
  if (!removed) {
    using Kind = installed::Removal::Kind;
    switch (removed.error().kind) {
      case Kind::DeleteFailed: return records::Err{std::string(delete_failed_prefix) + removed.error().text};
      case Kind::RecordFailed: return records::Err{std::string(record_failed_prefix) + removed.error().text};
      // The item was in the snapshot loaded above, yet the removal can still report it as not
      // recorded; the caller then gets the same answer as for an unknown name.
      case Kind::NotRecorded: return records::Err{std::string(not_installed_message)};
      case Kind::Changed:
      case Kind::ReadFailed: break;
    }
    return records::Err{removed.error().text};
  }
  // The log keeps the name as the caller gave it, while the outcome carries the recorded spelling.
  logs::info(installed::log_target, "removed installed content",
             {{"filename", std::string(filename)}, {"path", host::display_path(item->path)}});
  if (report) report(records::telemetry_event::ContentRemoved{item->kind});
  // With the game's own file back, the game has a package of that name again.
  return RemovalOutcome{item->filename, removed->restored ? ItemState::Present : ItemState::Available};
}

}  // namespace app::catalogue
