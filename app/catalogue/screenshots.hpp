// One screenshot of a cached catalogue entry as a data: URL, fetched once
// per run from the catalogue's storage host and kept in the state's images.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/catalogue/state.hpp"
#include "records/result.hpp"

namespace app::catalogue {

// RFC 4648 base64, standard alphabet, padded, on one line.
std::string base64_standard(std::string_view bytes);

struct ScreenshotServices {
  asio::any_io_executor blocking;
  std::string mohdb_api;  // the client's settings
  std::string ca_file;
  core::content::catalogue::CatalogueSites sites;
};

// The data URL, or the rejection's text ("moh-db lists no such
// screenshot.", "moh-db image is too large", ...). Failures cache nothing.
asio::awaitable<records::Result<std::string, std::string>> catalogue_image(ScreenshotServices services,
                                                                           CatalogueState& state, std::uint64_t id,
                                                                           std::uint64_t index);

}  // namespace app::catalogue
