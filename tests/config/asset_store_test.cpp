/*
 * Checks the packed asset store against sources that do not depend on it: the fixture folder on
 * disk and hashes computed by Python. Files are listed, decoded and compared byte for byte, and
 * the script hashes must match in value and order. The store built into the program is first
 * unpacked to a temporary folder, so that Python sees the same bytes. The last part rebuilds the
 * fixture store with one damaged stream and follows that damage through a lookup and a served
 * response.
 */
#include "config/asset_store.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/asset_protocol.hpp"
#include "config/content_security_policy.hpp"
#include "config/embedded_assets.hpp"
#include "config/perfect_hash.hpp"

namespace config::fixture {
AssetStore asset_store();
}

namespace {

namespace fs = std::filesystem;

fs::path source_dir() { return fs::path(QUILLMAR_SOURCE_DIR); }

// Read from the source tree at run time, so the tests need that tree to be present and not only
// the built program.
fs::path fixture_dir() { return source_dir() / "tests/config/fixture-ui"; }

// Binary mode keeps line endings as they are, which the byte comparison needs. A file that cannot
// be opened gives an empty string.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The script sources as python's hashlib and base64 compute them over the
// same folder, with the generator's rules for which files are packed.
// Nothing when python3 cannot be run.
std::optional<std::vector<std::string>> python_script_sources(const fs::path& folder) {
  // Assigning to dirs[:] changes the list in place, which is how os.walk is told not to enter a
  // folder. The sources are sorted to match the order of the store, and the final "end" shows that
  // the script ran to completion.
  const std::string script =
      "import base64, hashlib, os, sys\n"
      "root = sys.argv[1]\n"
      "out = []\n"
      "for d, dirs, files in os.walk(root):\n"
      "    dirs[:] = [x for x in dirs if not x.startswith('.') and x != 'node_modules']\n"
      "    for f in files:\n"
      "        if f.startswith('.') or not f.endswith('.js') or f.endswith('.test.js'):\n"
      "            continue\n"
      "        data = open(os.path.join(d, f), 'rb').read()\n"
      "        out.append(\"'sha256-\" + base64.b64encode(hashlib.sha256(data).digest()).decode() + \"'\")\n"
      "print('\\n'.join(sorted(out)))\n"
      "print('end')\n";
  // The process id keeps test processes that run at the same time from sharing a script file.
  const fs::path script_file = fs::temp_directory_path() / ("quillmar-hashes-" + std::to_string(::getpid()) + ".py");
  // The temporary stream is closed at the end of this statement, so the script is fully written
  // before Python opens it.
  std::ofstream(script_file) << script;
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string command = python + " '" + script_file.string() + "' '" + folder.string() + "'";
  std::vector<std::string> lines;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 256> buf{};
    std::string line;
    while (std::fgets(buf.data(), buf.size(), pipe)) {
      // fgets returns at most 255 characters at a time, so a longer line comes in pieces and is
      // only stored once its newline arrives.
      line += buf.data();
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        // With no scripts the join prints one blank line. Skipping it leaves just "end", and the
        // result is an empty list, not "nothing".
        if (!line.empty()) lines.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) lines.push_back(line);
    ::pclose(pipe);
  }
  fs::remove(script_file);
  // A missing interpreter or a script that stopped halfway leaves no "end" as the last line, and
  // partial output is then dropped.
  if (lines.empty() || lines.back() != "end") return std::nullopt;
  lines.pop_back();
  return lines;
}

// Also checks the kind of each hash. EXPECT is used because a gtest ASSERT cannot return from a
// function that has a result.
std::vector<std::string> sources_of(std::span<const config::PolicyHash> hashes) {
  std::vector<std::string> out;
  for (const auto& h : hashes) {
    EXPECT_EQ(h.kind, config::PolicyHash::Kind::Script);
    out.emplace_back(h.source);
  }
  return out;
}

// The packed files, decoded into a folder of their own: ui/ may change
// after the build, the packed files do not.
fs::path unpack(const config::AssetStore& store) {
  const fs::path dir = fs::temp_directory_path() / ("quillmar-unpacked-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left, since a stale script would
  // add a hash of its own.
  fs::remove_all(dir);
  for (const auto& e : store.list_assets()) {
    // Keys start with "/". Appending such a path to dir would replace dir altogether, so the slash
    // is cut: "/lib/store.js" becomes "lib/store.js".
    const fs::path file = dir / std::string(e.key).substr(1);
    fs::create_directories(file.parent_path());
    const auto bytes = store.read_asset(e.key);
    EXPECT_TRUE(bytes) << e.key;
    if (bytes) std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  // Makes the folder exist even when the store lists no files.
  fs::create_directories(dir);
  return dir;
}

TEST(AssetStore, ScriptHashesMatchPythonOverTheSameFiles) {
  // The fixture as it is on disk, and the interface as it was packed.
  const auto fixture = python_script_sources(fixture_dir());
  if (!fixture) GTEST_SKIP() << "python3 cannot be run";
  EXPECT_EQ(sources_of(config::fixture::asset_store().script_hashes()), *fixture);
  // The three are app.js, lib/store.js and the popup's main.js. The count keeps two empty lists
  // from passing as a match.
  EXPECT_EQ(fixture->size(), 3u);

  const auto embedded = config::embedded::asset_store();
  const fs::path unpacked = unpack(embedded);
  const auto packed = python_script_sources(unpacked);
  // Removed before the assertion, which would otherwise return early and leave the folder behind.
  fs::remove_all(unpacked);
  ASSERT_TRUE(packed);
  EXPECT_EQ(sources_of(embedded.script_hashes()), *packed);
}

TEST(AssetStore, PacksTheInterfaceFilesAndNothingElse) {
  const auto store = config::fixture::asset_store();
  std::vector<std::string> keys;
  for (const auto& e : store.list_assets()) keys.emplace_back(e.key);
  // The listing order is not part of what is checked, so the keys are sorted before the
  // comparison.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"/app.js", "/features/alerts/popup/main.js", "/guide.html", "/index.html",
                                            "/lib/store.js", "/manual/index.html", "/popup.html", "/styles/base.css"}));
  for (const auto& e : store.list_assets()) {
    SCOPED_TRACE(std::string(e.key));
    // Each stream declares a 22-bit window and decodes to the file as written.
    ASSERT_FALSE(e.bytes.empty());
    // Only the low four bits are compared; the upper four may differ from file to file.
    EXPECT_EQ(e.bytes[0] & 0x0F, 0x0B);
    const auto decoded = store.read_asset(e.key);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(as_text(*decoded), file_text(fixture_dir() / std::string(e.key).substr(1)));
  }
}

