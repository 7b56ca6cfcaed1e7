/*
 * Checks the package list and the search for packages already on disk. The list tests feed text to
 * parse_list and compare entries or exact error texts, then cover the helpers for digests, file
 * names and retry decisions. The scan tests put files, folders, a pipe and a device link into
 * temporary folders and ask scan_local_packages whether an entry's package is there with the right
 * digest. Both halves meet in entry_file_name, whose result, taken from the entry's address, is
 * the name the scan looks for.
 */
#include "core/content/trovanex/trovanex.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/content/trovanex/scan.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace core::content::trovanex {
namespace {
using namespace std::string_view_literals;

constexpr std::string_view example =
    "// packages of this server\n"
    "\n"
    "map {\n"
    "alias \"Dockside at night\"\n"
    "md5 \"5F1D7A0C9E3B2A4D6C8E0F1A2B3C4D5E\"\n"
    "url \"http://packages.invalid/mohaa/dockside_night.pk3\"\n"
    "}\n"
    "# ambient sounds\n"
    "map {\n"
    "url \"https://packages.invalid/mohaa/harbour%20sounds.pk3\"\n"
    "md5 \"c0ffee00c0ffee00c0ffee00c0ffee00\"\n"
    "alias \"Harbour sounds\"\n"
    "mirror \"anything\"\n"
    "}\n";

// Lines count from 1. The text must end in a newline, because the loop steps to one past the
// newline it finds, and npos + 1 would be 0 and start it again.
std::string without_line(std::string_view text, int number) {
  std::string out;
  int line = 1;
  for (std::size_t start = 0; start < text.size(); ++line) {
    const auto end = text.find('\n', start);
    if (line != number) out += text.substr(start, end - start + 1);
    start = end + 1;
  }
  return out;
}

TEST(TrovanexList, ReadsTheExampleInBlockOrder) {
  auto entries = parse_list(example);
  ASSERT_TRUE(entries.has_value()) << entries.error().text();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].alias, "Dockside at night");
  // The digest is written in capitals in the list and comes back in lower case.
  EXPECT_EQ(fmt_md5_hex((*entries)[0].md5), "5f1d7a0c9e3b2a4d6c8e0f1a2b3c4d5e");
  EXPECT_EQ((*entries)[1].url, "https://packages.invalid/mohaa/harbour%20sounds.pk3");
  EXPECT_EQ(entry_file_name((*entries)[0]).value(), "dockside_night.pk3");
  EXPECT_EQ(entry_file_name((*entries)[1]).value(), "harbour%20sounds.pk3");

  EXPECT_EQ(parse_list(without_line(example, 12)).error().text(), "missing Trovanex field \"alias\" near line 13");
  EXPECT_EQ(parse_list(without_line(example, 14)).error().text(), "unclosed Trovanex map block");
  std::string crlf;
  // The same text with Windows line ends must give equal entries and equal line numbers.
  for (char c : example) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(parse_list(crlf).value(), entries.value());
  EXPECT_EQ(parse_list(without_line(crlf, 12)).error().text(), "missing Trovanex field \"alias\" near line 13");
}

