#include "app/catalogue/install.hpp"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "app/installed/record.hpp"
#include "app/join/content/archive.hpp"
#include "app/join/content/install_steps.hpp"
#include "app/logs/event.hpp"
#include "core/install/package_rules.hpp"
#include "host/display_path.hpp"
#include "host/run_blocking.hpp"
#include "records/json/path_text.hpp"

namespace app::catalogue {

namespace {

namespace cat = core::content::catalogue;
namespace content = app::join::content;
namespace ev = records::telemetry_event;
using content::ContentFailure;
using content::MapFailureStage;
namespace fs = std::filesystem;

constexpr std::string_view install_target = "quillmar_app::catalogue";

ContentFailure failure(std::string message, MapFailureStage stage, content::MapDownloadError error) {
  return ContentFailure{std::move(message), stage, error};
}

// The checks and the copy after a finished download, blocking.
records::Result<fs::path, ContentFailure> place_archive(const StagedDownload& download, const InstallJob& job,
                                                        const fs::path& target) {
  const core::install::StagedArchive staged{download.path, download.filename};
  auto maps = content::verify_archive(staged);
  if (!maps)
    return records::Err{
        failure(maps.error().text(), MapFailureStage::Archive, content::download_failure_reason(maps.error()))};
  if (job.wanted_map) {
    auto match = core::install::check_wanted_map(*maps, *job.wanted_map, std::nullopt);
    if (!match)
      return records::Err{
          failure(match.error().text(), MapFailureStage::Mismatch, content::download_failure_reason(match.error()))};
  }
  auto installed = content::install_archive(staged, target);
  if (!installed)
    return records::Err{failure(installed.error().text(), MapFailureStage::Install,
                                content::download_failure_reason(installed.error()))};
  return std::move(*installed);
}

std::uint64_t now_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

struct Installed {
  records::InstalledItem item;
};
using StepsResult = records::Result<Installed, ContentFailure>;

// The install steps: target, staging, client, download, confirming, checks
// and copy. The staging folder is gone when they end.
asio::awaitable<StepsResult> install_steps(const InstallServices& services, const records::Session& session,
                                           const InstallJob& job, CancelSignal& cancel) {
  using Target = records::Result<fs::path, std::string>;
  auto target = co_await host::run_blocking<Target>(services.blocking, [&] { return services.target(session); });
  if (!target)
    co_return records::Err{failure(target.error(), MapFailureStage::Setup, content::MapDownloadError::Unknown)};
  // The answer names the installed file's path: one that JSON cannot carry
  // is refused now, before anything is downloaded or written.
  const fs::path destination = *target / job.file.filename;
  if (!records::json::path_text(destination))
    co_return records::Err{failure(std::string(records::json::invalid_path_text), MapFailureStage::Setup,
                                   content::MapDownloadError::Unknown)};

  using Made = records::Result<core::content::StagingFolder, ContentFailure>;
  auto made = co_await host::run_blocking<Made>(services.blocking,
                                                [&] { return content::make_staging_folder(services.temporary_root); });
  if (!made) co_return records::Err{made.error()};
  std::optional<core::content::StagingFolder> staging(std::move(*made));

  auto client = core::content::mohdb::download_client(services.ca_file);
  if (!client)
    co_return records::Err{
        failure(client.error().text(), MapFailureStage::Setup, content::mohdb_failure_reason(client.error()))};

  ProgressReporter reporter(services.send, job.file.size);
  const std::function<void(std::uint64_t)> progress = [&reporter](std::uint64_t received) { reporter(received); };
  auto downloaded = co_await host::run_blocking<DownloadOutcome>(
      services.blocking, [&] { return services.download(*client, job.file, staging->path(), progress, cancel); });
  if (std::holds_alternative<DownloadCancelled>(downloaded))
    co_return records::Err{
        failure(std::string(cancelled_message), MapFailureStage::Download, content::MapDownloadError::Unknown)};
  if (const auto* error = std::get_if<core::content::mohdb::MohdbError>(&downloaded))
    co_return records::Err{failure(error->text(), MapFailureStage::Download, content::mohdb_failure_reason(*error))};
  const auto& staged = std::get<StagedDownload>(downloaded);

  if (services.send) services.send(Confirming{});

  auto placed = co_await host::run_blocking<records::Result<fs::path, ContentFailure>>(services.blocking, [&] {
    auto done = place_archive(staged, job, *target);
    staging.reset();  // the folder goes with what it holds
    return done;
  });
  if (!placed) co_return records::Err{placed.error()};

  records::InstalledItem item;
  item.id = job.id;
  item.kind = job.kind;
  item.title = job.title;
  item.page_url = job.page_url;
  item.filename = staged.filename;
  item.path = *placed;
  item.sha256 = staged.sha256;
  item.size = job.file.size;
  item.installed_at = now_seconds();
  co_return Installed{std::move(item)};
}

}  // namespace

std::optional<InstallJob> installable_file(const cat::CatalogueEntry& entry) {
  if (!entry.file) return std::nullopt;
  InstallJob job{entry.id, entry.kind, entry.title, entry.page_url, *entry.file, std::nullopt};
  if (entry.kind == records::CatalogueKind::Map) {
    if (!entry.candidate) return std::nullopt;
    job.wanted_map = entry.candidate->map_name;
  }
  return job;
}

void ProgressReporter::operator()(std::uint64_t received) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t next = last_reported_ > max - progress_step_bytes ? max : last_reported_ + progress_step_bytes;
  if (received != 0 && received < next) return;
  last_reported_ = received;
  if (send_) send_(Downloading{received, total_});
}

