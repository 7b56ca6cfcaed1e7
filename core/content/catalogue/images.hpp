// Screenshots from the catalogue's storage host: which answers count as an
// image, and how large one may be.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace core::content::catalogue {

// The largest screenshot taken, declared or streamed (exactly this passes).
inline constexpr std::uint64_t max_image_bytes = 4 * 1024 * 1024;

// The MIME type of a Content-Type value: its part before ";", trimmed of
// spaces and tabs, in lower case; "image/jpg" reads as "image/jpeg". Only
// JPEG, PNG, WebP and GIF are images here.
std::optional<std::string_view> image_mime(std::string_view content_type);

}  // namespace core::content::catalogue
