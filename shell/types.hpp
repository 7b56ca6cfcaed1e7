// Plain records shared by the shell's interface and its implementations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Failures of the shell's own operations. The text of each is its message.
enum class ShellError {
  WindowGone,
  WindowExists,
  InvalidLabel,
  InvalidIcon,
  NoDisplay,
  NoMonitor,
  LoopNotRunning,
  MainThreadTimeout,
  CalledFromMainThread,
  NoFolder,
};

std::string_view message(ShellError error);

// An icon as raw RGBA: 8 bits a channel, not premultiplied, rows from the top;
// `pixels` holds exactly 4 * width * height bytes.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool valid() const {
    return width > 0 && height > 0 && width <= 4096 && height <= 4096 &&
           pixels.size() == std::size_t{4} * width * height;
  }
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Position {
  double x = 0;
  double y = 0;
};

// A rectangle in logical (device-independent) pixels.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Monitor {
  std::string name;
  Rect bounds;
  Rect work_area;
  double scale_factor = 1.0;
};

// What a window is made from. `page` is a path inside the asset scheme,
// "index.html" for the main page.
struct WindowDescription {
  std::string label{};
  std::string page = "index.html";
  std::string title{};
  Size inner_size{800, 600};
  std::optional<Size> min_size{};
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool decorated = true;
  bool shadow = true;
  bool always_on_top = false;
  bool focused = true;
  bool focusable = true;
  bool skip_taskbar = false;
  // A notification window (the window manager's type hint), kept out of the
  // pager as well.
  bool notification = false;
  // The label of a window whose page process this window's page shares
  // (none: a process of its own, as the shell decides).
  std::string shares_process_with{};
  // The page may play sound without a click first.
  bool plays_sound_unprompted = false;
};

// One event of a window, as the window-event listeners receive it.
class WindowEvent {
 public:
  enum class Kind { CloseRequested, ScaleFactorChanged, Destroyed, Focused, PageCrashed, Mapped, PagePainted };

  static WindowEvent close_requested() { return WindowEvent(Kind::CloseRequested); }
  static WindowEvent scale_factor_changed(double scale) {
    WindowEvent e(Kind::ScaleFactorChanged);
    e.scale_ = scale;
    return e;
  }
  static WindowEvent destroyed() { return WindowEvent(Kind::Destroyed); }
  // The window appeared on screen (each time it is shown).
  static WindowEvent mapped() { return WindowEvent(Kind::Mapped); }
  // The page drew its first frame after it finished loading (the start
  // log's measure of when the player first sees it).
  static WindowEvent page_painted() { return WindowEvent(Kind::PagePainted); }
  static WindowEvent focused(bool focused) {
    WindowEvent e(Kind::Focused);
    e.focused_ = focused;
    return e;
  }

  // The process behind the window's page died: why ("crashed", "exceeded
  // the memory limit"), and whether the window reloaded the page by itself
  // (otherwise it asks the player).
  static WindowEvent page_crashed(std::string reason, bool reloaded) {
    WindowEvent e(Kind::PageCrashed);
    e.reason_ = std::move(reason);
    e.reloaded_ = reloaded;
    return e;
  }

  Kind kind() const { return kind_; }
  const std::string& crash_reason() const { return reason_; }
  bool reloaded() const { return reloaded_; }
  double scale_factor() const { return scale_; }
  bool has_focus() const { return focused_; }
  // Only a close request can be prevented; the window then stays.
  void prevent_close() {
    if (kind_ == Kind::CloseRequested) prevented_ = true;
  }
  bool close_prevented() const { return prevented_; }

 private:
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind_;
  double scale_ = 1.0;
  bool focused_ = false;
  bool prevented_ = false;
  std::string reason_;
  bool reloaded_ = false;
};

// The program's per-user folders. The identifier names each of them.
struct Folders {
  std::string data;        // lists and records
  std::string config;      // configuration and telemetry files
  std::string local_data;  // web-view data (local storage)
  std::string cache;       // web-view cache
  std::string logs;        // log files
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string executable;  // absolute path of the running program
};

}  // namespace shell
