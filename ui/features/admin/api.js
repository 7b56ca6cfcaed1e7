// The Admin section's calls into the five admin commands.
import { invoke } from "../../lib/bridge.js";

// Resolves with {servers, vault}.
export function adminServers() {
  return invoke("admin_servers", {});
}

// Resolves with the server as stored {address, name}; rejects with {reason, message}.
export function addAdminServer(address, password) {
  return invoke("add_admin_server", { address, password });
}

// Resolves with nothing; rejects with a sentence.
export function removeAdminServer(address) {
  return invoke("remove_admin_server", { address });
}

// Resolves with the AdminStatus; rejects with {reason, message}.
export function adminStatus(address) {
  return invoke("admin_status", { address });
}

// Resolves with the text the server printed; rejects with {reason, message}.
export function adminAction(address, action) {
  return invoke("admin_action", { address, action });
}
