// The content security policy of the interface pages, and the policy that a
// served page carries: the configured one with the store's hashes added.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "config/asset_store.hpp"

namespace config {

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct ContentSecurityPolicy {
  std::vector<PolicyDirective> directives;

  // Directives joined by "; ", each its name and its sources separated by
  // single spaces.
  std::string text() const;

  // The policy with the script hashes appended to script-src and the style
  // hashes to style-src; a directive that gets hashes is added when missing
  // and gets "'self'" when it lacks it. No hashes of a kind leave
  // that directive exactly as configured.
  ContentSecurityPolicy with_hashes(std::span<const PolicyHash> hashes) const;
};

// The program's policy: scripts only from its own origin, inline styles
// allowed, images from its origin and "data:", no network access ("ipc:" is
// no address a page can reach; commands travel as script messages), no
// objects, no frames, no foreign base address.
ContentSecurityPolicy content_security_policy();

}  // namespace config
