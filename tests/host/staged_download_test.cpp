// One streamed download into a staging folder, against a loopback HTTP
// server: the file holds the body whatever the pieces' sizes, its digest is
// the body's, and a write that fails half-way stops the transfer with the
// system's reason and leaves no file.
#include "host/staged_download.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/content_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

namespace http = host::http;
using fakes::ContentFake;

http::Client plain_client() {
  http::ClientSettings settings;
  settings.user_agent = "Quillmar/0.1 (test)";
  settings.silence_timeout = std::chrono::milliseconds(20000);
  settings.total_timeout = std::chrono::milliseconds(60000);
  auto client = http::Client::create(settings);
  EXPECT_TRUE(client) << client.error().text();
  return std::move(*client);
}

std::string sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Bytes that differ from block to block, so a block written twice or left
// out changes the file.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return bytes;
}

// Writes through the system until `budget` bytes are written, then fails
// every write with ENOSPC: a disk that fills during the download.
class FillingDisk : public host::FileOps {
 public:
  explicit FillingDisk(std::size_t budget) : budget_(budget) {}
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (size > budget_) {
      errno = ENOSPC;
      return -1;
    }
    budget_ -= size;
    return host::FileOps::write(fd, data, size);
  }

 private:
  std::size_t budget_;
};

TEST(StagedDownload, TheFileAndItsDigestAreTheBodyWhateverItsPieces) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t chunk;  // 0: one plain body
  };
  const Case cases[] = {
      {"empty", 0, 0},
      {"under one block", 70'000, 0},
      {"blocks and a rest, plain", 3 * 1024 * 1024 + 17, 0},
      {"blocks and a rest, in odd chunks", 3 * 1024 * 1024 + 17, 12'345},
      {"more than the queue holds", 9 * 1024 * 1024 + 1, 0},
  };
  const auto client = plain_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = patterned(c.size);
    ContentFake fake([&](const ContentFake::Request&) {
      if (c.chunk == 0) return ContentFake::Reply::text(body);
      ContentFake::Reply reply;
      for (std::size_t at = 0; at < body.size(); at += c.chunk) reply.chunks.push_back(body.substr(at, c.chunk));
      return reply;
    });
    const fakes::TempFolder temp;
    std::vector<std::uint64_t> progress;
    host::StreamSettings settings;
    settings.max_bytes = 64 * 1024 * 1024;
    settings.progress = [&](std::uint64_t received, std::optional<std::uint64_t>) { progress.push_back(received); };
    auto streamed = host::stream_into_folder(client, fake.base_address() + "/package.zip", temp.path(), settings);
    ASSERT_TRUE(streamed) << static_cast<int>(streamed.error().kind);
    EXPECT_EQ(streamed->received, body.size());
    EXPECT_EQ(streamed->digest, sha256(body));
    EXPECT_TRUE(read_file(streamed->file.path()) == body);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), body.size());
  }
}

TEST(StagedDownload, AWriteThatFailsStopsTheTransferWithItsReasonAndLeavesNoFile) {
  const std::string body = patterned(12 * 1024 * 1024);
  ContentFake fake([&](const ContentFake::Request&) { return ContentFake::Reply::text(body); });
  const fakes::TempFolder temp;
  FillingDisk disk(2 * 1024 * 1024 + 5);
  std::uint64_t last_progress = 0;
  host::StreamSettings settings;
  settings.max_bytes = 64 * 1024 * 1024;
  settings.ops = &disk;
  settings.progress = [&](std::uint64_t received, std::optional<std::uint64_t>) { last_progress = received; };
  auto streamed = host::stream_into_folder(plain_client(), fake.base_address() + "/package.zip", temp.path(), settings);
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().kind, host::StreamFailure::Kind::WriteFile);
  EXPECT_EQ(streamed.error().io, std::error_code(ENOSPC, std::generic_category()));
  EXPECT_EQ(streamed.error().path.parent_path(), temp.path());
  // Stopped within the blocks it had queued, not at the body's end.
  EXPECT_LT(last_progress, body.size());
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

}  // namespace
