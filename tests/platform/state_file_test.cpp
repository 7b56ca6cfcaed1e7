/*
 * Checks reading and writing of the engine state file, a JSON text in the engines folder below the
 * game folder. A read has three outcomes: a state, no file, or an error that tells malformed text
 * from a file system failure. Writing must reproduce the stored format byte for byte, and a failed
 * write must leave the old file alone with no temporary beside it. Failures are forced through a
 * file layer that refuses one chosen step.
 */
#include "platform/engine/state_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/fakes/temp_folder.hpp"

namespace platform::engine {
namespace {

// The source folder comes from the build as a string literal, so the golden files are found
// whatever the working directory.
const std::filesystem::path golden_folder = std::filesystem::path(QUILLMAR_SOURCE_DIR) / "tests/data/engine-state";

std::string golden(const char* name) { return fakes::read_file(golden_folder / name); }

host::HostProfile profile() { return host::windows_profile(std::nullopt); }

// Reduces a read to one string: "ok" for a state, "none" for no file, otherwise the formatted
// error message.
std::string read_text(const fakes::TempFolder& game, std::string_view text) {
  game.write(".quillmar-engines/state.json", text);
  auto state = read_engine_state(game.path());
  // The result has two layers: the outer one says the read succeeded, the inner one whether there
  // was a file.
  if (state) return *state ? "ok" : "none";
  return fmt_engine_error(state.error(), profile());
}

TEST(EngineStateFile, GoldenFilesRoundTripByteForByte) {
  for (const char* name : {"original-no-receipts.json", "reborn-with-receipts.json"}) {
    fakes::TempFolder game;
    const std::string bytes = golden(name);
    ASSERT_FALSE(bytes.empty()) << name;
    game.write(".quillmar-engines/state.json", bytes);
    auto state = read_engine_state(game.path());
    ASSERT_TRUE(state && *state) << name;
    // Written back, it is the same file.
    ASSERT_TRUE(write_engine_state(game.path(), **state));
    EXPECT_EQ(fakes::read_file(state_file_path(game.path())), bytes) << name;
    auto again = read_engine_state(game.path());
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, **state);
  }
  // The receipt keys read back unchanged, escapes included, in byte order.
  fakes::TempFolder game;
  game.write(".quillmar-engines/state.json", golden("reborn-with-receipts.json"));
  auto state = read_engine_state(game.path());
  ASSERT_TRUE(state && *state);
  std::vector<std::string> keys;
  for (const auto& [key, receipt] : (*state)->reborn->files) keys.push_back(key);
  // Byte order puts 'M' (0x4D) before 'a' (0x61) and 'a' before 'm' (0x6D). The second key holds a
  // real backslash and real quotes once decoded.
  EXPECT_EQ(keys, (std::vector<std::string>{"MOHAA.exe", "a\\b \"q\".exe", "moh_spearhead.exe"}));
}

// Whitespace after the object and unknown members are accepted; other trailing text is not. Format
// 2 is a readable but unsupported number, while 256, -1, 1.0 and a quoted "1" are malformed.
// Format 2 together with a selected value of 7 is malformed too, so a wrongly typed known member
// outweighs the unsupported format.
TEST(EngineStateFile, WhatReadsAndWhatDoesNot) {
  const struct {
    const char* text;
    // Compared with the whole message, so rewording an error means changing this table as well.
    const char* outcome;
  } cases[] = {
      {R"({"format": 1})", "ok"},
      {"{\"format\": 1}\n  \t\r\n", "ok"},
      {R"({"format": 1, "note": [1, {"a": null}], "original": {"x": {"sha256": "s", "more": {}}}})", "ok"},
      {R"({"format": 2})", "unsupported engine state format 2"},
      {R"({"selected": "original"})", "engine state is malformed"},
      {R"({"format": 256})", "engine state is malformed"},
      {R"({"format": -1})", "engine state is malformed"},
      {R"({"format": 1.0})", "engine state is malformed"},
      {R"({"format": "1"})", "engine state is malformed"},
      {R"({"format": 1, "selected": "Reborn"})", "engine state is malformed"},
      {R"({"format": 1, "original": null})", "engine state is malformed"},
      {R"({"format": 1, "selected": "reborn", "selected": "reborn"})", "engine state is malformed"},
      {R"({"format": 1} x)", "engine state is malformed"},
      {R"({"format": 2, "selected": 7})", "engine state is malformed"},
      {"", "engine state is malformed"},
      {"{\"format\": 1, \"reborn\": {\"version\": \"\xff\"}}", "engine state is malformed"},
  };
  for (const auto& c : cases) {
    fakes::TempFolder game;
    EXPECT_EQ(read_text(game, c.text), c.outcome) << c.text;
  }
}

// A null selection reads like a missing one. A repeated key among the receipts is allowed and the
// last one wins, here "2", whereas a repeated "selected" member makes the file malformed.
TEST(EngineStateFile, DefaultsUnknownMembersAndRepeatedKeys) {
  fakes::TempFolder game;
  game.write(".quillmar-engines/state.json",
             R"({"format": 1, "selected": null, "note": true,
                 "original": {"a": {"sha256": "1"}, "a": {"sha256": "2"}}})");
  auto state = read_engine_state(game.path());
  ASSERT_TRUE(state && *state);
  EXPECT_FALSE((*state)->selected);
  EXPECT_FALSE((*state)->reborn);
  ASSERT_EQ((*state)->original.size(), 1u);
  EXPECT_EQ((*state)->original.at("a").sha256, "2");
}

