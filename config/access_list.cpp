/*
 * Turns the permission manifest and two fixed window capabilities into a table from command name
 * to grants, then answers calls from that table. build() expands every reference into commands and
 * stores one grant for each, together with the address patterns for opening links. decide() must
 * come first for a call: it picks the grants whose origin and window fit, and check_open_url()
 * takes that result to find the scopes that limit the address. Whatever matches no grant or no
 * pattern is refused, so a missing entry closes access rather than opening it.
 */
#include "config/access_list.hpp"

#include "config/app_origin.hpp"
#include "config/build_settings.hpp"
#include "config/page_facts.hpp"

namespace config::access {

namespace {

// The shell's own permissions that the capabilities name, with the commands
// each allows.
struct ShellPermission {
  std::string_view identifier;
  std::vector<std::string_view> commands;
};

// Built on the first call and kept for the life of the process, so the reference stays valid.
// commands_of() looks here last, after the manifest's sets and permissions.
const std::vector<ShellPermission>& shell_permissions() {
  static const std::vector<ShellPermission> table = {
      {"core:default", {shell_command::app_version, shell_command::listen, shell_command::unlisten}},
      {"core:window:allow-set-focus", {shell_command::set_focus}},
      {"core:window:allow-request-user-attention", {shell_command::request_user_attention}},
      {"opener:allow-open-url", {shell_command::open_url}},
  };
  return table;
}

// A permission or set named by a capability. A scope number, when present, is copied into every
// grant the reference expands to.
struct Reference {
  std::string identifier;
  std::optional<std::uint64_t> scope;
};

struct Capability {
  std::string_view window;
  std::vector<Reference> permissions;
};

// Links the open_url reference in capabilities() to the scope that build() stores under the same
// key; both sides must use this number.
constexpr std::uint64_t opener_scope = 1;

std::vector<Capability> capabilities(const permissions::PermissionManifest& manifest) {
  Capability main{main_window, {}};
  for (const auto& set : manifest.sets) {
    // Every manifest set except the pop-up's goes to the main window, so a set newly added to the
    // manifest is granted there without a change here.
    if (set.identifier != permissions::alert_popup_set) main.permissions.push_back({set.identifier, std::nullopt});
  }
  main.permissions.push_back({"core:default", std::nullopt});
  main.permissions.push_back({"core:window:allow-set-focus", std::nullopt});
  main.permissions.push_back({"core:window:allow-request-user-attention", std::nullopt});
  main.permissions.push_back({"opener:allow-open-url", opener_scope});

  // The pop-up's own set, and the one command every page's error reporter calls.
  Capability popup{alert_popup_window,
                   {{std::string(permissions::alert_popup_set), std::nullopt},
                    {permissions::allow_identifier("log_page_error"), std::nullopt},
                    {"core:default", std::nullopt}}};
  return {std::move(main), std::move(popup)};
}

// The commands a reference allows: an application set, an application
// permission, or a shell permission.
records::Result<std::vector<std::string>, std::string> commands_of(const permissions::PermissionManifest& manifest,
                                                                   std::string_view identifier) {
  std::vector<std::string> out;
  // Appends to `out` instead of replacing it, so that the members of a set accumulate. On an
  // unknown name it returns false and leaves `out` as it was, which lets the lookup below go on to
  // the shell's table.
  auto add_permission = [&](std::string_view id) {
    const permissions::Permission* p = manifest.find_permission(id);
    if (!p) return false;
    out.insert(out.end(), p->allowed_commands.begin(), p->allowed_commands.end());
    return true;
  };
  if (const permissions::PermissionSet* set = manifest.find_set(identifier)) {
    for (const std::string& member : set->permissions) {
      // One unknown member fails the whole set, and through build() the whole list, instead of
      // granting the rest.
      if (!add_permission(member)) return records::Err{"unknown permission: " + member};
    }
    return out;
  }
  if (add_permission(identifier)) return out;
  for (const ShellPermission& sp : shell_permissions()) {
    if (sp.identifier == identifier) {
      out.assign(sp.commands.begin(), sp.commands.end());
      return out;
    }
  }
  return records::Err{"unknown permission: " + std::string(identifier)};
}

bool any_match(const std::vector<WildcardPattern>& patterns, std::string_view text) {
  for (const auto& p : patterns) {
    if (p.matches(text)) return true;
  }
  return false;
}

// A local grant fits local calls alone. A remote grant needs a pattern that matches the page's
// address; without a pattern it fits nothing.
bool origin_matches(const Grant& g, const CallOrigin& o) {
  if (g.local) return o.local;
  return !o.local && g.remote_pattern && g.remote_pattern->matches(o.url);
}

// The same text serves a denied command, an unknown one and a wrong window or origin, so the
// caller can't tell these apart.
std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

}  // namespace

// The address is kept for a remote page only, since origin_matches() does not read it for a local
// one.
CallOrigin CallOrigin::of_page(std::string_view page_url) {
  const bool local = is_app_address(page_url);
  return CallOrigin{local, local ? std::string() : std::string(page_url)};
}

OpenerHosts opener_hosts_of_build() {
  return {std::string(build::code_host), std::string(build::repository_path), std::string(build::mohdb_host)};
}

records::Result<AccessList, std::string> AccessList::build(const permissions::PermissionManifest& manifest,
                                                           const OpenerHosts& hosts) {
  AccessList list;
  for (const Capability& cap : capabilities(manifest)) {
    auto window = WildcardPattern::parse(cap.window);
    if (!window) return records::Err{window.error()};
    for (const Reference& ref : cap.permissions) {
      auto commands = commands_of(manifest, ref.identifier);
      if (!commands) return records::Err{commands.error()};
      for (const std::string& c : *commands) {
        // The grant keeps its default local origin, so pages outside the application's origin get
        // nothing from this list. A command reached through several references collects several
        // grants: those of "core:default" get one for "main" and one for "alert-popup".
        Grant g;
        g.windows.push_back(*window);
        g.scope = ref.scope;
        list.grants_[c].push_back(std::move(g));
      }
    }
  }

  std::vector<std::string> addresses;
  if (const std::string project = project_page(hosts.code_host, hosts.repository_path); !project.empty()) {
    addresses.push_back(project + "/issues/new*");
    addresses.push_back(project + "/blob/main/README.md#telemetry");
  }
  if (!hosts.mohdb_host.empty()) addresses.push_back("https://" + hosts.mohdb_host + "/*");
  Scope opener;
  for (const std::string& a : addresses) {
    auto pattern = WildcardPattern::parse(a);
    if (!pattern) return records::Err{pattern.error()};
    opener.allowed.push_back({std::move(*pattern), std::nullopt});
  }
  // Stored even when no address was added. open_url then still passes decide(), but
  // check_open_url() refuses every address.
  list.command_scopes_.emplace(opener_scope, std::move(opener));
  return list;
}

records::Result<Allowed, std::string> AccessList::decide(const Call& call) const {
  // Denials are tried before grants and compare the origin alone, so a matching one refuses the
  // command in every window.
  if (auto d = denials_.find(call.command); d != denials_.end()) {
    for (const Grant& g : d->second) {
      if (origin_matches(g, call.origin)) return records::Err{refusal(call.command)};
    }
  }
  const auto it = grants_.find(call.command);
  if (it == grants_.end()) return records::Err{refusal(call.command)};
  const std::string_view webview = call.webview.empty() ? call.window : call.webview;
  Allowed allowed;
  for (const Grant& g : it->second) {
    if (!origin_matches(g, call.origin)) continue;
    // Either match is enough. The grants made by build() list no web views, so for them the window
    // name decides. The pointers lead into this list's own grants and are valid only while it
    // lives unchanged.
    if (any_match(g.webviews, webview) || any_match(g.windows, call.window)) allowed.grants.push_back(&g);
  }
  if (allowed.grants.empty()) return records::Err{refusal(call.command)};
  return allowed;
}

records::Result<void, std::string> AccessList::check_open_url(const Allowed& allowed, std::string_view url,
                                                              const std::optional<std::string>& with) const {
  std::vector<const Scope*> scopes;
  for (const Grant* g : allowed.grants) {
    // A grant without a scope adds no addresses; it does not mean that every address is allowed.
    if (!g->scope) continue;
    if (auto s = command_scopes_.find(*g->scope); s != command_scopes_.end()) scopes.push_back(&s->second);
  }
  if (auto s = global_scopes_.find("opener"); s != global_scopes_.end()) scopes.push_back(&s->second);

  auto entry_matches = [&](const ScopeEntry& e) {
    // An entry that names no program allows its addresses only for the
    // default handler.
    if (e.app ? (!with || *with != *e.app) : with.has_value()) return false;
    return e.url.matches(url);
  };
  std::string refused = "Not allowed to open url " + std::string(url);
  if (with) refused += " with " + *with;
  // All denied entries of all scopes are checked before any allowed one, so a denial in one scope
  // outweighs a permission in another. The program plays no part in a denial.
  for (const Scope* s : scopes) {
    for (const ScopeEntry& e : s->denied) {
      if (e.url.matches(url)) return records::Err{refused};
    }
  }
  for (const Scope* s : scopes) {
    for (const ScopeEntry& e : s->allowed) {
      if (entry_matches(e)) return {};
    }
  }
  return records::Err{refused};
}

records::Result<void, std::string> command_allowed(const AccessList& list, std::string_view window,
                                                   std::string_view page_url, std::string_view command) {
  // The window name also stands for the web view, which gives the same result as leaving the web
  // view empty. The grants are dropped here, so a caller that needs their scopes has to use
  // decide().
  auto r = list.decide(Call{command, window, window, CallOrigin::of_page(page_url)});
  if (!r) return records::Err{std::move(r).error()};
  return {};
}

}  // namespace config::access
