// The self-update's commands and its progress event.
import { invoke, listen } from "../../lib/bridge.js";

export const PROGRESS_EVENT = "quillmar://self-update";

// An offer {version, current_version}, or null when nothing newer is published.
export function checkQuillmarUpdate() {
  return invoke("check_quillmar_update");
}

// Settles only when the install failed: a successful one ends the program.
export async function installQuillmarUpdate() {
  await invoke("install_quillmar_update");
}

export async function cancelQuillmarUpdate() {
  await invoke("cancel_quillmar_update");
}

// Calls `handler` with each progress payload; resolves once listening.
export function onSelfUpdateProgress(handler) {
  return listen(PROGRESS_EVENT, handler);
}