TEST(EngineStateFile, NoFileIsNoneAndReadingCreatesNothing) {
  fakes::TempFolder game;
  auto state = read_engine_state(game.path());
  ASSERT_TRUE(state);
  // A missing file is a success holding nothing, so callers must test both layers before using the
  // state.
  EXPECT_FALSE(*state);
  EXPECT_FALSE(std::filesystem::exists(engines_folder(game.path())));
}

TEST(EngineStateFile, APipeOrFolderNamedStateJsonIsAFileSystemFailureNotAWait) {
  fakes::TempFolder game;
  game.folder(".quillmar-engines");
  // Opening a pipe to read normally blocks until a writer comes, so a plain open would hang here.
  ASSERT_EQ(::mkfifo(state_file_path(game.path()).c_str(), 0600), 0);
  auto state = read_engine_state(game.path());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().kind, EngineErrorKind::Filesystem);
  EXPECT_EQ(state.error().path, state_file_path(game.path()));
  EXPECT_EQ(state.error().source, "not a regular file");

  fakes::TempFolder other;
  other.folder(".quillmar-engines/state.json");
  auto folder = read_engine_state(other.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, EngineErrorKind::Filesystem);

  // A device behind a link is never opened; a huge (sparse) file is never read.
  fakes::TempFolder device;
  device.folder(".quillmar-engines");
  // Reading /dev/zero never reaches an end, so the reader has to look at what the link leads to,
  // not just at the name.
  std::filesystem::create_symlink("/dev/zero", state_file_path(device.path()));
  auto zero = read_engine_state(device.path());
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().kind, EngineErrorKind::Filesystem);
  EXPECT_EQ(zero.error().source, "not a regular file");

  fakes::TempFolder huge;
  // Extends the one-byte file to 4 GiB without writing data. The wide type matters: 4 << 30 does
  // not fit in a 32-bit int.
  std::filesystem::resize_file(huge.write(".quillmar-engines/state.json", "{"), std::uintmax_t{4} << 30);
  auto large = read_engine_state(huge.path());
  ASSERT_FALSE(large);
  // The huge file is a regular one, so exceeding the size limit counts as malformed state, not as
  // a file system failure.
  EXPECT_EQ(large.error().kind, EngineErrorKind::MalformedState);
  EXPECT_NE(large.error().source.find("larger than"), std::string::npos) << large.error().source;
}

