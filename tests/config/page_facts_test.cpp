/*
 * Checks the project address that a build hands to its page, and the script that carries it there.
 * The address is joined from a host and a path, and the access list must let links under it be
 * opened. The script is compared as text, since quoting decides whether the address stays data.
 */
#include "config/page_facts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/access_list.hpp"
#include "config/permissions.hpp"

namespace {

TEST(PageFacts, TheProjectPageIsTheOneTheOpenerAllows) {
  EXPECT_EQ(config::project_page("code.example.test", "someone/fork"), "https://code.example.test/someone/fork");
  // Either part missing gives an empty address, never half of one.
  EXPECT_EQ(config::project_page("", "someone/fork"), "");
  EXPECT_EQ(config::project_page("code.example.test", ""), "");

  // The page builds its links on what the build hands it; the opener lets
  // exactly those through.
  const std::string page = config::project_page_of_build();
  auto acl = config::access::AccessList::build(config::permissions::application_manifest(),
                                               config::access::opener_hosts_of_build());
  ASSERT_TRUE(acl);
  // Opening a link takes two steps: decide grants the command to this window and page, and its
  // result is then needed to check the address itself.
  auto allowed = acl->decide({config::access::shell_command::open_url, "main", "main",
                              config::access::CallOrigin::of_page("quillmar://localhost/index.html")});
  ASSERT_TRUE(allowed);
  // Comes after the assertions on the access list, so those still run in a build without a host.
  if (page.empty()) GTEST_SKIP() << "this build names no code host";
  EXPECT_TRUE(acl->check_open_url(*allowed, page + "/issues/new?title=bug", std::nullopt));
  EXPECT_TRUE(acl->check_open_url(*allowed, page + "/blob/main/README.md#telemetry", std::nullopt));
}

TEST(PageFacts, TheScriptHandsTheAddressOverAsAJsonString) {
  EXPECT_EQ(config::build_facts_script("https://code.example.test/a/b"),
            "Object.defineProperty(window, '__QUILLMAR_BUILD__', {value: Object.freeze({projectUrl: "
            "\"https://code.example.test/a/b\"}), writable: false, configurable: false});");
  // The input holds a quote and a final backslash. Both must come out escaped, or the quote would
  // end the string early and the rest would run as script.
  const std::string quoted = config::build_facts_script("https://x/\"});alert(1);//\\");
  EXPECT_NE(quoted.find("\"https://x/\\\"});alert(1);//\\\\\""), std::string::npos) << quoted;
  EXPECT_NE(config::build_facts_script("").find("projectUrl: \"\""), std::string::npos);
}

}  // namespace
