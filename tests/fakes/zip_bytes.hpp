// Small ZIP archives made in memory for the tests: entries with a method,
// a Unix mode (or none, as an archive made elsewhere) and links.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

struct ZipEntry {
  std::string name{};
  std::string content{};
  std::int32_t method = ZIP_CM_DEFLATE;
  std::optional<unsigned> unix_mode{};  // full st_mode (type and permission bits); none: made on DOS
};

// The archive's bytes; empty when libzip refused something.
inline std::vector<std::uint8_t> zip_bytes(const std::vector<ZipEntry>& entries) {
  std::string name = (std::filesystem::temp_directory_path() / "quillmar-zip-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  int error = 0;
  zip_t* archive = zip_open(name.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  bool ok = archive != nullptr;
  for (const auto& e : entries) {
    if (!ok) break;
    zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
    const zip_int64_t at = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (at < 0) {
      zip_source_free(source);
      ok = false;
      break;
    }
    const auto index = static_cast<zip_uint64_t>(at);
    ok = zip_set_file_compression(archive, index, e.method, 0) == 0;
    // One fixed time (2020-01-01 12:00): two archives made from the same
    // entries are the same bytes, whenever they are made.
    if (ok) ok = zip_file_set_dostime(archive, index, 12 << 11, (40 << 9) | (1 << 5) | 1, 0) == 0;
    if (ok && e.unix_mode)
      ok = zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, *e.unix_mode << 16) == 0;
    if (ok && !e.unix_mode) ok = zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, 0) == 0;
  }
  if (archive != nullptr && (!ok || zip_close(archive) != 0)) {
    zip_discard(archive);
    ok = false;
  }
  std::vector<std::uint8_t> bytes;
  if (ok) {
    std::ifstream in(name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(name);
  return bytes;
}

// Sets the uncompressed size that every header of the archive declares for
// its entries (local and central), leaving the data as it is.
inline void declare_unpacked_size(std::vector<std::uint8_t>& bytes, std::uint32_t size) {
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
  };
  for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
    if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x03 && bytes[i + 3] == 0x04) put(i + 22);
    if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x01 && bytes[i + 3] == 0x02) put(i + 24);
  }
}

}  // namespace fakes
