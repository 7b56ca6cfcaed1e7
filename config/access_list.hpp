// The per-window access list: which window may call which command, from which
// origin, with which scope. The shell asks it before any handler runs; a call
// it refuses is answered with "Command <name> not allowed by ACL".
//
// It is resolved from two window capabilities: "main" (the program's ten
// permission sets other than "alert-popup", the shell's core default set,
// focus, attention and the opener's open_url limited to scope 1) and
// "alert-popup" (the set "alert-popup" and the shell's core default set).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_protocol.hpp"
#include "config/permissions.hpp"
#include "config/shell_commands.hpp"
#include "config/wildcard.hpp"
#include "records/result.hpp"

namespace config::access {

inline constexpr std::string_view main_window = "main";
inline constexpr std::string_view alert_popup_window = "alert-popup";

// Where a call comes from: a page of the program's own interface (local), or
// any other page, with its address.
struct CallOrigin {
  bool local = true;
  std::string url;

  // Local when the page address is under config::app_origin
  // (config::is_app_address).
  static CallOrigin of_page(std::string_view page_url);
};

struct Grant {
  bool local = true;                              // origin of the grant
  std::optional<WildcardPattern> remote_pattern;  // for a remote grant
  std::vector<WildcardPattern> windows;
  std::vector<WildcardPattern> webviews;
  std::optional<std::uint64_t> scope;
};

struct ScopeEntry {
  WildcardPattern url;             // address pattern
  std::optional<std::string> app;  // program to open with; none here
};

struct Scope {
  std::vector<ScopeEntry> allowed;
  std::vector<ScopeEntry> denied;
};

struct Call {
  std::string_view command;
  std::string_view window;
  std::string_view webview;  // empty: the window's own web view
  CallOrigin origin;
};

// The scopes that an allowed call carries to its handler.
struct Allowed {
  std::vector<const Grant*> grants;
};

// The opener's addresses: the project's new-issue page (any query after it),
// the telemetry section of its read-me, and any page of the moh-db site. An
// empty host leaves its entries out.
struct OpenerHosts {
  std::string code_host;        // "github.com"
  std::string repository_path;  // "Brackstone/quillmar"
  std::string mohdb_host;
};

OpenerHosts opener_hosts_of_build();

class AccessList {
 public:
  // Resolves the two capabilities against the manifest. Fails when a pattern
  // does not parse or a capability names an unknown permission or set.
  static records::Result<AccessList, std::string> build(const permissions::PermissionManifest& manifest,
                                                        const OpenerHosts& hosts);

  // The access decision: the grants that allow the call, or
  // "Command <name> not allowed by ACL".
  records::Result<Allowed, std::string> decide(const Call& call) const;

  // The opener's check of an address under the scopes of an allowed
  // open_url call: nothing, or "Not allowed to open url <url>[ with <app>]".
  records::Result<void, std::string> check_open_url(const Allowed& allowed, std::string_view url,
                                                    const std::optional<std::string>& with) const;

  const std::map<std::string, std::vector<Grant>, std::less<>>& grants() const { return grants_; }
  const std::map<std::uint64_t, Scope>& command_scopes() const { return command_scopes_; }

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> grants_;
  std::map<std::string, std::vector<Grant>, std::less<>> denials_;  // none
  std::map<std::uint64_t, Scope> command_scopes_;
  std::map<std::string, Scope, std::less<>> global_scopes_;  // none
};

// The pure decision the shell's policy hook calls: nothing when allowed, else
// the refusal text.
records::Result<void, std::string> command_allowed(const AccessList& list, std::string_view window,
                                                   std::string_view page_url, std::string_view command);

}  // namespace config::access
