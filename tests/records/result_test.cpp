/*
 * Checks that a records::Result is true and yields its value on success, false with an error text
 * on failure, also for move-only and void payloads.
 */
#include "records/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

records::Result<int> halve(int n) {
  if (n % 2 != 0) return records::Err{"odd: " + std::to_string(n)};
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto ok = halve(8);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 4);
  auto bad = halve(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "odd: 3");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, MovesOnlyValuesAndVoid) {
  records::Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  ASSERT_TRUE(owned);
  // A unique_ptr can't be copied, so value() is called on an rvalue to move it out.
  auto taken = std::move(owned).value();
  EXPECT_EQ(*taken, 7);

  records::Result<void> done;
  EXPECT_TRUE(done);
  records::Result<void> failed = records::Err{"no"};
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no");
}

}  // namespace
