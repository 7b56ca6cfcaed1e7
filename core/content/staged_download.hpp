// The content downloads' side of the staged download (`host/staged_download`):
// the client settings and limits of a package download attempt and the
// cadence of its progress reports. The streaming itself, the staging file
// and the staging folder are the host's, named here as the content code
// has always named them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host/http/client.hpp"
#include "host/staged_download.hpp"

namespace core::content {

using host::DigestKind;
using host::download_piece_bytes;
using host::is_staging_folder_name;
using host::staging_folder_pattern;
using host::staging_folder_prefix;
using host::StagingFile;
using host::StagingFolder;
using host::stream_into_folder;
using host::StreamedBody;
using host::StreamFailure;
using host::StreamSettings;
using host::sweep_staging_folders;
using host::system_temporary_folder;

// The limits of one package download attempt: connecting, silence (no byte
// received), and the whole attempt. A package may take long; a dead
// connection may not.
inline constexpr std::chrono::milliseconds download_connect_timeout{15'000};
inline constexpr std::chrono::milliseconds download_silence_timeout{30'000};
inline constexpr std::chrono::milliseconds download_attempt_timeout{30 * 60'000};

// The content user agent and the limits above; `ca_file` is `tls.ca_file`.
host::http::ClientSettings download_client_settings(std::string ca_file);

// The bytes between two progress reports of a download.
inline constexpr std::uint64_t progress_step_bytes = 256 * 1024;

// Which running counts are reported: 0 (each attempt's start) and then the
// first count at or beyond the last reported one plus 256 KiB.
class ProgressStep {
 public:
  bool due(std::uint64_t received) {
    const std::uint64_t next = last_ > UINT64_MAX - progress_step_bytes ? UINT64_MAX : last_ + progress_step_bytes;
    if (received != 0 && received < next) return false;
    last_ = received;
    return true;
  }

 private:
  std::uint64_t last_ = 0;
};

}  // namespace core::content