TEST(TrovanexList, EdgesOfTheFormat) {
  struct Case {
    std::string text;
    std::string error;  // empty: parses
    // Read only for cases that parse; the failing ones leave it at 0.
    std::size_t count = 0;
  };
  // The alias line is exactly 10 characters with its newline, so good.substr(10) is the md5 and
  // url lines alone and a case can put its own alias in front.
  const std::string good = "alias \"a\"\nmd5 \"00000000000000000000000000000000\"\nurl \"http://h/a.pk3\"\n";
  // The opening line must be exactly "map {": no other spacing, capitals or further text. A value
  // runs from the first quote to a quote that ends the line, so inner quotes are kept and a
  // comment after it is an error. Blanks around the digest are ignored, but it needs 32 hex
  // digits. A lone carriage return does not end a line, so "// map {\rmap {\r" is one comment, and
  // a byte order mark is not skipped.
  const Case cases[] = {
      {"", "", 0},
      {"\n  \n// x\n# y\n", "", 0},
      {"map {\n}\n", "missing Trovanex field \"alias\" near line 2"},
      {"map {\nalias \"a\"\nmd5 \"zz\"\n}\n", "invalid Trovanex MD5 \"zz\""},
      {"map{\n", "invalid Trovanex syntax at line 1"},
      {"map  {\n", "invalid Trovanex syntax at line 1"},
      {"MAP {\n", "invalid Trovanex syntax at line 1"},
      {"map { x\n", "invalid Trovanex syntax at line 1"},
      {"alias \"a\"\n", "invalid Trovanex syntax at line 1"},
      {"map {\nmap {\n", "invalid Trovanex syntax at line 2"},
      {"}\n", "invalid Trovanex syntax at line 1"},
      {"map {\nalias a\n", "invalid Trovanex syntax at line 2"},
      {"map {\nother a\n", "invalid Trovanex syntax at line 2"},
      {"map {\nalias\n", "invalid Trovanex syntax at line 2"},
      {"map {\nalias \"a\" // c\n", "invalid Trovanex syntax at line 2"},
      {"map {\nalias \"\"\n" + good.substr(10) + "}\n", "", 1},
      {"map {\nalias\t\"a\"b\"\n" + good.substr(10) + "}\n", "", 1},
      {"map {\nalias \"a\"\nmd5 \"  00000000000000000000000000000000 \"\nurl \"http://h/a.pk3\"\n}", "", 1},
      {"map {\nalias \"a\"\nmd5 \"0000000000000000000000000000000\"\n}\n",
       "invalid Trovanex MD5 \"0000000000000000000000000000000\""},
      {"map {\nalias \"a\"\nmd5 \"0000000000000000000000000000000g\"\n}\n",
       "invalid Trovanex MD5 \"0000000000000000000000000000000g\""},
      {"map {\n" + good + "alias \"b\"\n}\nmap {\n" + good + "}\n", "", 2},
      {"map {\r" + good + "}\r", "invalid Trovanex syntax at line 1"},
      {"// map {\rmap {\r", "", 0},
      {"\xEF\xBB\xBFmap {\n" + good + "}\n", "invalid Trovanex syntax at line 1"},
      {"map {\n" + good, "unclosed Trovanex map block"},
      {"map {\nalias \"a\"\nmd5 \"a\tb\"\n}\n", "invalid Trovanex MD5 \"a\\tb\""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_list(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().text();
      EXPECT_EQ(parsed->size(), c.count) << c.text;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.text;
      EXPECT_EQ(parsed.error().text(), c.error) << c.text;
    }
  }
  // A field given twice in one block is no error; the later value replaces the earlier one.
  auto last = parse_list("map {\n" + good + "alias \"b\"\n}\n");
  EXPECT_EQ(last->front().alias, "b");
  auto quoted = parse_list("map {\nalias\t\"a\"b\"\n" + good.substr(10) + "}\n");
  EXPECT_EQ(quoted->front().alias, "a\"b");
}

TEST(TrovanexList, Md5TextAndDigits) {
  Md5 digest{};
  // Distinct byte values show the order of the digits too: byte 0 is printed first, and each byte
  // with its high digit first.
  for (std::uint8_t i = 0; i < 16; ++i) digest[i] = i;
  EXPECT_EQ(fmt_md5_hex(digest), "000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(parse_md5(" 000102030405060708090A0B0C0D0E0F ").value(), digest);
  // The sv suffix keeps the zero byte and the y after it, which a plain C string would lose. The
  // message shows quote, backslash, newline and zero byte as escapes, so it stays on one line.
  EXPECT_EQ(parse_md5("x\"\\\n\0y"sv).error().text(), "invalid Trovanex MD5 \"x\\\"\\\\\\n\\0y\"");
}

TEST(TrovanexList, PackageFileNamesFromAddresses) {
  struct Case {
    std::string url;
    std::string name;  // empty: fails
    TrovanexError::Kind kind = TrovanexError::Kind::RequiresHttpUrl;
  };
  // The name is the last part of the path, without query and fragment. Escapes stay as they are
  // and a raw space is encoded. An address without a file name fails with the same kind as one
  // with another scheme, while a name that is present but refused gives Archive.
  const Case cases[] = {
      {"http://h/a.pk3?x=1#f", "a.pk3"},
      {"HTTP://h/dir/A%20b.PK3", "A%20b.PK3"},
      {"http://h/a b.pk3", "a%20b.pk3"},
      {"http://h/dir/", ""},
      {"http://h", ""},
      {"ftp://h/a.pk3", ""},
      {"not a url", ""},
      {"", ""},
      {"http://h/con.pk3", "", TrovanexError::Kind::Archive},
      {"http://h/a.zip", "", TrovanexError::Kind::Archive},
  };
  for (const auto& c : cases) {
    auto name = entry_file_name(TrovanexEntry{"x", {}, c.url});
    if (!c.name.empty()) {
      ASSERT_TRUE(name.has_value()) << c.url;
      EXPECT_EQ(*name, c.name);
    } else {
      ASSERT_FALSE(name.has_value()) << c.url;
      EXPECT_EQ(name.error().kind, c.kind) << c.url;
    }
  }
  EXPECT_EQ(entry_file_name(TrovanexEntry{"x", {}, "ftp://h/a.pk3"}).error().text(),
            "Trovanex requires an HTTP(S) URL: ftp://h/a.pk3");
  EXPECT_EQ(entry_file_name(TrovanexEntry{"x", {}, "http://h/con.pk3"}).error().text(),
            "unsafe package filename \"con.pk3\"");
}

TEST(TrovanexList, WhichFailuresAreRetried) {
  // Builds an HTTP status error for one code, so the two loops below differ only in the expected
  // answer.
  const auto status = [](std::uint16_t code) {
    TrovanexError e;
    e.kind = TrovanexError::Kind::HttpStatus;
    e.status = code;
    return is_retryable(e);
  };
  for (std::uint16_t code : {408, 425, 429, 500, 503, 599}) EXPECT_TRUE(status(code)) << code;
  for (std::uint16_t code : {400, 404, 501}) EXPECT_FALSE(status(code)) << code;
  TrovanexError request;
  request.kind = TrovanexError::Kind::Request;
  request.request = host::http::HttpFailure{host::http::HttpError::Connect, 0, 0, {}};
  EXPECT_TRUE(is_retryable(request));
  // A failed connection may work the next time, but a request that could not be set up would fail
  // again in the same way.
  request.request->error = host::http::HttpError::Setup;
  EXPECT_FALSE(is_retryable(request));
  TrovanexError other;
  other.kind = TrovanexError::Kind::Md5Mismatch;
  EXPECT_FALSE(is_retryable(other));
  other.kind = TrovanexError::Kind::InspectLocal;
  EXPECT_FALSE(is_retryable(other));
}

// ------------------------------------------------------------ local scan

Md5 digest_of(std::string_view hex) { return parse_md5(hex).value(); }
// The digest of no bytes at all, and below it that of the three bytes "abc". Both are well-known
// MD5 values, so the scan tests do not rely on the code under test for them.
constexpr std::string_view empty_md5 = "d41d8cd98f00b204e9800998ecf8427e";
constexpr std::string_view abc_md5 = "900150983cd24fb0d6963f7d28e17f72";

TEST(TrovanexScan, SearchesTheLastFolderFirstAndMatchesLetterCase) {
  fakes::TempFolder root;
  const auto main = root.folder("main");
  const auto mods = root.folder("mods");
  root.write("main/dockside_night.pk3", "abc");
  root.write("mods/DOCKSIDE_NIGHT.PK3", "other");
  const TrovanexEntry entry{"d", digest_of(abc_md5), "http://h/dockside_night.pk3"};

  // mods is last and so is searched first. Its file matches the name despite the capitals but has
  // other content, and the scan answers Differing without going on to the good copy in main.
  auto later_differs = scan_local_packages({main, mods}, entry);
  ASSERT_TRUE(later_differs.has_value()) << later_differs.error().text();
  EXPECT_EQ(later_differs->state, LocalPackage::State::Differing);
  EXPECT_EQ(later_differs->path, mods / "DOCKSIDE_NIGHT.PK3");

  // The absent folder is tried first and skipped without an error. main comes next and holds the
  // matching file, so the differing one in mods is never reached.
  auto found = scan_local_packages({mods, main, root / "absent"}, entry);
  EXPECT_EQ(found->state, LocalPackage::State::Matching);
  EXPECT_EQ(found->path, main / "dockside_night.pk3");

  EXPECT_EQ(scan_local_packages({}, entry)->state, LocalPackage::State::Missing);
  const TrovanexEntry escaped{"h", digest_of(abc_md5), "http://h/harbour%20sounds.pk3"};
  // The name is compared in its encoded form, so a file with a real space is not found for an
  // address with %20, even though the content is right.
  root.write("main/harbour sounds.pk3", "abc");
  EXPECT_EQ(scan_local_packages({main}, escaped)->state, LocalPackage::State::Missing);
  // An address that gives no usable file name is an error rather than Missing, since there is no
  // name to look for.
  EXPECT_EQ(scan_local_packages({main}, TrovanexEntry{"x", {}, "http://h/"}).error().kind,
            TrovanexError::Kind::RequiresHttpUrl);
  EXPECT_EQ(scan_local_packages({main}, TrovanexEntry{"x", {}, "http://h/con.pk3"}).error().kind,
            TrovanexError::Kind::Archive);
}

TEST(TrovanexScan, HashesInChunksWhateverTheSize) {
  fakes::TempFolder root;
  root.write("empty.pk3", "");
  EXPECT_EQ(scan_local_packages({root.path()}, TrovanexEntry{"e", digest_of(empty_md5), "http://h/empty.pk3"})->state,
            LocalPackage::State::Matching);
  // One size is a power of two, the next a single byte more, and the last over 3 MiB with an odd
  // rest, so both full and partly filled final reads are covered.
  for (std::size_t size : {8192u, 8193u, 3u * 1024 * 1024 + 7}) {
    std::string bytes(size, '\0');
    // The bytes run 7, 38, 69 and so on, repeating after 256, so a read that loses or doubles a
    // few bytes changes the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    const auto path = root.write("big.pk3", bytes);
    Md5 whole{};
    // md5sum's answer for the same bytes, as the reference.
    const std::string command = "md5sum " + path.string() + " > " + (root / "sum").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    // md5sum prints the 32 hex digits first and the file name after them, so only the digits are
    // kept.
    whole = digest_of(fakes::read_file(root / "sum").substr(0, 32));
    EXPECT_EQ(file_md5(path).value(), whole) << size;
  }
}

TEST(TrovanexScan, FailsOnWhatCannotBeRead) {
  fakes::TempFolder root;
  const auto main = root.folder("main");
  const TrovanexEntry entry{"d", {}, "http://h/pak.pk3"};
  // A folder bearing the name is found, then cannot be read.
  root.folder("main/pak.pk3");
  auto folder = scan_local_packages({main}, entry);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, TrovanexError::Kind::InspectLocal);
  EXPECT_EQ(folder.error().path, main / "pak.pk3");
  EXPECT_EQ(folder.error().text(), "could not inspect local Trovanex package " + (main / "pak.pk3").string());

  // A file given as a content folder cannot be listed: the scan stops there.
  const auto not_folder = root.write("file", "x");
  root.write("other/pak.pk3", "abc");
  // not_folder is last in the list and so is tried first. The readable package in the other folder
  // is never reached, and the error names the folder, not a package.
  auto listing = scan_local_packages({root / "other", not_folder}, entry);
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error().path, not_folder);
}

