/*
 * Pins the exact JSON text of the install, removal and installed-list records: key order, no
 * spaces, null for an absent value. Whole strings are compared, so adding, renaming or moving a
 * field breaks these tests.
 */
#include "app/catalogue/install_records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace app::catalogue {
namespace {

TEST(CatalogueInstallRecords, WritesEachRecordCompactInOrder) {
  // The largest 64-bit value must come out with all 20 digits; passing through a double would
  // round it.
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(install_step_to_json(Downloading{0, 900}).value(), R"({"phase":"downloading","received":0,"total":900})");
  EXPECT_EQ(install_step_to_json(Downloading{max, max}).value(),
            R"({"phase":"downloading","received":18446744073709551615,"total":18446744073709551615})");
  EXPECT_EQ(install_step_to_json(Confirming{}).value(), R"({"phase":"confirming"})");
  // Quotes in a path have to be escaped in the JSON text.
  EXPECT_EQ(install_outcome_to_json({7, "/g/main/zz \"x\".pk3", ItemState::Installed}).value(),
            R"({"id":7,"path":"/g/main/zz \"x\".pk3","state":"installed"})");
  EXPECT_EQ(removal_outcome_to_json({"ZZ.pk3", ItemState::Available}).value(),
            R"({"filename":"ZZ.pk3","state":"available"})");

  records::InstalledPayload payload;
  // This item has no page address, which is written as null and not left out, and omits the last
  // field, which then reads as false. The next one sets both.
  payload.items.push_back({3, records::CatalogueKind::Mod, "T", "t.pk3", std::nullopt, 10, 20, true});
  payload.items.push_back({4, records::CatalogueKind::Map, "U", "u.pk3", "https://s/maps/4-u", 5, 19, false, true});
  payload.total_size = 15;
  EXPECT_EQ(installed_payload_to_json(payload).value(),
            R"({"items":[{"id":3,"kind":"mod","title":"T","filename":"t.pk3","page_url":null,"size":10,)"
            R"("installed_at":20,"changed":true,"restores_original":false},)"
            R"({"id":4,"kind":"map","title":"U","filename":"u.pk3",)"
            R"("page_url":"https://s/maps/4-u","size":5,"installed_at":19,"changed":false,)"
            R"("restores_original":true}],"total_size":15})");
  EXPECT_EQ(installed_payload_to_json({}).value(), R"({"items":[],"total_size":0})");
}

TEST(CatalogueInstallRecords, AnOutcomePathThatIsNotUtf8IsRefused) {
  // The byte 0xFF never occurs in UTF-8, so the path has no JSON form and the whole record is
  // refused.
  auto text = install_outcome_to_json({7, std::filesystem::path("/g/main/\xff.pk3"), ItemState::Installed});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace app::catalogue
