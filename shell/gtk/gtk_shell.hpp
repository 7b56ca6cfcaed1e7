// The shell on GTK 3 and WebKitGTK 4.1: the implementation the program uses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/result.hpp"
#include "shell/builder.hpp"
#include "shell/context.hpp"

namespace shell::gtk {

// Builds the shell: checks the second-start guard first (a second copy hands
// over its command line and ends the process with status 0 here, before any
// display is opened), opens the display (X11 preferred unless GDK_BACKEND is
// set), sets up the shared web context with the asset scheme and sets up the
// services in their order. The windows of the context are created, and the
// set-up hook run, once the loop is ready. The error is a text for
// "error while running ..."; it includes a running copy that holds the
// guard but does not answer. A guard folder that cannot be used only costs
// the hand-over (one line on standard error), not the start.
records::Result<std::unique_ptr<Shell>, std::string> build(Builder builder, ShellContext context,
                                                           std::vector<std::string> args);

#ifdef QUILLMAR_SHELL_TEST_HOOKS
// Test hooks, built only with QUILLMAR_SHELL_TEST_HOOKS.
// Evaluates `script` (a function body; `return` gives the result) in the
// window's page and hands the result's JSON text, or the error text, to
// `done` on the main thread.
void evaluate_script(App& app, const std::string& label, const std::string& script,
                     std::function<void(bool ok, std::string text)> done);
// Asks the window to close as its close button does: the window-event
// listeners see the close request and may prevent it.
void request_close(App& app, const std::string& label);
// One line per window: "<label> visible=<0|1> focused=<0|1> uri=<address>".
std::vector<std::string> describe_windows(App& app);
#endif

}  // namespace shell::gtk
