// The pane's calls into the join commands and the install event, and the
// two Discord commands the switch uses.
import { invoke, invokeWithChannel, listen } from "../../lib/bridge.js";

export const INSTALL_EVENT = "quillmar://install";
export const GAME_EXITED_EVENT = "quillmar://game-exited";

// Resolves with the JoinPreview; each PreviewProgress goes to `onProgress`
// until the call settles.
export function previewJoin(session, address, onProgress) {
  return invokeWithChannel("preview_join", { session, address }, "onProgress", onProgress);
}

// Resolves with the ServerFilesResult {preview, failures}.
export function installServerFiles(session, address, onPreviewProgress) {
  return invokeWithChannel("install_server_files", { session, address }, "onPreviewProgress", onPreviewProgress);
}

// Resolves with the JoinResult.
export function installAndLaunch(session, address, selectedCandidateIds, acceptIncomplete, source = null) {
  return invoke("install_and_launch", {
    session,
    address,
    selectedCandidateIds: [...selectedCandidateIds],
    acceptIncomplete: Boolean(acceptIncomplete),
    source: source ?? null,
  });
}

// Hands each InstallProgress payload to `handler`.
export function onInstallProgress(handler) {
  return listen(INSTALL_EVENT, handler);
}

// Hands each end of a watched game ({game, engine, played, seconds}) to `handler`.
export function onGameExited(handler) {
  return listen(GAME_EXITED_EVENT, handler);
}

export function discordRunning() {
  return invoke("discord_running", {});
}

export function setDiscordPresence(enabled) {
  return invoke("set_discord_presence", { enabled: Boolean(enabled) });
}
