// Installing one catalogue entry: the entry cached by a browse or a
// played-now look-up is downloaded into a fresh staging folder (with
// progress and a cancel), checked, and copied into the session's content
// folder without replacing anything, then recorded. At most one install
// per entry runs at a time.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/catalogue/install_records.hpp"
#include "app/catalogue/state.hpp"
#include "app/join/content/failure_reasons.hpp"
#include "core/content/catalogue/entries.hpp"
#include "core/content/mohdb/download.hpp"
#include "core/content/mohdb/mohdb.hpp"
#include "core/install/archive_gate.hpp"
#include "records/installed_content.hpp"
#include "records/result.hpp"
#include "records/session.hpp"
#include "records/telemetry_event.hpp"

namespace app::catalogue {

inline constexpr std::string_view details_gone_message = "Quillmar no longer has these details. Search again.";
inline constexpr std::string_view no_file_message = "moh-db has no file Quillmar can install for this.";
inline constexpr std::string_view already_installing_message = "This is already being installed.";
inline constexpr std::string_view cancelled_message = "cancelled";

// Progress steps are sent at the start of each attempt and then at most one
// per this many bytes.
inline constexpr std::uint64_t progress_step_bytes = 256 * 1024;

// What one install takes out of its entry.
struct InstallJob {
  std::uint64_t id = 0;
  records::CatalogueKind kind;
  std::string title;
  std::string page_url;
  core::content::catalogue::InstallableFile file;
  std::optional<std::string> wanted_map;  // maps: the map the package must hold
};

// None when the entry has no installable file, or is a map without a
// candidate (no map key).
std::optional<InstallJob> installable_file(const core::content::catalogue::CatalogueEntry& entry);

// Turns received byte counts into "downloading" steps: always for 0 (the
// start of an attempt), else once the count is 256 KiB past the last step.
class ProgressReporter {
 public:
  using Send = std::function<void(const CatalogueInstallStep&)>;
  ProgressReporter(Send send, std::uint64_t total) : send_(std::move(send)), total_(total) {}
  void operator()(std::uint64_t received);

 private:
  Send send_;
  std::uint64_t total_ = 0;
  std::uint64_t last_reported_ = 0;
};

// A finished download in the staging folder: its path (the folder joined
// with the published name), that name, and the SHA-256 of the bytes.
using StagedDownload = core::content::mohdb::StagedArchive;

// How a download ended.
struct DownloadCancelled {};
using DownloadOutcome = std::variant<StagedDownload, core::content::mohdb::MohdbError, DownloadCancelled>;

// The download of the job's file into the staging folder, blocking: the
// client, the file, the folder, the byte-count callback and the install's
// cancel signal.
using DownloadFile = std::function<DownloadOutcome(
    const core::content::mohdb::MohdbClient&, const core::content::catalogue::InstallableFile&,
    const std::filesystem::path&, const std::function<void(std::uint64_t)>&, CancelSignal&)>;

// What one install reaches; tests replace each part.
struct InstallServices {
  asio::any_io_executor blocking;
  std::string ca_file;  // tls.ca_file
  // The folder that receives content for the session, or the failure's text.
  std::function<records::Result<std::filesystem::path, std::string>(const records::Session&)> target;
  DownloadFile download;
  // Sends one step on the install's channel; a failed send is ignored.
  std::function<void(const CatalogueInstallStep&)> send;
  std::function<void(records::TelemetryEvent)> report;
  // The install record; none leaves the install unrecorded.
  std::optional<std::filesystem::path> record;
  // Where staging folders are made: $TMPDIR, else /tmp.
  std::filesystem::path temporary_root;
};

// The download of the catalogue install: `download_file` with the byte
// counts handed to `progress`; a download the cancel stopped (before its
// request, in a retry wait or mid-body) ends as cancelled.
DownloadOutcome download_entry(const core::content::mohdb::MohdbClient& client,
                               const core::content::catalogue::InstallableFile& file,
                               const std::filesystem::path& folder, const std::function<void(std::uint64_t)>& progress,
                               CancelSignal& cancel);

// $TMPDIR when it names an absolute folder, else /tmp.
std::filesystem::path temporary_root();

// The install, answered with its outcome or the rejection's text
// ("cancelled" for a cancelled download).
asio::awaitable<records::Result<InstallOutcome, std::string>> install_catalogue_item(InstallServices services,
                                                                                     records::Session session,
                                                                                     std::uint64_t id,
                                                                                     CatalogueState& state);

// Fires the cancel of the entry's running install, if one runs.
void cancel_catalogue_install(CatalogueState& state, std::uint64_t id);

}  // namespace app::catalogue
