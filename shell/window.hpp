// A web-view window of the shell.
//
// Every operation may be called from any thread: the shell carries it to the
// main thread and waits for it there (a bounded wait). A window whose native
// side is gone answers ShellError::WindowGone.
#pragma once

#include <optional>
#include <string>

#include "records/result.hpp"
#include "shell/types.hpp"

namespace shell {

class App;

enum class AttentionLevel { Informational, Critical };

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual App& app() = 0;

  virtual records::Result<void, ShellError> show() = 0;
  virtual records::Result<void, ShellError> hide() = 0;
  virtual records::Result<void, ShellError> unminimize() = 0;
  virtual records::Result<void, ShellError> set_focus() = 0;
  virtual records::Result<void, ShellError> destroy() = 0;
  virtual records::Result<bool, ShellError> is_visible() = 0;
  virtual records::Result<double, ShellError> scale_factor() = 0;
  // Succeeds without effect where the display shows no window icons.
  virtual records::Result<void, ShellError> set_icon(const RgbaImage& icon) = 0;
  virtual records::Result<void, ShellError> set_inner_size(Size size) = 0;
  virtual records::Result<void, ShellError> set_position(Position position) = 0;
  virtual records::Result<Position, ShellError> cursor_position() = 0;
  virtual records::Result<Monitor, ShellError> monitor_from_point(Position point) = 0;
  virtual records::Result<Monitor, ShellError> primary_monitor() = 0;
  // nullopt withdraws the request.
  virtual records::Result<void, ShellError> request_user_attention(std::optional<AttentionLevel> level) = 0;
  // Sends an event to this window's page; `json` is the payload.
  virtual records::Result<void, ShellError> emit(std::string event, std::string json) = 0;
};

}  // namespace shell
