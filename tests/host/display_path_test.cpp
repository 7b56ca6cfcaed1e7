#include "host/display_path.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(DisplayPath, InvalidTextIsReplacedNotEscaped) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"/games/Médaille", "/games/Médaille"},
      {"/g/\xff", "/g/\xEF\xBF\xBD"},
      {"/g/\xC3", "/g/\xEF\xBF\xBD"},                                  // cut short
      {"/g/\xC0\xAF", "/g/\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"/g/\xED\xA0\x80", "/g/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"/g/\xF0\x9F\x8E\xAE", "/g/\xF0\x9F\x8E\xAE"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_path(c.bytes), c.shown) << c.bytes;
}

}  // namespace
}  // namespace host