DownloadOutcome download_entry(const core::content::mohdb::MohdbClient& client, const cat::InstallableFile& file,
                               const fs::path& folder, const std::function<void(std::uint64_t)>& progress,
                               CancelSignal& cancel) {
  auto done = core::content::mohdb::download_file(
      client, file, folder, [&progress](std::uint64_t received, std::optional<std::uint64_t>) { progress(received); },
      cancel);
  if (done) return std::move(*done);
  if (cancel.fired() || core::content::mohdb::is_cancelled(done.error())) return DownloadCancelled{};
  return std::move(done).error();
}

fs::path temporary_root() { return core::content::system_temporary_folder(); }

asio::awaitable<records::Result<InstallOutcome, std::string>> install_catalogue_item(InstallServices services,
                                                                                     records::Session session,
                                                                                     std::uint64_t id,
                                                                                     CatalogueState& state) {
  using Rejected = records::Err<std::string>;
  const auto entry = cached_entry(state, id);
  if (!entry) co_return Rejected{std::string(details_gone_message)};
  const auto job = installable_file(*entry);
  if (!job) co_return Rejected{std::string(no_file_message)};

  auto cancel = std::make_shared<CancelSignal>();
  {
    std::lock_guard lock(state.installs_lock);
    if (!state.installs.emplace(id, cancel).second) co_return Rejected{std::string(already_installing_message)};
  }
  logs::info(install_target, "installing catalogue entry",
             {{"id", id},
              {"kind", job->kind == records::CatalogueKind::Map ? "Map" : "Mod"},
              {"filename", job->file.filename}});
  const auto report = [&](records::TelemetryEvent event) {
    if (services.report) services.report(std::move(event));
  };
  report(ev::MapDownloadStarted{records::DownloadSource::Browse, 1, job->kind});

  StepsResult steps =
      records::Err{failure("the install ended abnormally", MapFailureStage::Setup, content::MapDownloadError::Unknown)};
  try {
    steps = co_await install_steps(services, session, *job, *cancel);
  } catch (const std::exception& e) {
    steps = records::Err{failure(std::string("the install ended abnormally: ") + e.what(), MapFailureStage::Setup,
                                 content::MapDownloadError::Unknown)};
  }
  {
    std::lock_guard lock(state.installs_lock);
    state.installs.erase(id);
  }

  if (!steps) {
    const ContentFailure& failed = steps.error();
    if (failed.message == cancelled_message) co_return Rejected{std::string(cancelled_message)};
    logs::warn(install_target, "catalogue install failed", {{"id", id}, {"reason", failed.message}});
    report(ev::MapDownloadFailed{records::DownloadSource::Browse, 1, failed.stage, failed.error, job->kind});
    co_return Rejected{failed.message};
  }

  report(ev::MapDownloadCompleted{records::DownloadSource::Browse, 1, job->kind});
  const records::InstalledItem& item = steps->item;
  if (services.record) {
    using Added = records::Result<void, installed::RecordError>;
    auto added = co_await host::run_blocking<Added>(services.blocking,
                                                    [&] { return installed::add_item(*services.record, item); });
    if (!added) logs::warn(install_target, "could not record the install", {{"error", added.error().text}});
  }
  logs::info(install_target, "installed catalogue entry", {{"id", id}, {"path", host::display_path(item.path)}});
  co_return InstallOutcome{id, item.path, ItemState::Installed};
}

void cancel_catalogue_install(CatalogueState& state, std::uint64_t id) {
  std::lock_guard lock(state.installs_lock);
  const auto found = state.installs.find(id);
  if (found == state.installs.end()) return;
  logs::info(install_target, "catalogue install cancellation requested", {{"id", id}});
  found->second->fire();
}

}  // namespace app::catalogue
