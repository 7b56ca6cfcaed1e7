// The download of one package a server's Trovanex list names: attempts with
// the delays 1 s, 3 s and 10 s, each streaming the body into a temporary
// file of the staging folder (made once a 2xx answer arrived) while MD5 runs
// over it; a digest other than the list's deletes the file and is not
// retried; the proved file is moved to the staging folder joined with the
// package's name, never over an existing file.
//
// A package over 2 GiB, declared or received, fails as a request that is
// not repeated. One attempt may take 30 minutes, with 15 s to connect and
// 30 s of silence at most (`download_client`).
//
// Blocking: run it on the blocking pool.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/content/trovanex/trovanex.hpp"
#include "core/install/archive_gate.hpp"
#include "core/retry/cancel_signal.hpp"

namespace core::content::trovanex {

inline constexpr std::uint64_t max_package_bytes = std::uint64_t{2} * 1024 * 1024 * 1024;
inline constexpr std::array<retry::Delay, 3> download_delays{retry::Delay{1000}, retry::Delay{3000},
                                                             retry::Delay{10000}};

records::Result<host::http::Client, TrovanexError> download_client(std::string ca_file = {});

// Called with 0 once an attempt's answer was accepted and its file is open,
// then after each piece is hashed and written, with the attempt's running
// count; beside it the answer's declared length (none when it gave none).
using PackageProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> declared)>;

records::Result<install::StagedArchive, TrovanexError> download_once(const host::http::Client& client,
                                                                     const TrovanexEntry& entry,
                                                                     const std::filesystem::path& staging,
                                                                     const PackageProgress& progress);

// `sleep` takes the pause between attempts (tests pass one that takes no time).
records::Result<install::StagedArchive, TrovanexError> download_package(
    const host::http::Client& client, const TrovanexEntry& entry, const std::filesystem::path& staging,
    const PackageProgress& progress, const retry::Sleeper& sleep = retry::cancellable_sleep);

}  // namespace core::content::trovanex
