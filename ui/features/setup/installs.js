// The program choice and the engine installs: choosing a row or a release
// channel, installing OpenMoHAA or Reborn (then, from the primary action,
// committing), stopping a download, and the progress the installs and the
// copy report.
import { errorText } from "../../lib/bridge.js";
import { framePainter } from "../../lib/frame.js";
import { quietly } from "../../lib/page-errors.js";
import { rememberEngine } from "../../lib/session.js";
import * as api from "./api.js";
import { accept } from "./commit.js";
import { checkRunner, loadRelease } from "./loading.js";
import { paintMeter } from "./parts.js";
import { copyShare, copyText, downloadShare, downloadText } from "./rules.js";
import { adopt, isCurrent, keepOverview, locked, openMohaaText, selectedAvailable } from "./view-state.js";

export function choose(s, engine) {
  const { v } = s;
  if (locked(s)) return;
  v.selected = engine;
  v.playerChose = true;
  v.error = "";
  v.result = null;
  s.draw();
  if (engine === "openmohaa" && v.openStatus === null) void loadRelease(s);
  void checkRunner(s);
}

export function chooseChannel(s, channel) {
  const { v } = s;
  if (locked(s) || (channel !== "stable" && channel !== "preview")) return;
  v.channel = channel;
  v.result = null;
  // The other channel's offer must not be installed while this one loads.
  v.openStatus = null;
  void loadRelease(s);
}

function endInstall(s) {
  Object.assign(s.v, { installing: null, stopping: false, progress: null });
  s.draw();
}

async function reloadAfterInstall(s, engine) {
  const { v } = s;
  Object.assign(v, { installing: null, stopping: false, progress: null });
  const rootPath = v.candidate.root;
  if (v.mode === "first-run") rememberEngine(rootPath, engine);
  s.generation += 1;
  const token = s.generation;
  const overview = await api.engineOverview(rootPath, engine);
  if (!isCurrent(s, token)) return;
  keepOverview(s, overview);
  v.selected = engine;
  const found = await api.detectInstall(rootPath);
  if (!isCurrent(s, token)) return;
  if (found) adopt(s, found);
  if (engine === "openmohaa") void loadRelease(s);
  s.draw();
}

// Resolves with "installed" or "not installed".
export async function install(s, engine) {
  const { v } = s;
  if (v.candidate === null || v.installing || v.copying) return "not installed";
  const rootPath = v.candidate.root;
  const offered = engine === "openmohaa" ? v.openStatus?.package ?? null : null;
  if (engine === "openmohaa" && (v.openStatus?.availability !== "available" || !offered)) return "not installed";
  Object.assign(v, { installing: engine, stopping: false, progress: null, error: "", result: null });
  s.draw();
  try {
    if (engine === "openmohaa") {
      const answer = await api.installOpenMohaa(rootPath, offered.offer_id);
      v.result = { engine, outcome: answer?.outcome ?? null, version: offered.version };
      if (answer?.outcome?.outcome === "deferred") {
        endInstall(s);
        void loadRelease(s);
        return "not installed";
      }
    } else {
      await api.installReborn(rootPath);
      v.result = { engine: "reborn" };
    }
    await reloadAfterInstall(s, engine);
    return "installed";
  } catch (failure) {
    v.error = engine === "openmohaa" ? openMohaaText(failure) : errorText(failure);
    endInstall(s);
    return "not installed";
  }
}

export async function installThenCommit(s) {
  const engine = s.v.selected;
  const outcome = await install(s, engine);
  if (outcome === "installed" && s.v.selected === engine && selectedAvailable(s)) await accept(s);
}

export async function stop(s) {
  const { v } = s;
  const engine = v.installing;
  if (!engine || v.stopping) return;
  v.stopping = true;
  s.draw();
  try {
    if (engine === "reborn") await api.cancelRebornInstall();
    else await api.cancelOpenMohaaInstall();
  } catch (failure) {
    v.error = errorText(failure);
    v.stopping = false;
    s.draw();
  }
}

// Listens to the progress of both installs and of the copy for the life of
// the page; a burst repaints the meters once per frame.
export function followProgress(s) {
  const { v } = s;
  const paintMeters = framePainter(() => {
    for (const place of [s.root, s.body]) {
      if (!place) continue;
      paintMeter(place, "install", downloadShare(v.progress), downloadText(v.progress));
      paintMeter(place, "copy", copyShare(v.copyProgress), copyText(v.copyProgress, v.storage));
    }
  }, s.requestFrame);

  const progressFor = (engine) => (payload) => {
    if (v.installing !== engine || payload === null || typeof payload !== "object") return;
    v.progress = payload;
    paintMeters();
  };

  quietly(api.onOpenMohaaInstallProgress, progressFor("openmohaa"));
  quietly(api.onRebornInstallProgress, progressFor("reborn"));
  quietly(api.onInstallationCopyProgress, (payload) => {
    if (!v.copying || payload === null || typeof payload !== "object") return;
    v.copyProgress = payload;
    paintMeters();
  });
}
