// The updater's readers and checks without a network: semantic versions,
// the manifest, minisign keys and signatures made by Debian's minisign.
#include <gtest/gtest.h>

#include <string>

#include "host/update/manifest.hpp"
#include "host/update/minisign.hpp"
#include "host/update/updater.hpp"
#include "host/update/version.hpp"
#include "tests/fakes/minisign_fixture.hpp"

namespace {

namespace update = host::update;

// Each row goes through parse_version and then compare, and the sign must match. The pre-release
// rows climb one chain, alpha, alpha.1, alpha.beta, beta, beta.2, beta.11, rc.1 and the plain
// release, so a wrong rule shows up as one failing pair.
TEST(UpdateVersion, PrecedenceFollowsSemanticVersioning) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of a <=> b
  };
  // Numbers compare as numbers, not as text: 0.10.0 is above 0.9.0, and beta.2 is below beta.11. A
  // leading v and build metadata after + change nothing. The last row holds the largest 64-bit
  // unsigned value against the one just below it, which a signed or floating-point field would get
  // wrong.
  const Case cases[] = {
      {"1.0.0", "1.0.0", 0},
      {"0.9.0", "0.8.0", 1},
      {"0.10.0", "0.9.0", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.8.1", "0.8.0", 1},
      {"v1.2.3", "1.2.3", 0},
      {"1.0.0+build.7", "1.0.0", 0},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const Case& c : cases) {
    const auto a = update::parse_version(c.a);
    const auto b = update::parse_version(c.b);
    // Both results are dereferenced next, so a text that fails to parse has to end the test here.
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    const auto order = update::compare(*a, *b);
    // compare yields an ordering, not a number; it is folded to -1, 0 or 1 so that it can be
    // matched with the table and printed.
    const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
  }
  // These must fail to parse, not be repaired: missing or extra parts, leading zeros (also in a
  // numeric pre-release part), empty identifiers, surrounding spaces and a letter outside ASCII.
  // 18446744073709551616 is one more than 64 bits can hold, so it must be refused rather than wrap
  // to 0.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1.0.0-a..b", "1.0.x",
                          "-1.0.0", " 1.0.0", "1.0.0 ", "18446744073709551616.0.0", "1.0.0-é"}) {
    EXPECT_FALSE(update::parse_version(bad)) << bad;
  }
}

TEST(UpdateManifest, ReadsThisPlatformsEntryAndRefusesOtherShapes) {
  // The two entries differ in both url and signature, so taking the wrong platform's entry cannot
  // pass.
  const std::string good = R"({"version":"0.9.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z","platforms":{)"
                           R"("linux-x86_64":{"url":"https://example.org/q","signature":"c2ln"},)"
                           R"("linux-aarch64":{"url":"https://example.org/qa","signature":"c2lnYQ=="}}})";
  auto read = update::read_manifest(good, "linux-aarch64");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->version, "0.9.0");
  EXPECT_EQ(read->notes, "Fixes");
  ASSERT_TRUE(read->entry);
  EXPECT_EQ(read->entry->url, "https://example.org/qa");
  EXPECT_EQ(read->entry->signature, "c2lnYQ==");

  // No entry for the platform: read, but nothing on offer.
  auto other = update::read_manifest(good, "linux-riscv64");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->entry);
  auto bare = update::read_manifest(R"({"version":"1.0.0","platforms":{}})", "linux-x86_64");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->entry);

  // Past the broken JSON, the rows vary the shape: version missing or a number, platforms missing
  // or an array, an entry without its signature, an entry that is a plain string, and text after a
  // complete object.
  for (const char* bad : {
           "",
           "{",
           "null",
           "[]",
           R"({"platforms":{}})",
           R"({"version":1,"platforms":{}})",
           R"({"version":"1.0.0"})",
           R"({"version":"1.0.0","platforms":[]})",
           R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a"}}})",
           R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://a"}})",
           R"({"version":"1.0.0","platforms":{}} trailing)",
       }) {
    EXPECT_FALSE(update::read_manifest(bad, "linux-x86_64")) << bad;
  }
  // The notes alone fill the limit, so the JSON around them pushes the whole over it. The document
  // is otherwise well formed, which leaves its size as the only reason to refuse it.
  const std::string huge =
      R"({"version":"1.0.0","notes":")" + std::string(update::max_manifest_bytes, 'n') + R"(","platforms":{}})";
  auto refused = update::read_manifest(huge, "linux-x86_64");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the manifest is larger than 1048576 bytes");
  EXPECT_TRUE(update::platform_key().starts_with("linux-"));
}

