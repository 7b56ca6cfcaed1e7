/*
 * Checks the preview made from a server's Trovanex list, which names packages with their digests
 * and download addresses. Each test puts the list on a local fake server, gives its address
 * through the server record and passes the folders to search. The lookup fetches and parses the
 * list, then compares its packages with the files in those folders. What comes back is no preview
 * at all, a preview that carries a failure text, or one with entries and a count of packages still
 * pending.
 */
#include "app/join/preview/lookup_trovanex.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/content/trovanex/scan.hpp"
#include "tests/fakes/content_fake.hpp"

namespace app::join::preview {
namespace {

namespace fs = std::filesystem;
using fakes::ContentFake;
using Reply = ContentFake::Reply;

// The values go between the quotes as they are, so they must not contain a quote themselves.
std::string block(const std::string& alias, const std::string& md5, const std::string& url) {
  return "map {\nalias \"" + alias + "\"\nmd5 \"" + md5 + "\"\nurl \"" + url + "\"\n}\n";
}

records::Server server_with(std::optional<std::string> list) {
  records::Server server;
  server.pr_downloads = std::move(list);
  return server;
}

class LookupTrovanex : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time apart. Removing the
    // folder first clears what an earlier run with the same id may have left.
    root = fs::temp_directory_path() / ("quillmar-trovanex-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "first");
    fs::create_directories(root / "second");
  }
  void TearDown() override { fs::remove_all(root); }
  // The stream is a temporary and closes at the end of the statement, so the bytes are written
  // before a digest is taken. Binary mode keeps them exact.
  void put(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  std::string hex_md5_of(const fs::path& file) {
    return core::content::trovanex::fmt_md5_hex(core::content::trovanex::file_md5(file).value());
  }
  fs::path root;
};

TEST_F(LookupTrovanex, NoListAddressIsNoPreview) {
  // A server without a list address gives no preview, whereas an address that cannot be used, such
  // as an ftp one below, gives a preview with a failure text.
  EXPECT_FALSE(lookup_trovanex_now({}, server_with(std::nullopt), {}));
}

TEST_F(LookupTrovanex, FailuresBecomeTheNonResult) {
  // One byte over the limit and, below it, exactly at the limit. Both bodies are harmless to the
  // parser, comment marks in one and blank lines in the other, so only the size can decide.
  std::string big(max_list_bytes + 1, '#');
  std::string at_cap(max_list_bytes, '\n');
  ContentFake fake([&](const ContentFake::Request& r) {
    if (r.target == "/404") return Reply::text("no", 404);
    if (r.target == "/500") return Reply::text("no", 500);
    if (r.target == "/big") return Reply::text(big);
    // The same oversized body sent in two pieces, since the limit has to hold for a body that
    // arrives bit by bit as well.
    if (r.target == "/big-chunked") return Reply{200, {}, {}, {big.substr(0, 600000), big.substr(600000)}, false};
    if (r.target == "/at-cap") return Reply::text(at_cap);
    // Answers the "/unclosed" case with a block that lacks its closing brace.
    return Reply::text("map {\nalias \"x\"\n");
  });
  const auto base = fake.base_address();
  struct Case {
    std::string address;
    std::optional<std::string> non_result;
  };
  const std::vector<Case> cases{
      {"", "Trovanex requires an HTTP(S) URL: "},
      {"ftp://127.0.0.1/list.txt", "Trovanex requires an HTTP(S) URL: ftp://127.0.0.1/list.txt"},
      {base + "/404", "Trovanex download returned HTTP 404"},
      {base + "/500", "Trovanex download returned HTTP 500"},
      {base + "/big", "Trovanex HTTP request failed"},
      {base + "/big-chunked", "Trovanex HTTP request failed"},
      {base + "/at-cap", std::nullopt},
      {base + "/unclosed", "unclosed Trovanex map block"},
  };
  for (const auto& c : cases) {
    // Failures still return a preview, with the address kept and no entries or pending count, so a
    // list that was cut off or broken is not shown in part.
    auto preview = lookup_trovanex_now({root / "first"}, server_with(c.address), {});
    ASSERT_TRUE(preview) << c.address;
    EXPECT_EQ(preview->url, c.address);
    EXPECT_EQ(preview->non_result, c.non_result) << c.address;
    EXPECT_TRUE(preview->entries.empty());
    EXPECT_EQ(preview->pending, 0U);
  }
  // Counted by target because the same fake has served the other cases too.
  std::size_t five_hundreds = 0;
  for (const auto& r : fake.requests()) five_hundreds += r.target == "/500";
  EXPECT_EQ(five_hundreds, 1U);  // the list is never asked for again
}

TEST_F(LookupTrovanex, CountsDistinctPackagesNotInPlace) {
  // The list spells this name dock.pk3 and DOCK.PK3, so finding it shows that file names are
  // compared without regard to case.
  put(root / "first" / "Dock.pk3", "dock");
  const auto dock = hex_md5_of(root / "first" / "Dock.pk3");
  // A differing copy in the first folder, the matching one in the second,
  // which is searched first.
  put(root / "first" / "pier.pk3", "old pier");
  put(root / "second" / "pier.pk3", "pier");
  const auto pier = hex_md5_of(root / "second" / "pier.pk3");
  put(root / "second" / "yard.pk3", "other yard");
  // Keeps the first 31 digits and changes the last: a final 0 becomes 1, and anything else becomes
  // 0. The result is still a well-formed digest of 32 digits.
  const auto yard = pier.substr(0, 31) + (pier.back() == '0' ? "1" : "0");  // not the yard's digest

  // The two nameless addresses differ only in case and so count as one package. The last comment
  // holds bytes that are not valid UTF-8, which must not make the list fail.
  std::string list = "// the server's packages\n" + block("Dock", dock, "http://h/dock.pk3") +
                     block("Dock again", dock, "http://h/DOCK.PK3") + block("Pier", pier, "http://h/pier.pk3") +
                     block("Yard", yard, "http://h/yard.pk3") + block("Gone", dock, "http://h/gone.pk3") +
                     block("No name", dock, "http://h/") + block("No name again", dock, "HTTP://H/") +
                     "# \xff\xfe comment\n";
  ContentFake fake([&](const ContentFake::Request&) { return Reply::text(list); });
  auto preview =
      lookup_trovanex_now({root / "first", root / "second"}, server_with(fake.base_address() + "/list.txt"), {});
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->non_result, std::nullopt);
  // Entries keep all seven blocks in list order, repeats included; only the pending count looks at
  // distinct packages.
  ASSERT_EQ(preview->entries.size(), 7U);
  EXPECT_EQ(preview->entries[1].alias, "Dock again");
  EXPECT_EQ(preview->pending, 3U);  // the yard differs, gone is missing, the nameless entry counts once

