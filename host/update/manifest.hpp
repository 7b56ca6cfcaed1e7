// The release manifest: {"version", "notes", "pub_date", "platforms": {key:
// {"url", "signature"}}}, at most 1 MiB of JSON. The platform key is
// "linux-" and the machine as `uname -m` names it ("linux-x86_64",
// "linux-aarch64"); "signature" is the base64 text of the package's whole
// .minisig file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace host::update {

inline constexpr std::size_t max_manifest_bytes = 1024 * 1024;

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // This platform's entry; none when the manifest has no entry for it.
  std::optional<PlatformEntry> entry;
};

// Reads the manifest and picks the entry of `platform`; fails with the
// reader's reason (a text) when the JSON does not have this shape.
records::Result<Manifest, std::string> read_manifest(std::string_view text, std::string_view platform);

// The key of the machine this runs on: "linux-" + `uname -m`.
std::string platform_key();

}  // namespace host::update
