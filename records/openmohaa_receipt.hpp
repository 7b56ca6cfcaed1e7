// The OpenMoHAA install receipt (".quillmar-openmohaa.json" in a game
// folder): which published release the program installed there, and the
// digest the client program had right after. Written pretty (two-space
// indent, no final line break) after an install or update; read back to
// tell whether the client in the folder is still that release.
#pragma once

#include <cstdint>
#include <string>

#include "records/enums.hpp"
#include "records/json/record.hpp"

namespace records {

inline constexpr std::uint8_t openmohaa_receipt_format = 1;

struct OpenMohaaInstallReceipt {
  std::uint8_t format = openmohaa_receipt_format;  // any value in range reads; the caller judges it
  ReleaseChannel channel;
  std::string version;  // the release's tag as published
  std::string asset_name;
  std::string release_digest;  // "sha256:" and 64 lower-case hexadecimal digits
  std::string client_sha256;   // 64 lower-case hexadecimal digits

  bool operator==(const OpenMohaaInstallReceipt&) const = default;
};

constexpr auto json_shape(json::Of<OpenMohaaInstallReceipt>) {
  using json::field;
  using R = OpenMohaaInstallReceipt;
  return json::record<R>("OpenMohaaInstallReceipt", field("format", &R::format), field("channel", &R::channel),
                         field("version", &R::version), field("asset_name", &R::asset_name),
                         field("release_digest", &R::release_digest), field("client_sha256", &R::client_sha256));
}

}  // namespace records
