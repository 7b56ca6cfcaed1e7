// The section's calls into the three server commands.
import { errorText, invoke, invokeWithChannel } from "../../lib/bridge.js";

// A rejection of browse_servers as a BrowseFailure {kind, detail}.
export function browseFailure(rejection) {
  if (rejection !== null && typeof rejection === "object" && typeof rejection.kind === "string") {
    return { kind: rejection.kind, detail: errorText(rejection.detail ?? "") };
  }
  return { kind: "internal", detail: errorText(rejection) };
}

// Resolves with the BrowserPayload; rejects with a BrowseFailure. The
// progress handler hears this sweep's messages only, until it settles.
export async function browseServers(session, onProgress, background = false) {
  try {
    return await invokeWithChannel("browse_servers", { session, background: Boolean(background) },
      "onProgress", (message) => onProgress(message));
  } catch (rejection) {
    throw browseFailure(rejection);
  }
}

export function cancelBrowse() {
  return invoke("cancel_browse", {});
}

// Resolves with the CheckResult {row, non_result, other_game}.
export function checkServer(session, address, queryPort) {
  return invoke("check_server", { session, address, queryPort });
}