// The two key sets are made once and shared by the tests of this suite, which only read them.
// SetUp repeats the check before each test, so a key set that could not be made ends the test with
// its problem text before the body uses it.
class UpdateSignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new fakes::MinisignKeys();
    other_ = new fakes::MinisignKeys();
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete other_;
  }
  void SetUp() override {
    ASSERT_TRUE(keys_->ok()) << keys_->problem();
    ASSERT_TRUE(other_->ok()) << other_->problem();
  }
  static fakes::MinisignKeys* keys_;
  static fakes::MinisignKeys* other_;
};
fakes::MinisignKeys* UpdateSignature::keys_ = nullptr;
fakes::MinisignKeys* UpdateSignature::other_ = nullptr;

// The base64 text of a .minisig file with one of its lines changed.
std::string with_line(const std::string& minisig, int index, const std::string& line) {
  // Splits at newlines without adding an empty last line: for "a\nb\n" the start moves 0, 2, 4,
  // and 4 is the size, so two lines result. The index must name an existing line, since it is used
  // unchecked.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < minisig.size()) {
    const auto end = minisig.find('\n', start);
    lines.push_back(minisig.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lines[static_cast<std::size_t>(index)] = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return fakes::base64(out);
}

TEST_F(UpdateSignature, VerifiesMinisignsOwnFilesAndRefusesEveryChange) {
  const std::string package = "#!/bin/sh\necho new Quillmar\n" + std::string(70000, 'q');
  const std::string comment = "quillmar 0.9.0 linux-x86_64";
  // The setting is padded with spaces and a newline, as pasted text may be; the reader has to
  // ignore both.
  auto key = update::read_public_key("  " + keys_->key_setting() + "\n");
  ASSERT_TRUE(key);
  // 152 characters at most: minisign writes the key id in the comment line
  // without leading zeros, so a few keys make a shorter file.
  EXPECT_LE(keys_->key_setting().size(), 152u);

  // Runs the same checks for both signature forms: the legacy one signs the file itself, the other
  // a hash of it. The prehashed flag must tell them apart.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    auto text = keys_->sign(package, comment, legacy);
    ASSERT_TRUE(text);
    auto signature = update::read_signature(*text);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, comment);
    EXPECT_TRUE(update::verify(*key, *signature, package));

    std::string flipped = package;
    // Turns one q into a p by its lowest bit, deep in the long run, so the length stays the same
    // and only the content can give the change away.
    flipped[40000] ^= 0x01;
    auto changed = update::verify(*key, *signature, flipped);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), update::MinisignError::Invalid);
    EXPECT_FALSE(update::verify(*key, *signature, package.substr(0, package.size() - 1)));

    // Only the trusted comment differs here. The signature over the package still holds, so the
    // error must come from the global signature, which covers the comment as well.
    auto forged = *signature;
    forged.trusted_comment = "quillmar 9.9.9 linux-x86_64";
    auto global = update::verify(*key, forged, package);
    ASSERT_FALSE(global);
    EXPECT_EQ(global.error(), update::MinisignError::GlobalInvalid);

    auto foreign = update::read_public_key(other_->key_setting());
    ASSERT_TRUE(foreign);
    auto mismatch = update::verify(*foreign, *signature, package);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), update::MinisignError::KeyMismatch);
    // The same key id with another key's bytes: the signature fails.
    auto swapped = *foreign;
    swapped.key_id = key->key_id;
    EXPECT_FALSE(update::verify(swapped, *signature, package));

    // Drops two base64 groups, which shortens the end of the file, where the global signature
    // stands.
    EXPECT_FALSE(update::read_signature(text->substr(0, text->size() - 8)));
  }
}

