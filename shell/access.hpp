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

#include "config/app_origin.hpp"
#include "config/shell_commands.hpp"

namespace shell {

// The application's own origin: pages served by the asset scheme
// (config/app_origin.hpp holds the one definition).
inline constexpr std::string_view asset_scheme = config::app_scheme;
inline constexpr std::string_view app_origin = config::app_origin;

// The command keys of the shell's own services, which the shell answers
// itself: config/shell_commands.hpp (the access list grants them).
namespace commands = config::access::shell_command;

// Where a calling page came from: local when it was served by the asset
// scheme, remote (with its address) otherwise.
struct Origin {
  bool local = false;
  std::string address;
};

// Local exactly when `address` is the application origin or lies under it
// (config::is_app_address).
Origin origin_of(std::string_view address);

struct AccessRequest {
  std::string_view window;   // label of the calling window
  std::string_view webview;  // label of the calling web view (same as the window's)
  const Origin& origin;
  std::string_view command;  // the command key as the page sent it
};

// One entry of a scope: an address pattern (config::WildcardPattern's
// form), and the program it may be opened with (none: only with the default
// handler).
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

// The opener's address check: refused when a denied entry matches; allowed
// when an allowed entry matches the address and names the same program
// (an entry with no program only allows opening with the default handler).
// A pattern that does not parse refuses the address.
bool scope_allows(const AccessGrant& grant, std::string_view url, const std::optional<std::string>& with);

// "Not allowed to open url <url>" and, when a program was named,
// " with <program>".
std::string open_refusal_text(std::string_view url, const std::optional<std::string>& with);

}  // namespace shell