TEST(AssetStore, LookupsAreByteExact) {
  const auto store = config::fixture::asset_store();
  EXPECT_TRUE(store.read_asset("/app.js"));
  // Keys differing in case, leading slash, trailing slash or a "." component are not normalized
  // here. The fallbacks belong to serve_asset.
  for (const char* key : {"/App.js", "app.js", "/app.js/", "/./app.js", "", "/lib/store.test.mjs", "/notes.txt"}) {
    EXPECT_FALSE(store.read_asset(key)) << key;
  }
  EXPECT_FALSE(config::AssetStore{}.read_asset("/index.html"));
}

TEST(AssetStore, PolicyHashesOfPagesAndOtherKeysAreTheScriptList) {
  const auto store = config::fixture::asset_store();
  const auto scripts = sources_of(store.script_hashes());
  EXPECT_TRUE(std::is_sorted(scripts.begin(), scripts.end()));
  // The key makes no difference: a page, a script and a key that is not in the store all get the
  // full script list.
  for (const char* key : {"/index.html", "/popup.html", "/app.js", "/missing"}) {
    EXPECT_EQ(sources_of(store.policy_hashes_for(key)), scripts) << key;
  }
}

// A store whose "/app.js" stream is damaged the given way.
struct DamagedStore {
  // The store is built from these vectors. They are members so that they live on after the
  // constructor, and the store is declared last so that it is destroyed before them.
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<config::AssetEntry> entries;
  std::vector<config::perfect_hash::Displacement> displacements;
  config::AssetStore store;

  template <class Damage>
  explicit DamagedStore(Damage damage) {
    const auto original = config::fixture::asset_store();
    std::vector<std::string_view> keys;
    for (const auto& e : original.list_assets()) {
      keys.push_back(e.key);
      streams.emplace_back(e.bytes.begin(), e.bytes.end());
      // Damage is done to the copied stream, so the fixture's own bytes stay intact and the other
      // files remain readable.
      if (e.key == "/app.js") damage(streams.back());
    }
    // The layout is computed from the keys alone, so a damaged stream is still found by its key
    // and the failure comes from decoding.
    const auto layout = config::perfect_hash::build(keys);
    displacements = layout->displacements;
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
      // Entries must stand in slot order, not in listing order. If slot_keys[0] is 5, entry 0 gets
      // keys[5] together with streams[5].
      const std::size_t i = layout->slot_keys[slot];
      entries.push_back({keys[i], streams[i]});
    }
    store = config::AssetStore(config::AssetMap{layout->seed, displacements, entries}, original.script_hashes(),
                               config::PageHashMap{});
  }
};

TEST(AssetStore, DamagedStreamsReadAsAbsentAndServeTheMainPage) {
  // In order: cut in half, cut to one byte, emptied, one byte added after the end, and overwritten
  // with 0xFF. The added byte shows that a stream must end exactly where its data does.
  const std::vector<std::function<void(std::vector<std::uint8_t>&)>> damages = {
      [](auto& s) { s.resize(s.size() / 2); },
      [](auto& s) { s.resize(1); },
      [](auto& s) { s.clear(); },
      [](auto& s) { s.push_back(0x42); },
      [](auto& s) { std::fill(s.begin(), s.end(), 0xFF); },
  };
  for (std::size_t i = 0; i < damages.size(); ++i) {
    SCOPED_TRACE(i);
    DamagedStore damaged(damages[i]);
    EXPECT_FALSE(damaged.store.read_asset("/app.js"));
    // An undamaged neighbour must still decode, which shows that the failure is confined to the
    // one stream.
    EXPECT_TRUE(damaged.store.read_asset("/lib/store.js"));
    // The script counts as not found, so the request falls through to the main page and is
    // answered as HTML with status 200.
    const auto r = config::serve_asset(damaged.store, config::content_security_policy(), "/app.js");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    EXPECT_EQ(r.body, file_text(fixture_dir() / "index.html"));
  }
}

}  // namespace
