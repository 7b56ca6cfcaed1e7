// The one module that touches the script interface the desktop shell injects
// into every page. Everything else reaches the native side through here, so
// every other module loads in a plain browser as long as it does not call out.
//
// The shell's interface is looked up on every call, never at load: a page
// opened outside the program fails each call with BRIDGE_MISSING.

export const SHELL_GLOBAL = "__QUILLMAR__";

export const BRIDGE_MISSING =
  "The desktop bridge is not available: this page is not running inside Quillmar.";

const EXTENDED_PATH_PREFIX = "\\\\?\\";

function shellInterface() {
  const shell = globalThis[SHELL_GLOBAL];
  if (shell == null || typeof shell !== "object" || typeof shell.invoke !== "function") {
    throw new Error(BRIDGE_MISSING);
  }
  return shell;
}

function requireFunction(shell, name) {
  if (typeof shell[name] !== "function") throw new Error(BRIDGE_MISSING);
  return shell[name].bind(shell);
}

export function invoke(command, args = {}) {
  return shellInterface().invoke(command, args);
}

// The channel's handler is live from the call's start until its promise
// settles, in every outcome; a message that arrives after that is dropped.
export async function invokeWithChannel(command, args, name, handler) {
  const shell = shellInterface();
  if (typeof shell.Channel !== "function") throw new Error(BRIDGE_MISSING);
  let open = true;
  const channel = new shell.Channel();
  channel.onmessage = (message) => {
    if (open) handler(message);
  };
  try {
    return await shell.invoke(command, { ...(args ?? {}), [name]: channel });
  } finally {
    open = false;
    channel.onmessage = () => {};
    if (typeof channel.close === "function") channel.close();
  }
}

// Subscribes to a broadcast "quillmar://" event; the handler receives the
// payload alone. Resolves with the function that ends the subscription.
export function listen(name, handler) {
  const shellListen = requireFunction(shellInterface(), "listen");
  return shellListen(name, (envelope) => handler(envelope?.payload));
}

export function openUrl(url) {
  return requireFunction(shellInterface(), "openUrl")(String(url));
}

export async function appVersion() {
  return requireFunction(shellInterface(), "appVersion")();
}

export function focusWindow() {
  return requireFunction(shellInterface(), "setFocus")();
}

export function requestAttention() {
  return requireFunction(shellInterface(), "requestAttention")("informational");
}

// A request at no level withdraws the earlier one.
export function clearAttention() {
  return requireFunction(shellInterface(), "requestAttention")(null);
}

// The text a feature shows the player for a failed call. Rejections are
// strings, objects with a `message`, or objects such as {kind, detail}; an
// object never shows as "[object Object]".
export function errorText(error) {
  let text;
  if (typeof error === "string") {
    text = error;
  } else if (error !== null && typeof error === "object" && typeof error.message === "string") {
    text = error.message;
  } else if (error !== null && typeof error === "object" && typeof error.detail === "string") {
    text = error.detail;
  } else {
    text = objectText(error);
  }
  return text.split(EXTENDED_PATH_PREFIX).join("");
}

function objectText(value) {
  if (value === null || typeof value !== "object") return String(value);
  let text;
  try {
    text = String(value);
  } catch {
    text = "";
  }
  if (text !== "[object Object]" && text !== "") return text;
  try {
    return JSON.stringify(value) ?? "Unknown error.";
  } catch {
    return "Unknown error.";
  }
}
