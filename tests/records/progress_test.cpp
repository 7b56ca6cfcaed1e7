/*
 * Pins the compact JSON that to_json_text gives for progress and alert records. Each check builds
 * a record in place and compares the complete text, so a renamed key, a changed field order or
 * added white space makes it fail. The checks share no state and can stand in any order.
 */
#include "records/progress.hpp"

#include <gtest/gtest.h>

namespace records {
namespace {

TEST(ProgressRecords, CompactForms) {
  // An unknown total is written as null, so the key is there whether or not the size is known.
  EXPECT_EQ(to_json_text(SelfUpdateProgress{SelfUpdateProgress::Downloading{262144, std::nullopt}}),
            R"({"phase":"downloading","received":262144,"total":null})");
  EXPECT_EQ(to_json_text(SelfUpdateProgress{SelfUpdateProgress::Verifying{}}), R"({"phase":"verifying"})");
  EXPECT_EQ(to_json_text(SelfUpdateProgress{SelfUpdateProgress::Installing{}}), R"({"phase":"installing"})");
  EXPECT_EQ(to_json_text(SelfUpdateProgress{SelfUpdateProgress::Cancelled{}}), R"({"phase":"cancelled"})");
  EXPECT_EQ(to_json_text(DownloadProgress{1048576, 5242880}), R"({"received":1048576,"total":5242880})");
  EXPECT_EQ(to_json_text(DownloadProgress{7, std::nullopt}), R"({"received":7,"total":null})");
  // The phase and its fields follow the record's own fields in the same object. The index counts
  // from zero: 0 of 2 is the first map.
  EXPECT_EQ(to_json_text(InstallProgress{"dm/mohdm6", "mohdm6.pk3", 0, 2, InstallProgress::Installed{}}),
            R"({"map":"dm/mohdm6","filename":"mohdm6.pk3","index":0,"of":2,"phase":"installed"})");
  EXPECT_EQ(to_json_text(InstallProgress{"m", "m.pk3", 1, 2, InstallProgress::Failed{"bad \"zip\""}}),
            R"({"map":"m","filename":"m.pk3","index":1,"of":2,"phase":"failed","reason":"bad \"zip\""})");
  EXPECT_EQ(to_json_text(InstallProgress{"m", "m.pk3", 0, 1, InstallProgress::Downloading{5, std::nullopt}}),
            R"({"map":"m","filename":"m.pk3","index":0,"of":1,"phase":"downloading","received":5,"total":null})");
  // This key is in camel case, so it cannot be derived from a snake-case member name.
  EXPECT_EQ(to_json_text(PlayerAlertOpen{"a1", true}), R"({"eventId":"a1","join":true})");
  EXPECT_EQ(to_json_text(PlayerAlertOpen{"a1", false}), R"({"eventId":"a1","join":false})");
  EXPECT_EQ(to_json_text(PreviewProgress{"192.0.2.10:12203", 1, 3, "dm/mohdm6"}),
            R"({"address":"192.0.2.10:12203","index":1,"of":3,"map":"dm/mohdm6"})");
  EXPECT_EQ(to_json_text(CatalogueInstallStep{CatalogueInstallStep::Downloading{10, 20}}),
            R"({"phase":"downloading","received":10,"total":20})");
  EXPECT_EQ(to_json_text(CatalogueInstallStep{CatalogueInstallStep::Confirming{}}), R"({"phase":"confirming"})");
}

}  // namespace
}  // namespace records
