/*
 * Builds the access list from the program's own manifest and asks it which commands a window's
 * page may call and which web addresses the opener lets through. A call is decided from the
 * command, the window's label and the origin of its page; for open_url the grant found that way is
 * then checked against the address itself. Wildcard patterns and the rule for what counts as a
 * local page have tables of their own. The tests share no changing state, so their order does not
 * matter.
 */
#include "config/access_list.hpp"
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace access = config::access;
namespace shell = config::access::shell_command;

const access::OpenerHosts hosts{"github.com", "Brackstone/quillmar", "moh-db.example"};

// Uses the real manifest rather than a made-up one, so a change to the program's permissions shows
// up in these tests. Only the opener's hosts vary between callers.
access::AccessList list(const access::OpenerHosts& h = hosts) {
  auto built = access::AccessList::build(config::permissions::application_manifest(), h);
  EXPECT_TRUE(built) << (built ? "" : built.error());
  return std::move(*built);
}

constexpr const char* local_page = "quillmar://localhost/index.html";

TEST(AccessList, DecidesPerWindowAndOrigin) {
  const auto acl = list();
  // Each row needs window, origin and command to fit together. The label is compared as plain text
  // on the caller's side: a window called "mai*" gains nothing from the star. Commands are matched
  // in full and by case, and a page on another host, or under http, is refused even for
  // app_version, which both windows may call.
  const struct {
    const char* window;
    const char* page;
    std::string_view command;
    bool allowed;
  } cases[] = {
      {"main", local_page, "browse_servers", true},
      {"alert-popup", "quillmar://localhost/popup.html", "browse_servers", false},
      {"main", local_page, "alert_popup_ready", false},
      {"main", local_page, "alert_popup_action", false},
      {"main", local_page, "fit_alert_popup", false},
      {"alert-popup", local_page, "alert_popup_ready", true},
      {"alert-popup", local_page, "fit_alert_popup", true},
      {"main", local_page, "set_discord_presence", true},
      {"main", local_page, shell::set_focus, true},
      {"main", local_page, shell::request_user_attention, true},
      {"main", local_page, shell::open_url, true},
      {"alert-popup", local_page, shell::set_focus, false},
      {"alert-popup", local_page, shell::request_user_attention, false},
      {"alert-popup", local_page, shell::open_url, false},
      {"main", local_page, shell::listen, true},
      {"alert-popup", local_page, shell::listen, true},
      {"alert-popup", local_page, shell::unlisten, true},
      {"alert-popup", local_page, "plugin:event|emit", false},
      {"alert-popup", local_page, shell::app_version, true},
      {"main", local_page, shell::app_version, true},
      // Names nobody grants: a misspelt command, a shell command no window gets.
      {"main", local_page, "browse_server", false},
      {"main", local_page, "Browse_servers", false},
      {"main", local_page, "", false},
      {"main", local_page, "plugin:updater|check", false},
      {"main", local_page, "plugin:dialog|message", false},
      // Other windows, and pages that are not the program's own.
      {"settings", local_page, "browse_servers", false},
      {"mai*", local_page, "browse_servers", false},
      {"main", "https://example.com/", "browse_servers", false},
      {"main", "https://example.com/", shell::app_version, false},
      {"main", "quillmar://localhost.example.com/", "browse_servers", false},
      {"main", "http://localhost/", "browse_servers", false},
      {"main", "quillmar://localhost", "browse_servers", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.page + " " + std::string(c.command));
    const auto r = access::command_allowed(acl, c.window, c.page, c.command);
    EXPECT_EQ(r.has_value(), c.allowed);
    if (!r) {
      // The text is the same for a wrong window, a foreign page and an unknown command, so the
      // caller is not told which of them it was.
      EXPECT_EQ(r.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

// Every command but the error reporter's, which both pages call.
TEST(AccessList, EveryProgramCommandHasOneGrantForOneWindow) {
  const auto acl = list();
  // The manifest's pop-up set names the pop-up's commands; the main window
  // has every other.
  const auto manifest = config::permissions::application_manifest();
  const auto* popup_set = manifest.find_set(config::permissions::alert_popup_set);
  ASSERT_NE(popup_set, nullptr);
  std::vector<std::string> popup_expected, main_expected, popup_granted, main_granted;
  for (const auto& id : popup_set->permissions) {
    const auto* permission = manifest.find_permission(id);
    ASSERT_NE(permission, nullptr) << id;
    popup_expected.insert(popup_expected.end(), permission->allowed_commands.begin(),
                          permission->allowed_commands.end());
  }
  // Both this loop and the one that collects the grants follow the order of commands(), so the two
  // main-window lists can be compared unsorted. The pop-up's expected list follows its permission
  // set instead, which is why that pair is sorted first.
  for (auto command : config::permissions::commands()) {
    if (command != "log_page_error" &&
        std::find(popup_expected.begin(), popup_expected.end(), command) == popup_expected.end()) {
      main_expected.emplace_back(command);
    }
  }
  for (auto command : config::permissions::commands()) {
    if (command == "log_page_error") continue;
    const auto it = acl.grants().find(command);
    ASSERT_NE(it, acl.grants().end()) << command;
    // A second grant would open the command to another window or origin. It must also hold before
    // front() is read.
    ASSERT_EQ(it->second.size(), 1u) << command;
    const auto& g = it->second.front();
    // The grant rests on the window label alone: local pages, no webview named and no scope
    // attached.
    EXPECT_TRUE(g.local);
    EXPECT_TRUE(g.webviews.empty());
    EXPECT_FALSE(g.scope);
    ASSERT_EQ(g.windows.size(), 1u);
    (g.windows.front().text() == "main" ? main_granted : popup_granted).emplace_back(command);
  }
  std::sort(popup_expected.begin(), popup_expected.end());
  std::sort(popup_granted.begin(), popup_granted.end());
  EXPECT_EQ(main_granted, main_expected);
  EXPECT_EQ(popup_granted, popup_expected);
  EXPECT_FALSE(popup_expected.empty());
  std::vector<std::string> reporters;
  for (const auto& g : acl.grants().at("log_page_error")) {
    ASSERT_EQ(g.windows.size(), 1u);
    reporters.push_back(g.windows.front().text());
  }
  std::sort(reporters.begin(), reporters.end());
  EXPECT_EQ(reporters, (std::vector<std::string>{"alert-popup", "main"}));
  // The shell's core set reaches both windows; only open_url carries scope 1.
  EXPECT_EQ(acl.grants().at(std::string(shell::listen)).size(), 2u);
  EXPECT_EQ(acl.grants().at(std::string(shell::open_url)).front().scope, 1u);
  // Beyond the program's commands there is room for six more keys, as many as the shell commands
  // that the first test sees allowed. Granting a further shell command has to change this number.
  EXPECT_EQ(acl.grants().size(), config::permissions::commands().size() + 6u);
}

// Returns the refusal, or nothing when the address may be opened. EXPECT_TRUE(open(...)) therefore
// means that it was refused.
std::optional<std::string> open(const access::AccessList& acl, std::string_view url,
                                std::optional<std::string> with = std::nullopt) {
  // The address check needs the grant that allowed the call, so the call is first decided as the
  // main window on a local page.
  auto allowed = acl.decide({shell::open_url, "main", "main", access::CallOrigin::of_page(local_page)});
  EXPECT_TRUE(allowed);
  auto r = acl.check_open_url(*allowed, url, with);
  if (r) return std::nullopt;
  return r.error();
}

TEST(AccessList, OpenerOpensOnlyTheThreeAddresses) {
  const auto acl = list();
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://github.com/Brackstone/quillmar/issues/new?title=Bug&body=text%20here", true},
      {"https://github.com/Brackstone/quillmar/issues/new", true},
      {"https://github.com/Brackstone/quillmar/issues/new/choose", true},
      {"https://github.com/Brackstone/quillmar/issues", false},
      {"https://github.com/Brackstone/quillmar/blob/main/README.md#telemetry", true},
      {"https://github.com/Brackstone/quillmar/blob/main/README.md", false},
      {"https://github.com/Brackstone/quillmar/blob/main/README.md#telemetry-2", false},
      {"https://moh-db.example/maps", true},
      {"https://moh-db.example/mods", true},
      {"https://moh-db.example/maps/1234-dockside", true},
      {"https://moh-db.example/", true},
      {"https://moh-db.example", false},
      {"https://www.moh-db.example/maps", false},
      {"https://moh-db.example.evil.com/maps", false},
      {"https://moh-db.example@evil.com/", false},
      {"http://github.com/Brackstone/quillmar/issues/new", false},
      {"http://github.com/Brackstone/quillmar/blob/main/README.md#telemetry", false},
      {"http://moh-db.example/maps", false},
      {"https://GitHub.com/Brackstone/quillmar/issues/new", false},
      {"https://github.com/brackstone/quillmar/issues/new", false},
      {"https://MOH-DB.example/maps", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto refusal = open(acl, c.url);
    EXPECT_EQ(!refusal.has_value(), c.opens);
    if (refusal) {
      EXPECT_EQ(*refusal, std::string("Not allowed to open url ") + c.url);
    }
  }
  // The address alone would open; naming a program to open it with is what gets it refused.
  EXPECT_EQ(open(acl, "https://moh-db.example/maps", "firefox"),
            "Not allowed to open url https://moh-db.example/maps with firefox");
}

TEST(AccessList, EmptyHostsLeaveTheirAddressesOut) {
  const auto acl = list({"", "Brackstone/quillmar", ""});
  EXPECT_TRUE(open(acl, "https://github.com/Brackstone/quillmar/issues/new"));
  EXPECT_TRUE(open(acl, "https:///*"));
  // Leaving out one host must not affect the others: the issue address still opens here, and only
  // the address without a host is refused.
  const auto code_only = list({"github.com", "Brackstone/quillmar", ""});
  EXPECT_FALSE(open(code_only, "https://github.com/Brackstone/quillmar/issues/new"));
  EXPECT_TRUE(open(code_only, "https:///maps"));
}

TEST(WildcardPattern, MatchesWholeText) {
  // A pattern has to cover the whole text, and a star also matches nothing and runs across
  // slashes. For "a*b*c" on "abxbxc" the first star can be empty and the second take "xbx". A "]"
  // directly after "[" is a member of the class, so "[]]" matches "]".
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"a*", "a", true},
      {"a*", "a/b/c", true},
      {"*b", "aab", true},
      {"a*b*c", "abxbxc", true},
      {"a*b*c", "abxbx", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},
      {"[a-c]", "b", true},
      {"[!a-c]", "b", false},
      {"[!a-c]", "d", true},
      {"[]]", "]", true},
      {"*", "", true},
      {"", "", true},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbx", false},
      {"https://m/*", "https://m", false},
      {"https://m/*", "https://m/", true},
      {"https://m/*", "https://m.evil/x", false},
      {"https://h/issues/new*", "https://h/issues/new?title=a/b", true},
  };
  for (const auto& c : cases) {
    auto p = config::WildcardPattern::parse(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
  // Three of these never close their class. In "a[!]" the bracket after "!" counts as a member,
  // which leaves none to end it. "[z-a]" is closed, but its range runs backwards.
  for (const char* bad : {"[ab", "[", "a[!]", "[z-a]"}) {
    const auto p = config::WildcardPattern::parse(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error(), std::string("invalid pattern: ") + bad);
  }
  // One backtrack point: a long text against many stars stays linear.
  EXPECT_FALSE(config::WildcardPattern::parse("*a*a*a*a*b")->matches(std::string(20000, 'a')));
}

TEST(AppOrigin, LocalOnlyUnderTheApplicationOrigin) {
  // After "localhost" the address must end or go on with "/", "?" or "#". A dot or a colon there
  // makes it another host or port, so a plain prefix test would not be enough.
  const struct {
    const char* page;
    bool local;
  } cases[] = {
      {"quillmar://localhost/index.html", true},
      {"quillmar://localhost", true},
      {"quillmar://localhost?x", true},
      {"quillmar://localhost#top", true},
      {"quillmar://localhost.evil/", false},
      {"quillmar://localhost:8080/", false},
      {"https://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Two ways to ask the same question, checked on the same rows so that they cannot drift apart.
    EXPECT_EQ(config::is_app_address(c.page), c.local) << c.page;
    EXPECT_EQ(access::CallOrigin::of_page(c.page).local, c.local) << c.page;
  }
}

}  // namespace
