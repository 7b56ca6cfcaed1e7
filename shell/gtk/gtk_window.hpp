// One window of the GTK shell: a GtkWindow holding one WebKit view, the page
// calls that arrive from it and the window events it fires. Internal to
// shell/gtk; the rest of the program sees shell::Window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/page_crash.hpp"
#include "shell/window.hpp"

namespace shell::gtk {

class GtkApp;

class GtkWin final : public Window, public std::enable_shared_from_this<GtkWin> {
 public:
  GtkWin(GtkApp& app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  App& app() override;

  records::Result<void, ShellError> show() override;
  records::Result<void, ShellError> hide() override;
  records::Result<void, ShellError> unminimize() override;
  records::Result<void, ShellError> set_focus() override;
  records::Result<void, ShellError> destroy() override;
  records::Result<bool, ShellError> is_visible() override;
  records::Result<double, ShellError> scale_factor() override;
  records::Result<void, ShellError> set_icon(const RgbaImage& icon) override;
  records::Result<void, ShellError> set_inner_size(Size size) override;
  records::Result<void, ShellError> set_position(Position position) override;
  records::Result<Position, ShellError> cursor_position() override;
  records::Result<Monitor, ShellError> monitor_from_point(Position point) override;
  records::Result<Monitor, ShellError> primary_monitor() override;
  records::Result<void, ShellError> request_user_attention(std::optional<AttentionLevel> level) override;
  records::Result<void, ShellError> emit(std::string event, std::string json) override;

  // Main thread only.
  void open(const WindowDescription& description, WebKitWebContext* context, const std::vector<std::string>& scripts,
            const std::optional<RgbaImage>& icon, bool automation, WebKitWebView* related = nullptr);
  // Calls `body` in the page with `arguments` (an a{sv}, floating or not);
  // the arguments are released once the engine has read them, and a
  // caller's own reference stays the caller's.
  void deliver(std::string_view body, GVariant* arguments);
  void deliver_channel(std::uint64_t generation, std::uint64_t id, const std::string& json);
  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }
  std::uint64_t generation() const { return generation_.load(); }

 private:
  template <class F>
  auto on_main(F fn) -> decltype(fn());

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_scale(GObject*, GParamSpec*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  // Fires PagePainted once the page has drawn the frame after its load.
  void watch_first_frame();
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  // page_crash.cpp: the page's process died; reload, or ask the player.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  void ask_to_reload();

  void fire(WindowEvent& event);
  // Main thread: the size hints of a window the user may not resize.
  void fix_size(int width, int height);

  GtkApp& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::atomic<std::uint64_t> generation_{0};
  bool fixed_size_ = false;            // main thread
  PageCrashGuard crashes_;             // main thread
  GtkWidget* crash_dialog_ = nullptr;  // main thread: the open "Reload" question, if any
  // Keeps the window object alive while its native window exists.
  std::shared_ptr<GtkWin> self_;
};

}  // namespace shell::gtk
