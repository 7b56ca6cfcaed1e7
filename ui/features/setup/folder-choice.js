// Finding the game folder: the search at launch (the remembered folder,
// then the usual places), and a folder the player browses to or types.
import { errorText } from "../../lib/bridge.js";
import { displayPath } from "../../lib/format.js";
import { state } from "../../lib/store.js";
import * as api from "./api.js";
import { accept } from "./commit.js";
import { loadFolder } from "./loading.js";
import { LEDES, adopt, isCurrent, locked, reset, selectedAvailable, track } from "./view-state.js";

export async function autoDetect(s) {
  const { v } = s;
  v.mode = "first-run";
  v.busy = true;
  v.error = "";
  reset(s);
  s.draw();
  const remembered = state.rememberedInstall ?? null;
  try {
    let found = null;
    if (remembered !== null) {
      try {
        found = await api.detectInstall(remembered);
      } catch {
        found = null;
      }
    }
    if (!found) found = await api.detectInstall(null);
    if (found) {
      reset(s);
      adopt(s, found);
      v.found = true;
      v.manualPath = displayPath(found.root);
      track(s, { event: "setup_folder_found", method: "automatic" });
      v.message = LEDES.found;
      s.draw();
      const token = await loadFolder(s);
      if (isCurrent(s, token) && remembered !== null && v.candidate?.root === remembered && selectedAvailable(s)
        && v.storage?.status === "writable") {
        await accept(s);
      }
    } else {
      v.message = LEDES.nothing;
    }
  } catch (failure) {
    v.error = errorText(failure);
    v.message = LEDES.failed;
  }
  v.busy = false;
  s.draw();
}

// The detection texts that mean the folder is the wrong one, not an
// unreadable one: what the player is told, with the text as the detail.
const WRONG_FOLDER = Object.freeze([
  ["no main, mainta, or maintt data directory found in ", LEDES.notAGame],
  ["install path is not a directory: ", LEDES.noFolder],
]);

export function wrongFolder(detail) {
  const found = WRONG_FOLDER.find(([start]) => detail.startsWith(start));
  return found ? found[1] : null;
}

async function check(s, text, method) {
  const { v } = s;
  const offered = v.candidate;
  v.busy = true;
  v.error = "";
  s.draw();
  try {
    const found = await api.detectInstall(text);
    if (found) {
      reset(s);
      adopt(s, found);
      v.found = false;
      v.message = LEDES.check;
      v.busy = false;
      track(s, { event: "setup_folder_found", method });
      s.draw();
      await loadFolder(s);
    } else {
      track(s, { event: "setup_folder_rejected", method, reason: "not_a_game" });
      if (offered) v.error = LEDES.notAGame;
      else v.message = LEDES.notAGame;
    }
  } catch (failure) {
    const detail = errorText(failure);
    const wrong = wrongFolder(detail);
    track(s, { event: "setup_folder_rejected", method, reason: wrong ? "not_a_game" : "unreadable" });
    if (offered) {
      v.error = wrong ? `${wrong.replace(/\.$/, "")}: ${detail}` : detail;
    } else {
      v.error = detail;
      v.message = wrong ?? LEDES.unreadable;
    }
  }
  v.busy = false;
  s.draw();
}

export async function browse(s) {
  const { v } = s;
  if (locked(s)) return;
  v.error = "";
  s.draw();
  let folder;
  try {
    // The picker names the game only once one is known: the session's in
    // the dialog, the found folder's on the first run.
    folder = await api.pickInstallFolder(v.mode === "change" || v.candidate !== null ? v.game : null);
  } catch (failure) {
    v.error = errorText(failure);
    s.draw();
    return;
  }
  if (folder === null || folder === undefined) return;
  v.manualPath = String(folder);
  await check(s, String(folder), "browsed");
}

export function useTyped(s) {
  if (locked(s) || s.v.manualPath.trim() === "") return;
  void check(s, s.v.manualPath, "typed");
}
