// The commands behind the shell's own settings.
import { invoke } from "../../lib/bridge.js";

function call(command, args = {}) {
  try {
    return Promise.resolve(invoke(command, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function setCloseToTray(enabled) {
  return call("set_close_to_tray", { enabled: Boolean(enabled) });
}

export function startAtLogin() {
  return call("start_at_login");
}

export function setStartAtLogin(enabled) {
  return call("set_start_at_login", { enabled: Boolean(enabled) });
}

// Ends the program whether or not close-to-tray is on; no setting changes.
export function quitQuillmar() {
  return call("quit_quillmar");
}

export function telemetryStatus() {
  return call("telemetry_status");
}

export function setTelemetryShared(shared) {
  return call("set_telemetry_shared", { shared: Boolean(shared) });
}
