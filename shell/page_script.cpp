/*
 * Keeps the JavaScript that runs in the page and hands it out as text. In the script, invoke posts
 * a command to the native message handler and turns the reply into a parsed result or a rejection;
 * listen, unlisten and the version, window and opener helpers go through it. Traffic the other way
 * enters through the internal object, which finds its target in the channels or listeners map,
 * both held in the closure. A message whose target is not in its map, or whose payload does not
 * parse, is dropped.
 */
#include "shell/page_script.hpp"

namespace shell {

namespace {

// The first return keeps a second injection from redefining the locked window properties, which
// would throw. The name handlers.quillmar must equal message_handler, or invoke rejects every
// call. toBase64 works in steps of 0x8000 because apply takes a limited number of arguments: 70000
// bytes go as 32768, 32768 and 4464. listen stores its handler only after the native side accepts,
// so earlier events miss it. Array.from copies the handlers, so one may unlisten during delivery.
// A Channel stays in its map until close is called.
constexpr std::string_view script = R"JS((function () {
  'use strict';
  if (window.__QUILLMAR__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.quillmar;
  const channels = new Map();
  const listeners = new Map();
  let nextChannel = 1;
  let nextListener = 1;

  function decodeResult(text) {
    return text === undefined || text === null || text === '' ? null : JSON.parse(text);
  }
  function decodeRejection(error) {
    const text = error && typeof error.message === 'string' ? error.message : String(error);
    try {
      return JSON.parse(text);
    } catch (_) {
      return text;
    }
  }
  function toBase64(bytes) {
    let binary = '';
    const step = 0x8000;
    for (let i = 0; i < bytes.length; i += step) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + step));
    }
    return btoa(binary);
  }

  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = function () {};
      channels.set(this.id, this);
    }
    close() {
      channels.delete(this.id);
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  function invoke(cmd, args) {
    if (!port) return Promise.reject('the desktop bridge is not available');
    let message;
    try {
      if (args instanceof ArrayBuffer) {
        message = { cmd: String(cmd), raw: toBase64(new Uint8Array(args)) };
      } else if (ArrayBuffer.isView(args)) {
        message = { cmd: String(cmd), raw: toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
      } else {
        message = { cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) };
      }
    } catch (error) {
      return Promise.reject(String(error));
    }
    return port.postMessage(message).then(decodeResult, (error) => {
      throw decodeRejection(error);
    });
  }

  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: String(event) }).then(() => {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return () => unlisten(event, id);
    });
  }
  function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) set.delete(id);
    invoke('plugin:event|unlisten', { event: String(event), eventId: id }).catch(() => {});
  }

  const internal = Object.freeze({
    channel(id, payload) {
      const channel = channels.get(id);
      if (!channel) return;
      let value;
      try { value = JSON.parse(payload); } catch (_) { return; }
      try { channel.onmessage(value); } catch (error) { console.error(error); }
    },
    event(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      let value;
      try { value = JSON.parse(payload); } catch (_) { return; }
      for (const handler of Array.from(set.values())) {
        try { handler({ event, payload: value }); } catch (error) { console.error(error); }
      }
    },
  });

  const api = Object.freeze({
    invoke,
    Channel,
    listen,
    unlisten,
    appVersion: () => invoke('plugin:app|version', {}),
    setFocus: () => invoke('plugin:window|set_focus', {}),
    requestAttention: (level) =>
      invoke('plugin:window|request_user_attention', { value: level === undefined ? 'informational' : level }),
    openUrl: (url, withProgram) =>
      invoke('plugin:opener|open_url', { url: String(url), with: withProgram === undefined ? null : withProgram }),
  });
  Object.defineProperty(window, '__QUILLMAR_INTERNAL__', { value: internal, writable: false, configurable: false });
  Object.defineProperty(window, '__QUILLMAR__', { value: api, writable: false, configurable: false });
})();
)JS";

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view page_script() { return script; }

}  // namespace shell
