// The program's description of itself for the desktop shell, compiled in:
// identity, the main window, the content security policy, the updater's
// settings, the package information, and the application context that the
// shell is built from. Built once, at start, on the configuration thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_list.hpp"
#include "config/asset_store.hpp"
#include "config/content_security_policy.hpp"
#include "config/permissions.hpp"
#include "records/result.hpp"

namespace config {

struct Identity {
  std::string product_name;
  std::string main_program_name;
  std::string version;
  std::string identifier;
};

// "Quillmar", "Quillmar", "0.8.0", "org.quillmar.launcher".
Identity identity();

// Sizes in device-independent pixels. Settings not listed keep the shell's
// defaults, which these values repeat.
struct WindowSettings {
  std::string label;
  bool create = true;
  std::string url;  // a page of the embedded interface
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
};

struct SecuritySettings {
  ContentSecurityPolicy policy;
  std::optional<ContentSecurityPolicy> development_policy;  // none
  bool freeze_prototype = false;
  bool local_file_protocol = false;  // no reading of local files from pages
  bool isolation = false;            // pages call the native side directly
  bool add_policy_hashes = true;     // the shell adds the store's hashes
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // one HTTPS address
  std::string pubkey;                  // minisign public key, base64; empty: no updates
  std::string install_mode;            // "passive"
};

struct BuildConfiguration {
  Identity identity;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  bool global_script_interface = true;
  std::string frontend_folder;
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;  // the plug-in settings of the service "updater"
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  // "<major>.<minor>.<patch>[-<pre>][+<build>]"; "invalid version: <text>".
  static records::Result<SemanticVersion, std::string> parse(std::string_view text);
};

struct PackageInformation {
  std::string name;
  SemanticVersion version;
  std::string version_text;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct RgbaIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ApplicationContext {
  BuildConfiguration configuration;
  std::shared_ptr<const AssetStore> assets;
  // The executable carries no icon resource on this system; the set-up
  // hook gives the window its icon.
  std::optional<RgbaIcon> default_window_icon;
  PackageInformation package;
  permissions::PermissionManifest manifest;
  access::AccessList access;
};

// The main window: "main", 1180 x 760, at least 920 x 620, centred,
// "Quillmar", showing "index.html".
WindowSettings main_window_settings();

// Builds the context around the store. Fails when the version does not
// parse or the access list cannot be resolved; the entry then ends the
// process with status 101.
records::Result<ApplicationContext, std::string> build_application_context(AssetStore store,
                                                                           const Identity& id = identity());

}  // namespace config