TEST_F(UpdateSignature, ReadersRefuseWhatIsNotAMinisignFile) {
  auto text = keys_->sign_file(keys_->public_file(), "quillmar 0.9.0 linux-x86_64");
  ASSERT_TRUE(text);
  const std::string good = fakes::base64(*text);
  // The unchanged file must read well first; otherwise the refusals below would prove nothing
  // about the line each row changes.
  ASSERT_TRUE(update::read_signature(good));
  struct Case {
    std::string input;
    update::MinisignError expected;
  };
  // A signature line decodes to 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature. "Ex" with 72 more has the right length and fails on the algorithm alone; "ED" with
  // 20 more is too short. The global signature needs 64 bytes, so 63 fail.
  const Case signatures[] = {
      {"not base64!", update::MinisignError::Base64},
      {fakes::base64("just one line\n"), update::MinisignError::Layout},
      {with_line(*text, 0, "a comment without its prefix"), update::MinisignError::Layout},
      {with_line(*text, 2, "timestamp:1"), update::MinisignError::Layout},
      {with_line(*text, 1, fakes::base64("Ex" + std::string(72, 'k'))), update::MinisignError::Algorithm},
      {with_line(*text, 1, fakes::base64("ED" + std::string(20, 'k'))), update::MinisignError::Length},
      {with_line(*text, 3, fakes::base64(std::string(63, 'g'))), update::MinisignError::Length},
      {with_line(*text, 3, "%%%"), update::MinisignError::Base64},
      {fakes::base64(*text + "an extra line\n"), update::MinisignError::Layout},
      {std::string(20000, 'A'), update::MinisignError::TooLarge},
  };
  for (const Case& c : signatures) {
    auto read = update::read_signature(c.input);
    ASSERT_FALSE(read) << c.input;
    EXPECT_EQ(read.error(), c.expected) << c.input;
  }
  const std::string pub = fakes::read_file(keys_->public_file());
  // A key line decodes to 42 bytes, 2 + 8 + 32. "Ed" with 30 more makes 32 and fails on length;
  // "ED" with 40 more has the right length but names the signature form, not a key. The row built
  // from pub drops the comment line and keeps the key.
  const Case keys[] = {
      {"", update::MinisignError::Layout},
      {"   ", update::MinisignError::Layout},
      // A cut setting whose end is no base64 at all: where a plain cut lands
      // depends on the random key id's length in the comment line.
      {keys_->key_setting().substr(0, 99) + "%", update::MinisignError::Base64},
      {fakes::base64(pub.substr(pub.find('\n') + 1)), update::MinisignError::Layout},
      {fakes::base64("untrusted comment: k\n" + fakes::base64("Ed" + std::string(30, 'k')) + "\n"),
       update::MinisignError::Length},
      {fakes::base64("untrusted comment: k\n" + fakes::base64("ED" + std::string(40, 'k')) + "\n"),
       update::MinisignError::Algorithm},
  };
  for (const Case& c : keys) {
    auto read = update::read_public_key(c.input);
    ASSERT_FALSE(read) << c.input;
    EXPECT_EQ(read.error(), c.expected) << c.input;
  }
}

TEST(UpdateRelease, TheTrustedCommentMustNameTheOfferedRelease) {
  struct Case {
    const char* comment;
    bool expected;
  };
  // After the platform the comment may end or go on after a space or a tab, but not with another
  // letter, as x86_64x shows. A pre-release of the offered version is a different release, and a
  // leading space is refused too.
  const Case cases[] = {
      {"quillmar 0.9.0 linux-x86_64", true},
      {"quillmar 0.9.0 linux-x86_64 timestamp:1765000000", true},
      {"quillmar 0.9.0 linux-x86_64\tfile:quillmar", true},
      {"quillmar 0.8.0 linux-x86_64", false},
      {"quillmar 0.9.0 linux-aarch64", false},
      {"quillmar 0.9.0 linux-x86_64x", false},
      {"quillmar 0.9.0-rc.1 linux-x86_64", false},
      {"quillmar 0.9.0", false},
      {"timestamp:1765000000\tfile:quillmar", false},
      {" quillmar 0.9.0 linux-x86_64", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update::names_release(c.comment, "0.9.0", "linux-x86_64"), c.expected) << c.comment;
  }
}

}  // namespace
