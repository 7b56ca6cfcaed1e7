// The setup screens' calls into the installation and engine commands, one
// wrapper per command, and the three progress events they listen to.
import { invoke, listen } from "../../lib/bridge.js";

export const OPENMOHAA_INSTALL_EVENT = "quillmar://openmohaa-install";
export const REBORN_INSTALL_EVENT = "quillmar://reborn-install";
export const INSTALLATION_COPY_EVENT = "quillmar://installation-copy";

// The Installation, or null when nothing was found (the automatic search
// runs when no path is given).
export function detectInstall(selectedPath = null) {
  return invoke("detect_install", { selectedPath: selectedPath ?? null });
}

export function identifyInstall(path) {
  return invoke("identify_install", { path });
}

// The chosen folder, or null when the player closed the picker; `game`
// (or null while none is known) is named in the picker's title.
export function pickInstallFolder(game = null) {
  return invoke("pick_install_folder", { game: game ?? null });
}

export function engineOverview(path, savedEngine = null) {
  return invoke("engine_overview", { path, savedEngine: savedEngine ?? null });
}

// {runner, starts_32bit, detail}: whether the Windows runner starts a
// 32-bit Windows program (the verdict kept for this Wine build, else up
// to a minute; asked once a run, where a Wine engine is at stake).
export function checkWindowsRunner() {
  return invoke("check_windows_runner", {});
}

export function selectEngine(path, engine) {
  return invoke("select_engine", { path, engine });
}

// Rejects with {kind, detail}.
export function openMohaaStatus(path, channel) {
  return invoke("openmohaa_status", { path, channel });
}

// Rejects with {kind, detail}.
export function installOpenMohaa(path, offerId) {
  return invoke("install_openmohaa", { path, offerId });
}

export async function cancelOpenMohaaInstall() {
  await invoke("cancel_openmohaa_install", {});
}

export function installReborn(path) {
  return invoke("install_reborn", { path });
}

export async function cancelRebornInstall() {
  await invoke("cancel_reborn_install", {});
}

export function installationStorage(path) {
  return invoke("installation_storage", { path });
}

// A new folder under the parent the player chose, or null.
export function pickCopyDestination(sourcePath) {
  return invoke("pick_copy_destination", { sourcePath });
}

export function copyGameInstallation(sourcePath, destinationPath) {
  return invoke("copy_game_installation", { sourcePath, destinationPath });
}

export async function cancelGameInstallationCopy() {
  await invoke("cancel_game_installation_copy", {});
}

export function onOpenMohaaInstallProgress(handler) {
  return listen(OPENMOHAA_INSTALL_EVENT, handler);
}

export function onRebornInstallProgress(handler) {
  return listen(REBORN_INSTALL_EVENT, handler);
}

export function onInstallationCopyProgress(handler) {
  return listen(INSTALLATION_COPY_EVENT, handler);
}