TEST(EngineStateFile, WritingCreatesTheFolderWithOnlyTheStateFile) {
  fakes::TempFolder game;
  StateFile state;
  state.selected = EngineChoice::Original;
  ASSERT_TRUE(write_engine_state(game.path(), state));
  EXPECT_EQ(fakes::read_file(state_file_path(game.path())), golden("original-no-receipts.json"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(engines_folder(game.path())))
    names.push_back(e.path().filename());
  // Exactly one entry shows that no temporary file outlives a successful write.
  EXPECT_EQ(names, std::vector<std::string>{"state.json"});

  // Keys sort by bytes: capitals first.
  state.original = {{"mohaa.exe", {"b"}}, {"MOHAA.exe", {"a"}}};
  auto text = engine_state_text(state);
  ASSERT_TRUE(text);
  EXPECT_LT(text->find("\"MOHAA.exe\""), text->find("\"mohaa.exe\""));
}

// Refuses one step of a write with a chosen errno: 0 is creating the file, 1 writing its data, 2
// renaming it into place. Every call of that step fails, and the other steps run for real.
class FailingWrite : public host::FileOps {
 public:
  FailingWrite(int step, int error) : step_(step), error_(error) {}
  int open_exclusive(const std::filesystem::path& p, unsigned m) override {
    return step_ == 0 ? refuse() : FileOps::open_exclusive(p, m);
  }
  // Shares step 0 with open_exclusive, so creation fails whether the writer starts from a named or
  // an unnamed file.
  int open_unnamed(const std::filesystem::path& p, unsigned m) override {
    return step_ == 0 ? refuse() : FileOps::open_unnamed(p, m);
  }
  ssize_t write(int fd, const void* d, std::size_t n) override {
    return step_ == 1 ? refuse() : FileOps::write(fd, d, n);
  }
  int rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return step_ == 2 ? refuse() : FileOps::rename(a, b);
  }

 private:
  // Fails the way a system call does, with errno set and -1 returned, because the error kind is
  // worked out from errno.
  int refuse() const {
    errno = error_;
    return -1;
  }
  int step_;
  int error_;
};

// EACCES, EROFS and EPERM mean Protected; EIO, ENOSPC and EBUSY stay Filesystem.
TEST(EngineStateFile, AFailedWriteIsReportedAsTheFileSystemFailureItIs) {
  const struct {
    int step;
    int error;
    EngineErrorKind kind;
    // When creation fails the error names the engines folder; from the data write on it names the
    // state file itself.
    bool names_folder;
  } cases[] = {
      {0, EACCES, EngineErrorKind::Protected, true},   {0, EIO, EngineErrorKind::Filesystem, true},
      {1, ENOSPC, EngineErrorKind::Filesystem, false}, {1, EROFS, EngineErrorKind::Protected, false},
      {2, EBUSY, EngineErrorKind::Filesystem, false},  {2, EPERM, EngineErrorKind::Protected, false},
  };
  for (const auto& c : cases) {
    fakes::TempFolder game;
    const auto old = game.write(".quillmar-engines/state.json", golden("original-no-receipts.json"));
    StateFile state;
    // Differs from the golden file's choice, so a write that got through would show in the
    // comparison below.
    state.selected = EngineChoice::Reborn;
    FailingWrite ops(c.step, c.error);
    auto written = write_engine_state(game.path(), state, ops);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, c.kind) << c.step << ' ' << c.error;
    EXPECT_EQ(written.error().path, c.names_folder ? engines_folder(game.path()) : old);
    EXPECT_EQ(fakes::read_file(old), golden("original-no-receipts.json"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(engines_folder(game.path()))) ++entries;
    // Only the old state file may remain; a second entry would be a temporary left by the failed
    // write.
    EXPECT_EQ(entries, 1u);
  }
}

TEST(EngineStateFile, TextThatWouldNotReadBackIsNeverWritten) {
  fakes::TempFolder game;
  StateFile state;
  // The byte 0xFF never occurs in valid UTF-8, and the reader rejects it, so the writer must
  // refuse it before a file appears.
  state.original = {{"bad\xff", {"x"}}};
  auto written = write_engine_state(game.path(), state);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, EngineErrorKind::MalformedState);
  EXPECT_FALSE(std::filesystem::exists(state_file_path(game.path())));
}

}  // namespace
}  // namespace platform::engine
