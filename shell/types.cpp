/*
 * Turns the shell's failures into text a caller can report. Error texts are string literals
 * returned as views, so they stay valid for the whole run and need no freeing. The missing-state
 * text is assembled afresh on each call and belongs to the caller.
 */
#include "shell/types.hpp"

#include "shell/state_registry.hpp"

namespace shell {

std::string_view message(ShellError error) {
  switch (error) {
    case ShellError::WindowGone: return "the window no longer exists";
    case ShellError::WindowExists: return "a window with this label already exists";
    case ShellError::InvalidLabel: return "a window label must be 1 to 64 letters, digits, '-', '_', '/' or ':'";
    case ShellError::InvalidIcon: return "the icon is not a square RGBA bitmap of its stated size";
    case ShellError::NoDisplay: return "no display is available";
    case ShellError::NoMonitor: return "no monitor is available";
    case ShellError::LoopNotRunning: return "the event loop is not running";
    case ShellError::MainThreadTimeout: return "the main thread did not take the call in time";
    case ShellError::CalledFromMainThread: return "a synchronous main-thread call was made from the main thread";
    case ShellError::NoFolder: return "the per-user folder cannot be determined";
  }
  // Reached only by a value outside the cases above, such as one cast from an integer.
  return "unknown shell error";
}

std::string missing_state_text(std::string_view key, std::string_view command) {
  std::string text = "state not managed for field `";
  text += key;
  text += "` on command `";
  text += command;
  text += "`. You must call `.manage()` before using this command";
  return text;
}

}  // namespace shell
