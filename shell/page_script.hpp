// The script the shell injects at document start into every page.
//
// It defines `window.__QUILLMAR__`, the page's one way to the native side:
//   invoke(name, args)        -> Promise of the result; rejects with the
//                                rejection value (a string or an object).
//                                `args` is an object (JSON) or an
//                                ArrayBuffer / typed array (raw bytes).
//   new Channel()             -> per-call channel; put it into `args`, set
//                                `onmessage`; messages arrive in order.
//   listen(event, handler)    -> Promise of a function that unlistens; the
//                                handler receives {event, payload}.
//   unlisten(event, id)
//   appVersion()              -> Promise of the version text
//   setFocus()                -> focuses the calling window
//   requestAttention(level)   -> "informational", "critical" or null (clear)
//   openUrl(url, with)        -> opens an allowed address with the system
// and the frozen `window.__QUILLMAR_INTERNAL__` through which the native side
// delivers channel messages and events, always as function arguments.
#pragma once

#include <string_view>

namespace shell {

// The name of the script message handler that carries calls.
inline constexpr std::string_view message_handler = "quillmar";

std::string_view page_script();

// Body for the web view's async function call that delivers a channel
// message; arguments: id (number), payload (JSON text).
inline constexpr std::string_view deliver_channel_script =
    "window.__QUILLMAR_INTERNAL__ && window.__QUILLMAR_INTERNAL__.channel(id, payload);";
// Arguments: event (text), payload (JSON text).
inline constexpr std::string_view deliver_event_script =
    "window.__QUILLMAR_INTERNAL__ && window.__QUILLMAR_INTERNAL__.event(event, payload);";

}  // namespace shell
