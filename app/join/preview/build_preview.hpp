// The join preview of one server: the content folders indexed, the server's
// maps assessed, its own Trovanex list read, and, when that list does not
// stand in the way, each missing map looked up in the moh-db catalogue (one
// progress message per look-up), then the maps assessed again with those
// look-ups. Nothing is written and nothing is kept.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "app/join/records.hpp"
#include "core/join/assess.hpp"
#include "records/compatibility.hpp"
#include "records/result.hpp"
#include "records/session.hpp"

namespace app::join::preview {

// The maps to look up: those of the preflight whose checksum differs or
// which are absent, with a map key, in preflight order.
using core::join::wanted_maps;

struct PreviewInputs {
  records::Session session;
  records::Server server;
  std::vector<std::filesystem::path> content_folders;  // in reading order
  std::string mohdb_api;                               // the catalogue's base address
  std::string ca_file;                                 // the `tls.ca_file` setting
  // One call per catalogue look-up; empty: none sent.
  std::function<void(const records::PreviewProgress&)> progress;
  // Whether this build has a catalogue; without one no look-up is made and
  // every missing map has no source.
  bool catalogue = true;
};

// The preview, or the failure's text.
asio::awaitable<records::Result<JoinPreview, std::string>> build_preview(asio::any_io_executor blocking,
                                                                         PreviewInputs inputs);

}  // namespace app::join::preview
