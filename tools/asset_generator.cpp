// Packs the interface folder into the constant tables of the AssetStore.
//
//   asset-generator <interface folder> <output .cpp> <namespace>
//
// Every page, style sheet, script and media file of the folder (tests and
// hidden files aside) becomes one Brotli stream under the key "/" + its path.
// Every ".js" file's SHA-256 becomes a script source "'sha256-<base64>'" for
// the pages' content security policy; the list is sorted by its text. Each
// ".html" file gets an entry in the page hash map (empty: the pages carry no
// inline script or style). Both maps are laid out as perfect-hash tables.
//
// The output defines `config::AssetStore <namespace>::asset_store()` and is
// written through a temporary file and one rename, so a failed run never
// leaves a half-written source behind.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/perfect_hash.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int brotli_quality = 11;
constexpr int brotli_window_bits = 22;
// The interface is a few hundred files; a folder with far more than this is
// not the interface folder.
constexpr std::size_t max_files = 4096;
constexpr std::uintmax_t max_file_size = 16u << 20;

struct Packed {
  std::string key;
  std::vector<std::uint8_t> stream;
  std::string script_source;  // empty for anything but ".js"
};

bool packed_kind(const fs::path& p) {
  static const char* const kinds[] = {".html", ".css",  ".js",  ".mjs",  ".json",  ".svg", ".png", ".jpg", ".jpeg",
                                      ".gif",  ".webp", ".ico", ".woff", ".woff2", ".wav", ".ogg", ".mp3"};
  const std::string ext = p.extension().string();
  for (const char* k : kinds) {
    if (ext == k) return true;
  }
  return false;
}

bool skipped(const fs::path& relative) {
  for (const auto& part : relative) {
    const std::string s = part.string();
    if (!s.empty() && s[0] == '.') return true;
    if (s == "node_modules") return true;
  }
  const std::string name = relative.filename().string();
  auto ends_with = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends_with(".test.mjs") || ends_with(".test.js");
}

bool read_file(const fs::path& p, std::vector<std::uint8_t>& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = 64;
  out.resize(size);
  if (!BrotliEncoderCompress(brotli_quality, brotli_window_bits, BROTLI_MODE_GENERIC, data.size(), data.data(), &size,
                             out.data())) {
    return false;
  }
  out.resize(size);
  return true;
}

std::string sha256_source(const std::vector<std::uint8_t>& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr)) return {};
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

void write_displacements(std::ostream& os, const std::string& name, const config::perfect_hash::Layout& layout) {
  os << "constexpr config::perfect_hash::Displacement " << name << "[] = {";
  for (std::size_t i = 0; i < layout.displacements.size(); ++i) {
    os << (i % 8 == 0 ? "\n    " : " ") << "{" << layout.displacements[i].d1 << ", " << layout.displacements[i].d2
       << "},";
  }
  os << "\n};\n";
}

