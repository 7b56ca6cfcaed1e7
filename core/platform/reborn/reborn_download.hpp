// Fetching a pinned Reborn package: one bounded download of the package's
// address into a staging file (at most 8 MiB, with progress and the
// install's cancel flag), read back whole and checked against the pinned
// size and digest; the staging file is gone when this returns.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/package/download.hpp"
#include "core/platform/reborn/reborn_archive.hpp"
#include "host/http/client.hpp"
#include "records/result.hpp"

namespace core {

inline constexpr std::string_view http_user_agent = "Quillmar/0.1";

// A client whose user agent is "Quillmar/0.1" and whose whole exchange is
// bounded by `timeout`; `ca_file` adds trusted certificates (empty: the
// system's alone). Fails with the client error when it cannot be built.
records::Result<host::http::Client, platform::reborn::RebornError> http_client(std::chrono::nanoseconds timeout,
                                                                               std::string ca_file = {});

}  // namespace core

namespace core::platform::reborn {

inline constexpr std::chrono::seconds reborn_download_timeout{120};

// The package's verified bytes, its transfer run on `blocking`.
asio::awaitable<records::Result<std::vector<std::uint8_t>, RebornError>> download_reborn_archive(
    asio::any_io_executor blocking, host::http::Client client, const RebornPackage& package,
    package::ProgressSink progress, const std::atomic<bool>& cancel);

}  // namespace core::platform::reborn
