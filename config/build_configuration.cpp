/*
 * Assembles the compiled-in values, the asset store and the resolved access list into one
 * ApplicationContext. The configuration is filled first, then the version is parsed, then the
 * access list is resolved from the permission manifest. A failure in either of the last two steps
 * returns its text and drops the partly filled context. The version parser works from the right
 * end inwards, cutting the build part, then the pre-release, until three numbers remain.
 */
#include "config/build_configuration.hpp"

#include <charconv>

#include "config/build_settings.hpp"

namespace config {

Identity identity() { return {"Quillmar", "Quillmar", "0.8.0", "org.quillmar.launcher"}; }

WindowSettings main_window_settings() {
  WindowSettings w;
  w.label = std::string(access::main_window);
  w.create = true;
  w.url = "index.html";
  w.title = "Quillmar";
  w.width = 1180;
  w.height = 760;
  w.min_width = 920;
  w.min_height = 620;
  w.center = true;
  return w;
}

namespace {

// Refuses leading zeros, so "0" passes and "01" does not. Signs fail in from_chars, and so does a
// number above the 64-bit range.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Comparing the end refuses trailing text: "8x" converts to 8 but stops before the "x".
  return ec == std::errc() && end == text.data() + text.size();
}

// Dot-separated identifiers of letters, digits and hyphens, none empty.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t run = 0;
  for (char c : text) {
    if (c == '.') {
      if (run == 0) return false;
      run = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
      ++run;
    } else {
      return false;
    }
  }
  // A final dot leaves the run at 0, so "rc." is refused here; "a..b" already fails inside the
  // loop.
  return run != 0;
}

}  // namespace

records::Result<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text) {
  auto invalid = [&] { return records::Err{"invalid version: " + std::string(text)}; };
  SemanticVersion v;
  std::string_view core = text;
  // The "+" is cut before the "-" because a build part may hold hyphens: "1.0.0+a-b" has no
  // pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build)) return invalid();
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre_release)) return invalid();
    core = core.substr(0, dash);
  }
  const auto d1 = core.find('.');
  const auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return invalid();
  if (!parse_number(core.substr(0, d1), v.major) || !parse_number(core.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(core.substr(d2 + 1), v.patch)) {
    return invalid();
  }
  return v;
}

records::Result<ApplicationContext, std::string> build_application_context(AssetStore store, const Identity& id) {
  ApplicationContext context;
  BuildConfiguration& c = context.configuration;
  c.identity = id;
  c.windows.push_back(main_window_settings());
  c.security.policy = content_security_policy();
  c.global_script_interface = true;
  c.frontend_folder = "ui";
  c.bundle_icons = {"icons/icon.ico"};
  c.updater.endpoints = {std::string(build::update_manifest_url)};
  c.updater.pubkey = std::string(build::updater_pubkey);
  c.updater.install_mode = "passive";

  context.assets = std::make_shared<const AssetStore>(store);

  auto version = SemanticVersion::parse(id.version);
  if (!version) return records::Err{version.error()};
  context.package = PackageInformation{id.product_name, *version, id.version, "", "", "quillmar-app"};

  context.manifest = permissions::application_manifest();
  // Reads the manifest just stored in the context, so that assignment has to come first.
  auto access = access::AccessList::build(context.manifest, access::opener_hosts_of_build());
  if (!access) return records::Err{access.error()};
  context.access = std::move(*access);
  return context;
}

}  // namespace config