int fail(const std::string& message) {
  std::cerr << "asset-generator: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: asset-generator <interface folder> <output .cpp> <namespace>");
  const fs::path root = argv[1];
  const fs::path output = argv[2];
  const std::string ns = argv[3];

  // The files, in key order so that the output does not depend on the walk.
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_directory(root, ec)) {
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) return fail("cannot read " + root.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
      if (ec) return fail("cannot read " + root.string() + ": " + ec.message());
      const fs::path rel = it->path().lexically_relative(root);
      if (skipped(rel)) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file() || !packed_kind(rel)) continue;
      if (files.size() == max_files) return fail("more than 4096 files under " + root.string());
      files.push_back(rel);
    }
  }
  // A missing or empty folder packs an empty store: the program then answers
  // every request with "asset not found", and the build does not fail.

  std::vector<Packed> packed;
  for (const fs::path& rel : files) {
    Packed p;
    p.key = "/" + rel.generic_string();
    if (fs::file_size(root / rel, ec) > max_file_size || ec) return fail("file too large or unreadable: " + p.key);
    std::vector<std::uint8_t> data;
    if (!read_file(root / rel, data)) return fail("cannot read " + (root / rel).string());
    if (!compress(data, p.stream)) return fail("cannot compress " + p.key);
    if (rel.extension() == ".js") {
      p.script_source = sha256_source(data);
      if (p.script_source.empty()) return fail("cannot hash " + p.key);
    }
    packed.push_back(std::move(p));
  }
  std::sort(packed.begin(), packed.end(), [](const Packed& a, const Packed& b) { return a.key < b.key; });

  std::vector<std::string> script_sources;
  std::vector<std::string> pages;
  for (const Packed& p : packed) {
    if (!p.script_source.empty()) script_sources.push_back(p.script_source);
    if (p.key.size() >= 5 && p.key.compare(p.key.size() - 5, 5, ".html") == 0) pages.push_back(p.key);
  }
  std::sort(script_sources.begin(), script_sources.end());

  std::vector<std::string_view> asset_keys;
  asset_keys.reserve(packed.size());
  for (const Packed& p : packed) asset_keys.push_back(p.key);
  const auto asset_layout = config::perfect_hash::build(asset_keys);
  if (!asset_layout) return fail("no perfect hash found for the asset keys");
  std::vector<std::string_view> page_keys(pages.begin(), pages.end());
  const auto page_layout = config::perfect_hash::build(page_keys);
  if (!page_layout) return fail("no perfect hash found for the page keys");

  std::ostringstream os;
  os << "// Generated by tools/asset_generator.cpp from the interface folder. Do not edit.\n"
     << "#include <cstdint>\n#include <span>\n\n#include \"config/asset_store.hpp\"\n\n"
     << "namespace {\n\n";
  std::size_t compressed_total = 0;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    std::string shown = packed[i].key;  // a comment must not end in "\" or a line break
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '\\') c = '?';
    }
    os << "// " << shown << "\n";
    os << "constexpr std::uint8_t asset_" << i << "[] = {";
    for (std::size_t j = 0; j < packed[i].stream.size(); ++j) {
      os << (j % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(packed[i].stream[j]) << ",";
    }
    os << "\n};\n";
    compressed_total += packed[i].stream.size();
  }
  if (!packed.empty()) {
    os << "\nconstexpr config::AssetEntry asset_entries[] = {\n";
    for (std::size_t slot = 0; slot < packed.size(); ++slot) {
      const std::size_t i = asset_layout->slot_keys[slot];
      os << "    {" << literal(packed[i].key) << ", std::span<const std::uint8_t>(asset_" << i << ")},\n";
    }
    os << "};\n";
    write_displacements(os, "asset_displacements", *asset_layout);
  }
  if (!script_sources.empty()) {
    os << "\nconstexpr config::PolicyHash script_hashes[] = {\n";
    for (const auto& s : script_sources) {
      os << "    {config::PolicyHash::Kind::Script, " << literal(s) << "},\n";
    }
    os << "};\n";
  }
  if (!pages.empty()) {
    os << "\nconstexpr config::PageHashes page_entries[] = {\n";
    for (std::size_t slot = 0; slot < pages.size(); ++slot) {
      os << "    {" << literal(pages[page_layout->slot_keys[slot]]) << ", {}},\n";
    }
    os << "};\n";
    write_displacements(os, "page_displacements", *page_layout);
  }
  os << "\n}  // namespace\n\nnamespace " << ns << " {\n\n"
     << "// " << packed.size() << " files, " << script_sources.size() << " scripts, " << compressed_total
     << " bytes compressed.\n"
     << "config::AssetStore asset_store() {\n";
  os << "  config::AssetMap assets;\n";
  if (!packed.empty()) {
    os << "  assets.seed = " << asset_layout->seed << "u;\n"
       << "  assets.displacements = asset_displacements;\n"
       << "  assets.entries = asset_entries;\n";
  }
  os << "  config::PageHashMap pages;\n";
  if (!pages.empty()) {
    os << "  pages.seed = " << page_layout->seed << "u;\n"
       << "  pages.displacements = page_displacements;\n"
       << "  pages.entries = page_entries;\n";
  }
  os << "  return config::AssetStore(assets, "
     << (script_sources.empty() ? "std::span<const config::PolicyHash>{}" : "script_hashes") << ", pages);\n"
     << "}\n\n}  // namespace " << ns << "\n";

  fs::create_directories(output.parent_path(), ec);
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << os.str();
    out.flush();
    if (!out) {
      fs::remove(temporary, ec);
      return fail("cannot write " + temporary.string());
    }
  }
  fs::rename(temporary, output, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return fail("cannot write " + output.string());
  }
  return 0;
}
