// The base address of a `hosts.*` setting.
#include <gtest/gtest.h>

#include "host/http/base_address.hpp"

namespace {

using host::http::base_address;
using host::http::BaseAddressError;

TEST(HttpBaseAddress, ReadsHostNamesAndHttpBaseAddresses) {
  const struct {
    const char* setting;
    const char* address;
  } cases[] = {
      {"example.org", "https://example.org"},
      {"Raw.GitHubUserContent.com", "https://raw.githubusercontent.com"},
      {"localhost/", "https://localhost"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"HTTPS://Example.org:0443/", "https://example.org:443"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"https://api.example-1.net", "https://api.example-1.net"},
  };
  for (const auto& c : cases) {
    const auto read = base_address(c.setting);
    ASSERT_TRUE(read) << c.setting << ": " << message(read.error());
    EXPECT_EQ(*read, c.address) << c.setting;
  }
}

TEST(HttpBaseAddress, RefusesEverythingElse) {
  const struct {
    const char* setting;
    BaseAddressError error;
  } cases[] = {
      {"", BaseAddressError::Empty},
      {"ftp://example.org", BaseAddressError::Scheme},
      {"file:///etc/passwd", BaseAddressError::Scheme},
      {"https://user:secret@example.org", BaseAddressError::UserInfo},
      {"user@example.org", BaseAddressError::UserInfo},
      {"https://example.org/api", BaseAddressError::Path},
      {"example.org/api/", BaseAddressError::Path},
      {"https://example.org?x=1", BaseAddressError::Path},
      {"https://example.org#top", BaseAddressError::Path},
      {"https://", BaseAddressError::Host},
      {"example.org:8080", BaseAddressError::Host},  // a port needs the scheme
      {"exa mple.org", BaseAddressError::Host},
      {"-example.org", BaseAddressError::Host},
      {"example..org", BaseAddressError::Host},
      {"https://example.org:0", BaseAddressError::Port},
      {"https://example.org:65536", BaseAddressError::Port},
      {"https://example.org:", BaseAddressError::Port},
      {"https://example.org:80a", BaseAddressError::Port},
  };
  for (const auto& c : cases) {
    const auto read = base_address(c.setting);
    ASSERT_FALSE(read) << c.setting << " read as " << *read;
    EXPECT_EQ(read.error(), c.error) << c.setting << ": " << message(read.error());
  }
}

}  // namespace
