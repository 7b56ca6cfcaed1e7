// The desktop shell as the rest of the program sees it.
//
//   shell/app.hpp      App: windows, events, state, folders, main thread
//   shell/window.hpp   Window: one web-view window
//   shell/call.hpp     Call, Responder, ChannelSender: page calls
//   shell/builder.hpp  Builder, Shell, Service and the hook types
//   shell/context.hpp  ShellContext: identity, windows, and the seams the
//                      configuration fills (AccessPolicy, AssetHandler,
//                      OpenUrl, injected page scripts)
//   shell/access.hpp   AccessPolicy, the shell's own command keys, scopes
//
// Implementations: shell/gtk/gtk_shell.hpp (the program) and
// shell/headless/headless_shell.hpp (tests).
#pragma once

#include "shell/access.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/call.hpp"
#include "shell/context.hpp"
#include "shell/window.hpp"