// A pipe named like a package is refused at once instead of waiting for a
// writer that never comes.
TEST(TrovanexScan, RefusesAPipeNamedLikeAPackageWithoutWaiting) {
  fakes::TempFolder root;
  // Mode 0600 lets the owner read and write, so the refusal comes from the kind of file and not
  // from its permissions.
  ASSERT_EQ(::mkfifo((root / "pak.pk3").c_str(), 0600), 0);
  auto scanned = scan_local_packages({root.path()}, TrovanexEntry{"d", {}, "http://h/pak.pk3"});
  ASSERT_FALSE(scanned.has_value());
  EXPECT_EQ(scanned.error().kind, TrovanexError::Kind::InspectLocal);
  EXPECT_EQ(scanned.error().io.message(), "not a regular file");

  // A link to a device is followed and refused the same way.
  fakes::TempFolder other;
  // /dev/zero never reaches an end, so hashing it would not finish; the type has to be checked
  // before reading. A second temporary folder keeps the pipe out of this scan.
  std::filesystem::create_symlink("/dev/zero", other / "pak.pk3");
  auto device = scan_local_packages({other.path()}, TrovanexEntry{"d", {}, "http://h/pak.pk3"});
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error().io.message(), "not a regular file");
}

}  // namespace
}  // namespace core::content::trovanex
