// The server's own Trovanex list for a join: fetched from its
// "pr_downloads" address (one request, 15 s in all, a body of at most
// 1 MiB), read, and counted against the content folders (how many distinct
// packages are not in place). It never fails: a list that cannot be
// fetched or read is a preview whose non-result says why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "app/join/records.hpp"
#include "records/server.hpp"

namespace app::join::preview {

// The largest list body read; a longer one is a failed request.
inline constexpr std::uint64_t max_list_bytes = 1024 * 1024;

// None when the server publishes no list address. Blocking.
std::optional<TrovanexPreview> lookup_trovanex_now(const std::vector<std::filesystem::path>& content_folders,
                                                   const records::Server& server, const std::string& ca_file);

// The same, run on the blocking pool.
asio::awaitable<std::optional<TrovanexPreview>> lookup_trovanex(asio::any_io_executor blocking,
                                                                std::vector<std::filesystem::path> content_folders,
                                                                records::Server server, std::string ca_file);

}  // namespace app::join::preview
