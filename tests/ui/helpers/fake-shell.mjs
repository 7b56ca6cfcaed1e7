// A stand-in for the script interface the desktop shell injects (the
// shape of shell/page_script.cpp's `window.__QUILLMAR__`): commands
// answered by test handlers, per-call channels the test can post on at any
// moment (also after the call settled), and broadcast events.
import { SHELL_GLOBAL } from "../../../ui/lib/bridge.js";

export function installFakeShell(commands = {}) {
  const calls = [];
  const listeners = new Map();
  let nextChannel = 1;

  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = () => {};
      this.closed = false;
    }
    close() {
      this.closed = true;
    }
    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }
  }

  const shell = {
    Channel,
    calls,
    opened: [],
    focused: 0,
    attention: [],
    version: "0.8.0",
    invoke(name, args) {
      calls.push({ name, args });
      const handler = commands[name];
      if (!handler) return Promise.reject(`Command ${name} not allowed by ACL`);
      return Promise.resolve().then(() => handler(args));
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (envelope) => handler(envelope);
      listeners.get(event).add(entry);
      return Promise.resolve(() => listeners.get(event).delete(entry));
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, id: 1, payload });
    },
    openUrl(url) {
      if (!url.startsWith("https://")) return Promise.reject("Not allowed to open this address.");
      shell.opened.push(url);
      return Promise.resolve();
    },
    appVersion() {
      return Promise.resolve(shell.version);
    },
    setFocus() {
      shell.focused += 1;
      return Promise.resolve();
    },
    requestAttention(level) {
      shell.attention.push(level);
      return Promise.resolve();
    },
  };
  globalThis[SHELL_GLOBAL] = shell;
  return shell;
}

export function removeFakeShell() {
  delete globalThis[SHELL_GLOBAL];
}
