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
  v.refusal = null;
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

const DATA_FOLDERS = Object.freeze(["main", "mainta", "maintt"]);

// A path that names one of the game's data folders itself: {name, parent},
// the folder above being the game folder; else null.
export function dataFolderOf(text) {
  const trimmed = String(text).trim().replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut < 0) return null;
  const name = trimmed.slice(cut + 1);
  if (!DATA_FOLDERS.includes(name.toLowerCase())) return null;
  let parent = trimmed.slice(0, cut);
  if (parent === "" || /^[A-Za-z]:$/.test(parent)) parent += trimmed[cut];
  return { name, parent };
}

// What the player is told of a refused folder, {said, reason}: the game's
// data folder itself, a folder without the game or no folder at all (the
// wrong folder), or one that could not be read.
function refusalWords(text, detail) {
  const data = detail === null || detail.startsWith(WRONG_FOLDER[0][0]) ? dataFolderOf(text) : null;
  if (data) {
    return { said: `That is the game's ${data.name} folder, which is inside the game folder. Pick the folder above it.`,
      reason: "not_a_game", parent: data.parent };
  }
  if (detail === null) return { said: LEDES.notAGame, reason: "not_a_game", parent: null };
  const wrong = wrongFolder(detail);
  return { said: wrong ?? LEDES.unreadable, reason: wrong ? "not_a_game" : "unreadable", parent: null };
}

async function check(s, text, method) {
  const { v } = s;
  const offered = v.candidate;
  v.busy = true;
  v.error = "";
  v.refusal = null;
  s.draw();
  let refused = null;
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
      refused = refusalWords(text, null);
    }
  } catch (failure) {
    const detail = errorText(failure);
    refused = { ...refusalWords(text, detail), detail };
  }
  if (refused) {
    track(s, { event: "setup_folder_rejected", method, reason: refused.reason });
    // The player's words lead; the detection's own text is the detail.
    if (offered) v.error = refused.said;
    else v.message = refused.said;
    v.refusal = { detail: refused.detail ?? null, parent: refused.parent, method };
  }
  v.busy = false;
  s.draw();
}

export async function browse(s) {
  const { v } = s;
  if (locked(s)) return;
  v.error = "";
  v.refusal = null;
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

// The folder above a data folder the player picked.
export function useParent(s) {
  const parent = s.v.refusal?.parent;
  if (locked(s) || !parent) return;
  s.v.manualPath = parent;
  void check(s, parent, s.v.refusal.method);
}
