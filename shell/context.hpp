// What the shell is built from: the configuration's part of the application
// context, and the seams through which the configuration and the desktop
// services plug in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/result.hpp"
#include "shell/access.hpp"
#include "shell/types.hpp"

namespace shell {

// The answer of the asset store to one request of the asset scheme.
struct AssetResponse {
  int status = 200;
  std::string content_type;  // "text/html", "text/javascript", ...
  // Extra headers, in order; pages carry "Content-Security-Policy" here.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Maps a request of the asset scheme to its response. `path` is the part of
// the URL after "quillmar://localhost" (query included), e.g. "/app.js?x=1".
// May be called from any thread; must not block for long.
using AssetHandler = std::function<AssetResponse(std::string_view path)>;

// Opens an address with the system's default handler (the desktop
// services' opener, adapted by the program). The shell calls it on the main
// thread, and only for addresses the calling window's opener scope allows;
// it answers `done` once, on the main thread, now or when the handler's
// fate is known; the error is the text the page receives.
using OpenUrlDone = std::function<void(records::Result<void, std::string>)>;
using OpenUrl = std::function<void(const std::string& url, OpenUrlDone done)>;

struct ShellContext {
  Identity identity;  // executable is filled in by the shell
  // Windows created when the loop is ready, before the set-up hook.
  std::vector<WindowDescription> windows;
  AccessPolicy access;  // required: without it every call is refused
  AssetHandler assets;  // required: without it every request is 500
  OpenUrl open_url;     // optional: without it "open url" fails
  std::optional<RgbaImage> default_icon;
  // Scripts added after the shell's own page script, in order.
  std::vector<std::string> page_scripts;
};

}  // namespace shell
