// The loads of a candidate folder: its engine overview and storage status
// together under a new generation, and the OpenMoHAA release status, which
// joins the current generation and carries its own sequence number.
import { errorText } from "../../lib/bridge.js";
import { recallEngine } from "../../lib/session.js";
import * as api from "./api.js";
import { preselectedEngine } from "./rules.js";
import { isCurrent, keepOverview, openMohaaText, track } from "./view-state.js";

async function loadOverview(s, token) {
  const { v } = s;
  const rootPath = v.candidate.root;
  try {
    const overview = await api.engineOverview(rootPath, recallEngine(rootPath));
    if (!isCurrent(s, token)) return;
    keepOverview(s, overview);
    v.selected = preselectedEngine(overview);
    if ((overview?.capabilities?.engines ?? []).includes("openmohaa")) void loadRelease(s);
  } catch (failure) {
    if (!isCurrent(s, token)) return;
    v.error = errorText(failure);
  }
  s.draw();
}

async function loadStorage(s, token) {
  const { v } = s;
  const rootPath = v.candidate.root;
  try {
    const storage = await api.installationStorage(rootPath);
    if (!isCurrent(s, token)) return;
    v.storage = storage;
    v.copyDestination = storage?.suggested_destination ?? null;
    if (storage?.status === "protected") track(s, { event: "setup_folder_protected" });
  } catch (failure) {
    if (!isCurrent(s, token)) return;
    v.storage = { status: "unavailable" };
    v.error = errorText(failure);
  }
  s.draw();
}

// The overview and the storage status, together, under a new generation.
export function loadFolder(s) {
  s.generation += 1;
  const token = s.generation;
  return Promise.all([loadOverview(s, token), loadStorage(s, token)]).then(() => token);
}

export async function loadRelease(s) {
  const { v } = s;
  if (v.candidate === null) return;
  const token = s.generation;
  s.releaseSequence += 1;
  const sequence = s.releaseSequence;
  v.openError = "";
  v.openErrorKind = null;
  s.draw();
  try {
    const status = await api.openMohaaStatus(v.candidate.root, v.channel);
    if (!isCurrent(s, token) || sequence !== s.releaseSequence) return;
    v.openStatus = status;
  } catch (failure) {
    if (!isCurrent(s, token) || sequence !== s.releaseSequence) return;
    v.openStatus = null;
    v.openError = openMohaaText(failure);
    v.openErrorKind = typeof failure?.kind === "string" ? failure.kind : null;
  }
  s.draw();
}
