/*
 * Keeps the policy as an ordered list of directives, renders it as one line of text, and derives a
 * page's policy by adding hashes to a copy. The configured policy is not changed, so with_hashes
 * can be called again for another page.
 */
#include "config/content_security_policy.hpp"

#include <algorithm>

namespace config {

std::string ContentSecurityPolicy::text() const {
  std::string out;
  for (const PolicyDirective& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

namespace {

void add_sources(ContentSecurityPolicy& policy, const std::string& directive, const std::vector<std::string>& sources) {
  // Leaving early matters for style-src: browsers ignore 'unsafe-inline' once a hash stands beside
  // it.
  if (sources.empty()) return;
  auto it = std::find_if(policy.directives.begin(), policy.directives.end(),
                         [&](const PolicyDirective& d) { return d.name == directive; });
  if (it == policy.directives.end()) {
    policy.directives.push_back({directive, {}});
    it = std::prev(policy.directives.end());
  }
  // A newly added directive replaces the default-src fallback for its kind, so without 'self' the
  // hashes alone would shut out the program's own files.
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
    it->sources.emplace_back("'self'");
  }
  it->sources.insert(it->sources.end(), sources.begin(), sources.end());
}

}  // namespace

ContentSecurityPolicy ContentSecurityPolicy::with_hashes(std::span<const PolicyHash> hashes) const {
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
  for (const PolicyHash& h : hashes) {
    (h.kind == PolicyHash::Kind::Script ? scripts : styles).emplace_back(h.source);
  }
  ContentSecurityPolicy out = *this;
  add_sources(out, "script-src", scripts);
  add_sources(out, "style-src", styles);
  return out;
}

ContentSecurityPolicy content_security_policy() {
  return ContentSecurityPolicy{{
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'"}},
      {"img-src", {"'self'", "data:"}},
      {"connect-src", {"ipc:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"frame-src", {"'none'"}},
  }};
}

}  // namespace config
