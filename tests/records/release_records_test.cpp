/*
 * Checks how release listings and install receipts are read from JSON, and the exact wording when
 * reading is refused. Successful reads are compared field by field or as whole records, while
 * refusals go through failure_of, which cuts the position off the error. The receipt is also
 * written and compared with the same constant that is read back, which ties both directions to one
 * text.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/code_host_release.hpp"
#include "records/json/json.hpp"
#include "records/openmohaa_receipt.hpp"

namespace records {
namespace {

// The failure text without its position.
template <class T>
std::string failure_of(std::string_view text) {
  // A successful read returns a marker that matches no expected failure, so a text that should
  // have been refused shows up as an ordinary mismatch.
  auto read = json::read_text<T>(text);
  if (read) return "<read>";
  const std::string& error = read.error();
  // The cut is made at the first " at line ". An error without a position is returned whole.
  const auto at = error.find(" at line ");
  return at == std::string::npos ? error : error.substr(0, at);
}

TEST(ReleaseRecords, ReadsWhatTheCodeHostSends) {
  // Keys the records do not name, such as url and the nested author, are skipped. A missing draft
  // or prerelease reads as false, and a digest that is null or missing reads as absent. The last
  // element gives a release as an array, whose values are taken in the order tag_name, draft,
  // prerelease, assets.
  const auto page = json::read_text<RawReleasePage>(R"([
    {"url": "x", "tag_name": "v0.82.1", "draft": false, "author": {"login": "a", "ids": [1, 2]},
     "assets": [{"name": "openmohaa-0.82.1-linux-amd64.zip", "size": 0, "state": "uploaded",
                 "browser_download_url": "https://example.test/a.zip", "digest": "sha256:ab"},
                {"name": "b", "browser_download_url": "u", "size": 18446744073709551615, "digest": null},
                {"name": "c", "browser_download_url": "u", "size": 7}]},
    {"tag_name": "nightly", "assets": []},
    ["v1", true, true, []]
  ])");
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->size(), 3u);
  const RawRelease& first = (*page)[0];
  EXPECT_EQ(first.tag_name, "v0.82.1");
  EXPECT_FALSE(first.prerelease);
  ASSERT_EQ(first.assets.size(), 3u);
  EXPECT_EQ(first.assets[0].digest, "sha256:ab");
  EXPECT_EQ(first.assets[1].size, 18446744073709551615u);
  EXPECT_FALSE(first.assets[1].digest);
  EXPECT_FALSE(first.assets[2].digest);
  EXPECT_EQ((*page)[1], (RawRelease{"nightly", false, false, {}}));
  EXPECT_EQ((*page)[2], (RawRelease{"v1", true, true, {}}));
  // An empty page is a valid answer, and white space around the value is accepted.
  EXPECT_TRUE(json::read_text<RawReleasePage>(" [] \r\n")->empty());
}

TEST(ReleaseRecords, RefusalTexts) {
  // A missing draft is fine, but an explicit null is refused. In array form the reported length is
  // the position of the first required value that is missing: ["a"] gives 3, because draft and
  // prerelease fall back to false and assets is at index 3. Duplicates are noticed while reading,
  // so the asset with two digests fails on that before its missing name is reported.
  const struct {
    const char* text;
    const char* failure;
  } releases[] = {
      {R"({"tag_name": "a", "draft": null, "assets": []})", "invalid type: null, expected a boolean"},
      {R"({"tag_name": null, "assets": []})", "invalid type: null, expected a string"},
      {R"({"tag_name": "a", "tag_name": "a", "assets": []})", "duplicate field `tag_name`"},
      {R"({"draft": true})", "missing field `tag_name`"},
      {R"({"tag_name": "a"})", "missing field `assets`"},
      {R"([])", "invalid length 0, expected struct RawRelease with 4 elements"},
      {R"(["a"])", "invalid length 3, expected struct RawRelease with 4 elements"},
      {R"(["a", false, false, [], 5])", "trailing characters"},
      {R"("a")", "invalid type: string \"a\", expected struct RawRelease"},
      {R"({"tag_name": "a", "assets": [{"name": "n", "browser_download_url": "u", "size": -1}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"tag_name": "a", "assets": [{"name": "n", "browser_download_url": "u", "size": 1.5}]})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"tag_name": "a", "assets": [{"name": "n", "size": 1}]})", "missing field `browser_download_url`"},
      {R"({"tag_name": "a", "assets": [{"digest": "d", "digest": null}]})", "duplicate field `digest`"},
      {R"({"tag_name": "a", "assets": [["n", "u"]]})", "invalid length 2, expected struct RawAsset with 4 elements"},
      {R"({"tag_name": "a", "assets": []} x)", "trailing characters"},
  };
  for (const auto& c : releases) EXPECT_EQ(failure_of<RawRelease>(c.text), c.failure) << c.text;
}

// The text has no newline after the closing brace, and its keys stand in the record's field order,
// as the pretty writer produces them.
constexpr const char* receipt_text =
    "{\n  \"format\": 1,\n  \"channel\": \"preview\",\n  \"version\": \"v0.82.1\",\n"
    "  \"asset_name\": \"openmohaa-0.82.1-linux-amd64.zip\",\n"
    "  \"release_digest\": \"sha256:00\",\n  \"client_sha256\": \"ab\"\n}";

TEST(OpenMohaaReceipt, WrittenPrettyAndReadBack) {
  const OpenMohaaInstallReceipt receipt{
      1, ReleaseChannel::Preview, "v0.82.1", "openmohaa-0.82.1-linux-amd64.zip", "sha256:00", "ab"};
  EXPECT_EQ(json::write_pretty(receipt).value_or(""), receipt_text);
  // The fallback is an empty receipt, which differs from the filled one, so a failed read fails
  // the comparison.
  EXPECT_EQ(json::read_text<OpenMohaaInstallReceipt>(receipt_text).value_or(OpenMohaaInstallReceipt{}), receipt);

  // "dev" is the preview channel; an extra key and format 2 still read.
  const auto dev = json::read_text<OpenMohaaInstallReceipt>(
      R"({"note": {"by": "hand"}, "format": 2, "channel": "dev", "version": "", "asset_name": "",
          "release_digest": "", "client_sha256": ""})");
  ASSERT_TRUE(dev) << dev.error();
  // Writing this receipt again would give "preview", as the constant above shows, so the spelling
  // "dev" does not survive a round trip.
  EXPECT_EQ(dev->channel, ReleaseChannel::Preview);
  // Reading does not limit the format to 1; the number is handed on as it was found.
  EXPECT_EQ(dev->format, 2);
}

TEST(OpenMohaaReceipt, RefusalTexts) {
  // 256 is the first value too large for a u8. The row with channel "beta" also lacks later
  // fields, yet the unknown variant is reported, because a bad value stops the reading before
  // missing fields are looked for.
  const struct {
    const char* text;
    const char* failure;
  } cases[] = {
      {R"({"format": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"format": "1"})", "invalid type: string \"1\", expected u8"},
      {R"({"version": "v"})", "missing field `format`"},
      {R"({"format": 1, "channel": "stable", "version": "v", "asset_name": "a", "release_digest": "d"})",
       "missing field `client_sha256`"},
      {R"({"format": 1, "format": 1})", "duplicate field `format`"},
      {R"({"format": 1, "channel": "beta"})", "unknown variant `beta`, expected one of `stable`, `dev`, `preview`"},
      {R"([1, "stable", "v"])", "invalid length 3, expected struct OpenMohaaInstallReceipt with 6 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of<OpenMohaaInstallReceipt>(c.text), c.failure) << c.text;
}

}  // namespace
}  // namespace records
