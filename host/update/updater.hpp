// The self-updater: reads the release manifest, offers a strictly newer
// version for this platform, downloads its package and verifies the
// package's minisign signature before handing it over. Installing is
// install.hpp's job.
//
// Every exchange goes through host/http, https only (the manifest and
// package addresses, and every redirect): the `timeout` bounds the
// connection and each silence, not the whole transfer, so a slow link that
// keeps moving is not cut off. The package streams into a staging file
// (`host/staged_download`) while the BLAKE2b-512 digest that a prehashed
// signature signs runs over it, so that it costs a few buffers of memory,
// not its size; only a signature over the file itself (minisign's legacy
// form) has it read back whole. At most `max_package` bytes: a larger
// announced length is refused before the body is read, and a body that
// outgrows the cap is cut. The staging folder goes with the download's
// result, on every path; a killed download leaves it unlocked, for the next
// staging or the start-up sweep.
//
// The manifest is not signed, so the signature's trusted comment names the
// release it was made for: it must begin with "quillmar <version>
// <platform>", then end or go on after a space or a tab (releases are signed
// with `minisign -S -t "quillmar <version> <platform>"`). A validly signed
// old package offered as a new version is refused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/http/client.hpp"
#include "host/staged_download.hpp"
#include "host/update/error.hpp"
#include "host/update/minisign.hpp"
#include "records/result.hpp"

namespace host::update {

inline constexpr std::uint64_t default_max_package = 256ull * 1024 * 1024;

struct UpdaterSettings {
  std::string public_key;    // the key setting as stored: base64 of a .pub file
  std::string manifest_url;  // https
  std::string current_version;
  std::string ca_file;  // the `tls.ca_file` setting
  std::chrono::milliseconds timeout{30000};
  std::uint64_t max_package = default_max_package;
  std::string platform;  // empty: this machine's key
};

// A release on offer: what the manifest says of it for this platform.
struct Release {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string platform;
  std::string url;
  std::string signature;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{30000};
};

// What a download reports, on the thread that runs it.
struct DownloadWatch {
  // Each piece of the body: its length, and the announced size.
  std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)> chunk;
  // Once the whole body is in, before the signature is checked.
  std::function<void()> complete;
};

// A verified package in its staging file; the file and its folder are
// removed when this goes.
struct DownloadedUpdate {
  StagingFolder folder;
  StagingFile file;  // after the folder: removed before it
  std::uint64_t size = 0;

  const std::filesystem::path& path() const { return file.path(); }
};

class Updater {
 public:
  // Refuses a manifest address that is not https and a key that cannot be
  // read.
  static records::Result<Updater, UpdateError> create(UpdaterSettings settings);

  // The release the manifest offers when it is strictly newer than the
  // running version; none when it is not, or has no entry for this platform.
  records::Result<std::optional<Release>, UpdateError> check(const std::atomic<bool>* cancel = nullptr) const;

  // The release's package in a staging folder made in `staging_root`, its
  // signature verified; one GET with the release's headers (Accept
  // "application/octet-stream" unless they hold one).
  records::Result<DownloadedUpdate, UpdateError> download(
      const Release& release, const DownloadWatch& watch, const std::atomic<bool>* cancel = nullptr,
      const std::filesystem::path& staging_root = system_temporary_folder()) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Updater(UpdaterSettings settings, PublicKey key, http::Client client)
      : settings_(std::move(settings)), key_(key), client_(std::move(client)) {}

  UpdaterSettings settings_;
  PublicKey key_;
  http::Client client_;
};

// Whether the manifest location reads as an address (any scheme); the
// address reader's reason when it does not.
records::Result<void, std::string> read_address(std::string_view location);

// Whether a trusted comment names this release: "quillmar <version>
// <platform>", then its end, a space or a tab.
bool names_release(std::string_view trusted_comment, std::string_view version, std::string_view platform);

}  // namespace host::update
