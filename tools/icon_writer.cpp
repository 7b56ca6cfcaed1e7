// Writes the program's icon, as the program draws it (app/icons), into a
// hicolor icon theme folder: <folder>/<n>x<n>/apps/<name>.png for each size
// given. Build-time tool; the desktop files install what it writes.
//
// Usage: icon-writer <folder> <name> <size>...
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/icons/icons.hpp"

namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& out, std::string_view type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put_u32(out, static_cast<std::uint32_t>(
                   crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGBA PNG of the image, rows unfiltered; empty when zlib fails.
std::string png_of(const shell::RgbaImage& image) {
  std::string raw;
  raw.reserve((std::size_t{image.width} * 4 + 1) * image.height);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    raw.push_back('\0');  // filter: none
    const auto* start = image.pixels.data() + std::size_t{row} * image.width * 4;
    raw.append(reinterpret_cast<const char*>(start), std::size_t{image.width} * 4);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, image.width);
  put_u32(header, image.height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter method, no interlace
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: icon-writer <folder> <name> <size>...\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::string name = argv[2];
  for (int i = 3; i < argc; ++i) {
    const long size = std::strtol(argv[i], nullptr, 10);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "icon-writer: not a size: %s\n", argv[i]);
      return 2;
    }
    const std::string side = std::to_string(size);
    std::string square = side + "x";
    square += side;
    const std::filesystem::path apps = folder / square / "apps";
    std::error_code error;
    std::filesystem::create_directories(apps, error);
    const std::string png = png_of(app::icons::icon_bitmap(static_cast<std::uint32_t>(size)));
    std::ofstream file(apps / (name + ".png"), std::ios::binary | std::ios::trunc);
    if (error || png.empty() || !file.write(png.data(), static_cast<std::streamsize>(png.size())) || !file.flush()) {
      std::fprintf(stderr, "icon-writer: could not write the %s icon under %s\n", side.c_str(), folder.c_str());
      return 1;
    }
  }
  return 0;
}
