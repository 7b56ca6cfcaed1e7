/*
 * Reads a release manifest in two passes: the outer object first, with its platforms left as raw
 * JSON, then the single entry that matches the caller's platform key. The shapes declared here
 * tell the JSON reader which member each field fills.
 */
#include "host/update/manifest.hpp"

#include <sys/utsname.h>

#include "records/json/json.hpp"

namespace host::update {
namespace json = records::json;

constexpr auto json_shape(json::Of<PlatformEntry>) {
  using json::field;
  return json::record<PlatformEntry>("PlatformEntry", field("url", &PlatformEntry::url),
                                     field("signature", &PlatformEntry::signature));
}

namespace {

// `platforms` stays an unread value, so a malformed entry for another machine does not fail this
// one.
struct ManifestText {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  json::Value platforms;
};

constexpr auto json_shape(json::Of<ManifestText>) {
  using json::field;
  return json::record<ManifestText>("Manifest", field("version", &ManifestText::version),
                                    field("notes", &ManifestText::notes), field("pub_date", &ManifestText::pub_date),
                                    field("platforms", &ManifestText::platforms));
}

}  // namespace

records::Result<Manifest, std::string> read_manifest(std::string_view text, std::string_view platform) {
  // Tested before parsing, so oversized text is never parsed; exactly 1048576 bytes still passes.
  if (text.size() > max_manifest_bytes) {
    return records::Err{"the manifest is larger than " + std::to_string(max_manifest_bytes) + " bytes"};
  }
  auto read = json::read_text<ManifestText>(text);
  if (!read) return records::Err{std::move(read).error()};
  if (!read->platforms.is_object()) return records::Err{std::string("\"platforms\" is not an object")};
  Manifest out{std::move(read->version), std::move(read->notes), std::move(read->pub_date), std::nullopt};
  // A missing platform is no error: `entry` stays empty and the caller decides. An entry that is
  // there but malformed does fail, with the platform named in the reason.
  if (const json::Value* entry = read->platforms.find(platform)) {
    auto picked = json::read_value<PlatformEntry>(*entry);
    if (!picked) return records::Err{"the entry of " + std::string(platform) + ": " + picked.error()};
    out.entry = std::move(*picked);
  }
  return out;
}

std::string platform_key() {
  utsname name{};
  if (::uname(&name) != 0) return "linux-unknown";
  return std::string("linux-") + name.machine;
}

}  // namespace host::update
