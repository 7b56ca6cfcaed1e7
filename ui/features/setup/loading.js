// The loads of a candidate folder: its engine overview and storage status
// together under a new generation, and the OpenMoHAA release status, which
// joins the current generation and carries its own sequence number.
import { errorText } from "../../lib/bridge.js";
import { recallEngine } from "../../lib/session.js";
import * as api from "./api.js";
import { engineInstalled, offeredEngines, openMohaaPackage, preselectedEngine, runnerCannotStart } from "./rules.js";
import { isCurrent, keepOverview, openMohaaText, track } from "./view-state.js";

// Where the runner cannot start the game's programs, a preselected original
// game or Reborn gives way to OpenMoHAA, the recommended choice, where it is
// installed or can be installed, and else to no choice at all: a row that
// cannot start is never preselected. A choice the player made stays, and so
// does the engine of an install or a copy in flight.
function preferRunnable(s) {
  const { v } = s;
  if (v.playerChose || v.installing || v.copying) return;
  if (!runnerCannotStart(v, v.selected) && !(v.selected === null && v.unstartable)) return;
  const openmohaa = offeredEngines(v.overview).includes("openmohaa")
    && (engineInstalled(v.overview, "openmohaa") || openMohaaPackage(v.openStatus));
  // Remembers that the preselection gave way, so that OpenMoHAA takes its
  // place once its release is known.
  v.unstartable = true;
  v.selected = openmohaa ? "openmohaa" : null;
}

// The engines that run through the Windows runner.
const WINE_ENGINES = Object.freeze(["original", "reborn"]);

// A Wine engine is at stake where the folder holds one, or one is chosen.
function wineAtStake(v) {
  const offered = offeredEngines(v.overview);
  return WINE_ENGINES.some((engine) => offered.includes(engine)
    && (engineInstalled(v.overview, engine) || v.selected === engine));
}

// Asks once a run, when a Wine engine is at stake, whether the runner
// starts a 32-bit program (the program keeps the answer per Wine build).
export async function checkRunner(s) {
  if (s.runnerAsked || !wineAtStake(s.v)) return;
  s.runnerAsked = true;
  let answer;
  try {
    answer = await api.checkWindowsRunner();
  } catch {
    return;
  }
  if (answer === null || typeof answer !== "object") return;
  s.v.runner = answer;
  preferRunnable(s);
  s.draw();
}

async function loadOverview(s, token) {
  const { v } = s;
  const rootPath = v.candidate.root;
  try {
    const overview = await api.engineOverview(rootPath, recallEngine(rootPath));
    if (!isCurrent(s, token)) return;
    keepOverview(s, overview);
    v.selected = preselectedEngine(overview);
    v.unstartable = false;
    preferRunnable(s);
    const engines = offeredEngines(overview);
    if (engines.includes("openmohaa")) void loadRelease(s);
    void checkRunner(s);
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
    preferRunnable(s);
  } catch (failure) {
    if (!isCurrent(s, token) || sequence !== s.releaseSequence) return;
    v.openStatus = null;
    v.openError = openMohaaText(failure);
    v.openErrorKind = typeof failure?.kind === "string" ? failure.kind : null;
  }
  s.draw();
}
