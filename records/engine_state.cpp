/*
 * Checks the texts of an engine state record for valid UTF-8, map keys included, and stops at the
 * first bad one.
 */
#include "records/engine_state.hpp"

#include "records/json/path_text.hpp"

namespace records {
namespace {

bool map_is_utf8(const ReceiptMap& map) {
  for (const auto& [key, receipt] : map)
    if (!json::valid_utf8(key) || !json::valid_utf8(receipt.sha256)) return false;
  return true;
}

}  // namespace

bool texts_are_utf8(const StateFile& state) {
  if (!map_is_utf8(state.original)) return false;
  // Without a patch receipt the originals checked above were the only texts.
  if (!state.reborn) return true;
  const auto& r = *state.reborn;
  return json::valid_utf8(r.version) && json::valid_utf8(r.source_commit) && json::valid_utf8(r.filename) &&
         json::valid_utf8(r.archive_sha256) && map_is_utf8(r.files);
}

}  // namespace records
