// The copy of a protected game folder: its destination, the copy itself
// (which makes the copy the candidate) and its cancel.
import { errorText } from "../../lib/bridge.js";
import { displayPath } from "../../lib/format.js";
import { defaultGame, migrateInstallationPreferences } from "../../lib/session.js";
import * as api from "./api.js";
import { loadFolder } from "./loading.js";
import { COPY_CANCELLED, LEDES, adopt, isCurrent, locked, reset } from "./view-state.js";

export async function chooseDestination(s) {
  const { v } = s;
  if (locked(s) || v.candidate === null) return;
  const token = s.generation;
  try {
    const folder = await api.pickCopyDestination(v.candidate.root);
    if (!isCurrent(s, token)) return;
    if (folder !== null && folder !== undefined) v.copyDestination = String(folder);
  } catch (failure) {
    if (!isCurrent(s, token)) return;
    v.error = errorText(failure);
  }
  s.draw();
}

export async function copy(s) {
  const { v } = s;
  if (locked(s) || v.candidate === null || !v.copyDestination) return;
  const source = v.candidate;
  Object.assign(v, { copying: true, copyStopping: false, copyProgress: null, error: "" });
  s.draw();
  let copied = null;
  try {
    const answer = await api.copyGameInstallation(source.root, v.copyDestination);
    if (answer?.outcome === "cancelled") v.error = COPY_CANCELLED;
    else if (answer?.outcome === "copied") copied = answer.installation;
  } catch (failure) {
    v.error = errorText(failure);
  }
  Object.assign(v, { copying: false, copyStopping: false, copyProgress: null });
  if (copied) {
    const game = v.game ?? defaultGame(source);
    migrateInstallationPreferences(source.root, copied.root, v.selected, game);
    reset(s);
    adopt(s, copied);
    v.found = false;
    v.manualPath = displayPath(copied.root);
    v.message = LEDES.copied;
    s.draw();
    await loadFolder(s);
  }
  s.draw();
}

export async function cancelCopy(s) {
  const { v } = s;
  if (!v.copying || v.copyStopping) return;
  v.copyStopping = true;
  s.draw();
  try {
    await api.cancelGameInstallationCopy();
  } catch (failure) {
    v.error = errorText(failure);
    v.copyStopping = false;
    s.draw();
  }
}
