// The seam through which the configuration decides which page may call what.
//
// The shell asks the injected `AccessPolicy` on every call from a page,
// before any handler runs (the shell's own services included). A refused
// call is answered "Command <name> not allowed by ACL" and nothing runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The application's own origin: pages served by the asset scheme.
inline constexpr std::string_view kAssetScheme = "quillmar";
inline constexpr std::string_view kAppOrigin = "quillmar://localhost";

// The command keys of the shell's own services ("plugin:" marker, service,
// "|", command). The access list grants them like the program's commands;
// the opener's grant carries its address scope.
namespace commands {
inline constexpr std::string_view kAppVersion = "plugin:app|version";
inline constexpr std::string_view kSetFocus = "plugin:window|set_focus";
inline constexpr std::string_view kRequestUserAttention = "plugin:window|request_user_attention";
inline constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
inline constexpr std::string_view kListen = "plugin:event|listen";
inline constexpr std::string_view kUnlisten = "plugin:event|unlisten";
}  // namespace commands

// Where a calling page came from: local when it was served by the asset
// scheme, remote (with its address) otherwise.
struct Origin {
  bool local = false;
  std::string address;
};

// Local exactly when `address` is the application origin or lies under it.
Origin origin_of(std::string_view address);

struct AccessRequest {
  std::string_view window;   // label of the calling window
  std::string_view webview;  // label of the calling web view (same as the window's)
  const Origin& origin;
  std::string_view command;  // the command key as the page sent it
};

// One entry of a scope: an address pattern, and the program it may be
// opened with (none: only with the default handler).
struct ScopeEntry {
  std::string url;
  std::optional<std::string> with;
};

// The scopes that the allowing grants name, handed on with the call.
struct AccessGrant {
  std::vector<ScopeEntry> allowed;
  std::vector<ScopeEntry> denied;
};

// nullopt refuses the call; a grant lets it through with its scopes.
using AccessPolicy = std::function<std::optional<AccessGrant>(const AccessRequest&)>;

// Whole-text wildcard match: "*" any run (empty and "/" included), "?" one
// character, "[set]" one character of the set, anything else itself, case
// significant.
bool wildcard_match(std::string_view pattern, std::string_view text);

// The opener's address check: refused when a denied entry matches; allowed
// when an allowed entry matches the address and names the same program
// (an entry with no program only allows opening with the default handler).
bool scope_allows(const AccessGrant& grant, std::string_view url,
                  const std::optional<std::string>& with);

// "Not allowed to open url <url>" and, when a program was named,
// " with <program>".
std::string open_refusal_text(std::string_view url, const std::optional<std::string>& with);

}  // namespace shell