  // A list with nothing but comments and blank lines is a valid empty list, not a failure.
  ContentFake empty([](const ContentFake::Request&) { return Reply::text("// nothing yet\n\n# still nothing\n"); });
  auto none = lookup_trovanex_now({root / "first"}, server_with(empty.base_address() + "/list.txt"), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_EQ(none->pending, 0U);
  EXPECT_EQ(none->non_result, std::nullopt);
}

// A list address with a space goes out percent-encoded, without its
// fragment; sent raw it was refused before it reached the server.
TEST_F(LookupTrovanex, AnAddressWithASpaceIsSentEncoded) {
  ContentFake fake([](const ContentFake::Request& r) {
    // Any other spelling of the target gets a 404, which would show up as a failure text in the
    // preview.
    if (r.target == "/lists/my%20map.txt?v=a%20b") return Reply::text("// nothing yet\n");
    return Reply::text("no", 404);
  });
  // Spaces stand in both the path and the query, because both parts have to be encoded.
  const std::string address = fake.base_address() + "/lists/my map.txt?v=a b#top";
  auto preview = lookup_trovanex_now({root / "first"}, server_with(address), {});
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->non_result, std::nullopt);
  EXPECT_EQ(preview->url, address);  // shown as the server gave it
  ASSERT_EQ(fake.requests().size(), 1U);
  EXPECT_EQ(fake.requests()[0].target, "/lists/my%20map.txt?v=a%20b");
}

}  // namespace
}  // namespace app::join::preview
