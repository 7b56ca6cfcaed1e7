// The section's calls into the catalogue commands. Shapes, as the native
// side writes them:
//   CatalogueItem {id, kind, title, map_name, map_key, author, description,
//     theme, modes, size_class, added, rating, downloads, image_count,
//     page_url, mod_type, version, requires, install_notes, archive_name,
//     file {filename, size} | null, state}
//   ItemState "installed" | "present" | "available" | "unavailable"
//   CataloguePage {entries, total, page, has_more}
//   CatalogueInstallStep {phase "downloading", received, total} | {phase "confirming"}
//   InstallOutcome {id, path, state}
//   InstalledEntry {id, kind, title, filename, page_url, size, installed_at, changed,
//     restores_original (a removal puts back the game's own file it replaced)}
//   InstalledPayload {items, total_size}
//   RemovalOutcome {filename, state ("present" when the game's own file came back)}
import { invoke, invokeWithChannel } from "../../lib/bridge.js";

// The rejection of an install that was cancelled.
export const CANCELLED = "cancelled";

export function browseCatalogue(session, { kind, search, sort, mode, page }) {
  return invoke("browse_catalogue", { session, kind, search, sort, mode: mode ?? null, page });
}

// Resolves with a bare list of CatalogueItem.
export function cataloguePlayedNow(session, maps, fresh) {
  return invoke("catalogue_played_now", { session, maps: [...maps], fresh: Boolean(fresh) });
}

// Resolves with the screenshot as a data: URL.
export function catalogueImage(id, index) {
  return invoke("catalogue_image", { id, index });
}

// Resolves with the InstallOutcome; each step goes to `onStep` until the
// call settles.
export function installCatalogueItem(session, id, onStep) {
  return invokeWithChannel("install_catalogue_item", { session, id }, "onProgress", onStep);
}

export function cancelCatalogueInstall(id) {
  return invoke("cancel_catalogue_install", { id });
}

export function installedContent(session) {
  return invoke("installed_content", { session });
}

export function removeInstalledItem(session, filename) {
  return invoke("remove_installed_item", { session, filename });
}
