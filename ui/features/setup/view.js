// The setup screens: one state record drawn in two places, the first-run
// card (while no session exists) and the change dialog (over the server
// list). They find and check the game folder, read its programs, install
// OpenMoHAA or Reborn, copy a protected folder and commit the session.
//
// Stale answers are recognised by the load generation: every reset of the
// candidate and every overview load takes a new value, and an answer that
// arrives under an older one is dropped. A release-status load also carries
// its own sequence number, so that after a change of channel only the
// latest answer counts.
import { errorText } from "../../lib/bridge.js";
import { el, fill, preserveFocus } from "../../lib/dom.js";
import { displayPath } from "../../lib/format.js";
import {
  defaultGame, migrateInstallationPreferences, playableGames, recallEngine, rememberEngine, rememberGame,
  rememberInstall,
} from "../../lib/session.js";
import { trackEvent } from "../../lib/shell.js";
import { notify, state } from "../../lib/store.js";
import * as api from "./api.js";
import { framePainter } from "../../lib/frame.js";
import {
  errorLine, folderBox, installProgress, manualBlock, missingBox, paintMeter, programList, meter,
} from "./parts.js";
import {
  changed, commitGame, copyShare, copyText, downloadShare, downloadText, engineAvailable, opensOnHint,
  outcomeNote, playableKey, preselectedEngine, primaryAction,
} from "./rules.js";
import { wordsFor } from "./wording.js";

export const LEDES = Object.freeze({
  found: "Quillmar found your game. Check the folder and pick how to run it.",
  nothing: "Nothing was found in the usual places. Show Quillmar the folder once and it remembers it.",
  failed: "Detection failed. Pick the folder instead.",
  check: "Check the folder and pick how to run the game.",
  notAGame: "That folder holds no Medal of Honor game files.",
  unreadable: "That folder could not be read.",
  copied: "The copy is ready. The original game folder was not changed.",
});
export const COPY_CANCELLED = "The copy was cancelled. The incomplete copy was removed.";

function doneNote(v) {
  return v.result?.engine === "reborn" ? "Reborn is installed and active." : outcomeNote(v.result);
}

export function initialRecord() {
  return {
    mode: "first-run", current: null, found: false, candidate: null, missing: null, message: "", busy: true,
    error: "", manualPath: "", overview: null, selected: null, channel: "stable", game: null, openStatus: null,
    openError: "", installing: null, stopping: false, progress: null, result: null, storage: null,
    copyDestination: null, copying: false, copyStopping: false, copyProgress: null,
  };
}

const openMohaaText = (failure) =>
  errorText(failure !== null && typeof failure === "object" && typeof failure.detail === "string"
    ? failure.detail : failure);

function subscribeQuietly(listen, handler) {
  try {
    const pending = listen(handler);
    if (pending && typeof pending.catch === "function") pending.catch(() => {});
  } catch {
    // Outside the program no event arrives.
  }
}

export function setupView({ root, dialog, onReady, onApply, onUpdate, onReportBug, requestFrame } = {}) {
  const v = initialRecord();
  let generation = 0;
  let releaseSequence = 0;
  let platform = null;
  const body = dialog?.querySelector("[data-setup-body]") ?? null;
  const foot = dialog?.querySelector("[data-setup-foot]") ?? null;

  const locked = () => Boolean(v.busy || v.installing || v.copying);
  const isCurrent = (token) => token === generation;
  const dialogOpen = () => Boolean(dialog && (dialog.open === true || dialog.hasAttribute("open")));
  const words = () => wordsFor(platform);

  // ---- telemetry ----

  function track(event) {
    if (v.mode !== "first-run" || state.rememberedInstall != null) return;
    trackEvent(event);
  }

  // ---- candidate ----

  function reset() {
    generation += 1;
    Object.assign(v, {
      candidate: null, missing: null, overview: null, selected: null, game: null, openStatus: null, openError: "",
      result: null, storage: null, copyDestination: null, copyProgress: null, copying: false, copyStopping: false,
    });
  }

  function adopt(install) {
    v.candidate = install;
    if (!playableGames(install).includes(v.game)) v.game = defaultGame(install);
  }

  async function loadOverview(token) {
    const rootPath = v.candidate.root;
    try {
      const overview = await api.engineOverview(rootPath, recallEngine(rootPath));
      if (!isCurrent(token)) return;
      keepOverview(overview);
      v.selected = preselectedEngine(overview);
      if ((overview?.capabilities?.engines ?? []).includes("openmohaa")) void loadRelease();
    } catch (failure) {
      if (!isCurrent(token)) return;
      v.error = errorText(failure);
    }
    draw();
  }

  function keepOverview(overview) {
    v.overview = overview;
    const reported = overview?.capabilities?.platform;
    if (typeof reported === "string") platform = reported;
  }

  async function loadStorage(token) {
    const rootPath = v.candidate.root;
    try {
      const storage = await api.installationStorage(rootPath);
      if (!isCurrent(token)) return;
      v.storage = storage;
      v.copyDestination = storage?.suggested_destination ?? null;
      if (storage?.status === "protected") track({ event: "setup_folder_protected" });
    } catch (failure) {
      if (!isCurrent(token)) return;
      v.storage = { status: "unavailable" };
      v.error = errorText(failure);
    }
    draw();
  }

  // The overview and the storage status, together, under a new generation.
  function loadFolder() {
    generation += 1;
    const token = generation;
    return Promise.all([loadOverview(token), loadStorage(token)]).then(() => token);
  }

  async function loadRelease() {
    if (v.candidate === null) return;
    const token = generation;
    releaseSequence += 1;
    const sequence = releaseSequence;
    v.openError = "";
    draw();
    try {
      const status = await api.openMohaaStatus(v.candidate.root, v.channel);
      if (!isCurrent(token) || sequence !== releaseSequence) return;
      v.openStatus = status;
    } catch (failure) {
      if (!isCurrent(token) || sequence !== releaseSequence) return;
      v.openStatus = null;
      v.openError = openMohaaText(failure);
    }
    draw();
  }

  const selectedAvailable = () => v.candidate !== null && v.selected !== null
    && engineAvailable(v.overview, v.selected);

  // ---- launch detection ----

  async function autoDetect() {
    v.mode = "first-run";
    v.busy = true;
    v.error = "";
    reset();
    draw();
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
        reset();
        adopt(found);
        v.found = true;
        v.manualPath = displayPath(found.root);
        track({ event: "setup_folder_found", method: "automatic" });
        v.message = LEDES.found;
        draw();
        const token = await loadFolder();
        if (isCurrent(token) && remembered !== null && v.candidate?.root === remembered && selectedAvailable()
          && v.storage?.status === "writable") {
          await accept();
        }
      } else {
        v.message = LEDES.nothing;
      }
    } catch (failure) {
      v.error = errorText(failure);
      v.message = LEDES.failed;
    }
    v.busy = false;
    draw();
  }

  // ---- choosing a folder ----

  async function check(text, method) {
    const offered = v.candidate;
    v.busy = true;
    v.error = "";
    draw();
    try {
      const found = await api.detectInstall(text);
      if (found) {
        reset();
        adopt(found);
        v.found = false;
        v.message = LEDES.check;
        v.busy = false;
        track({ event: "setup_folder_found", method });
        draw();
        await loadFolder();
      } else {
        track({ event: "setup_folder_rejected", method, reason: "not_a_game" });
        if (offered) v.error = LEDES.notAGame;
        else v.message = LEDES.notAGame;
      }
    } catch (failure) {
      track({ event: "setup_folder_rejected", method, reason: "unreadable" });
      v.error = errorText(failure);
      if (!offered) v.message = LEDES.unreadable;
    }
    v.busy = false;
    draw();
  }

  async function browse() {
    if (locked()) return;
    v.error = "";
    draw();
    let folder;
    try {
      // The picker names the game only once one is known: the session's in
      // the dialog, the found folder's on the first run.
      folder = await api.pickInstallFolder(v.mode === "change" || v.candidate !== null ? v.game : null);
    } catch (failure) {
      v.error = errorText(failure);
      draw();
      return;
    }
    if (folder === null || folder === undefined) return;
    v.manualPath = String(folder);
    await check(String(folder), "browsed");
  }

  function useTyped() {
    if (locked() || v.manualPath.trim() === "") return;
    void check(v.manualPath, "typed");
  }

  // ---- programs ----

  function choose(engine) {
    if (locked()) return;
    v.selected = engine;
    v.error = "";
    v.result = null;
    draw();
    if (engine === "openmohaa" && v.openStatus === null) void loadRelease();
  }

  function chooseChannel(channel) {
    if (locked() || (channel !== "stable" && channel !== "preview")) return;
    v.channel = channel;
    v.result = null;
    // The other channel's offer must not be installed while this one loads.
    v.openStatus = null;
    void loadRelease();
  }

  // ---- engine installs ----

  function endInstall() {
    v.installing = null;
    v.stopping = false;
    v.progress = null;
    draw();
  }

  async function reloadAfterInstall(engine) {
    v.installing = null;
    v.stopping = false;
    v.progress = null;
    const rootPath = v.candidate.root;
    if (v.mode === "first-run") rememberEngine(rootPath, engine);
    generation += 1;
    const token = generation;
    const overview = await api.engineOverview(rootPath, engine);
    if (!isCurrent(token)) return;
    keepOverview(overview);
    v.selected = engine;
    const found = await api.detectInstall(rootPath);
    if (!isCurrent(token)) return;
    if (found) adopt(found);
    if (engine === "openmohaa") void loadRelease();
    draw();
  }

  // Resolves with "installed" or "not installed".
  async function install(engine) {
    if (v.candidate === null || v.installing || v.copying) return "not installed";
    const rootPath = v.candidate.root;
    const offered = engine === "openmohaa" ? v.openStatus?.package ?? null : null;
    if (engine === "openmohaa" && (v.openStatus?.availability !== "available" || !offered)) return "not installed";
    Object.assign(v, { installing: engine, stopping: false, progress: null, error: "", result: null });
    draw();
    try {
      if (engine === "openmohaa") {
        const answer = await api.installOpenMohaa(rootPath, offered.offer_id);
        v.result = { engine, outcome: answer?.outcome ?? null, version: offered.version };
        if (answer?.outcome?.outcome === "deferred") {
          endInstall();
          void loadRelease();
          return "not installed";
        }
      } else {
        await api.installReborn(rootPath);
        v.result = { engine: "reborn" };
      }
      await reloadAfterInstall(engine);
      return "installed";
    } catch (failure) {
      v.error = engine === "openmohaa" ? openMohaaText(failure) : errorText(failure);
      endInstall();
      return "not installed";
    }
  }

  async function installThenCommit() {
    const engine = v.selected;
    const outcome = await install(engine);
    if (outcome === "installed" && v.selected === engine && selectedAvailable()) await accept();
  }

  async function stop() {
    const engine = v.installing;
    if (!engine || v.stopping) return;
    v.stopping = true;
    draw();
    try {
      if (engine === "reborn") await api.cancelRebornInstall();
      else await api.cancelOpenMohaaInstall();
    } catch (failure) {
      v.error = errorText(failure);
      v.stopping = false;
      draw();
    }
  }

  // ---- the copy of a protected folder ----

  async function chooseDestination() {
    if (locked() || v.candidate === null) return;
    const token = generation;
    try {
      const folder = await api.pickCopyDestination(v.candidate.root);
      if (!isCurrent(token)) return;
      if (folder !== null && folder !== undefined) v.copyDestination = String(folder);
    } catch (failure) {
      if (!isCurrent(token)) return;
      v.error = errorText(failure);
    }
    draw();
  }

  async function copy() {
    if (locked() || v.candidate === null || !v.copyDestination) return;
    const source = v.candidate;
    Object.assign(v, { copying: true, copyStopping: false, copyProgress: null, error: "" });
    draw();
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
      reset();
      adopt(copied);
      v.found = false;
      v.manualPath = displayPath(copied.root);
      v.message = LEDES.copied;
      draw();
      await loadFolder();
    }
    draw();
  }

  async function cancelCopy() {
    if (!v.copying || v.copyStopping) return;
    v.copyStopping = true;
    draw();
    try {
      await api.cancelGameInstallationCopy();
    } catch (failure) {
      v.error = errorText(failure);
      v.copyStopping = false;
      draw();
    }
  }

  // ---- commit ----

  async function accept() {
    if (!selectedAvailable()) return;
    const install = v.candidate;
    const engine = v.selected;
    v.busy = true;
    v.error = "";
    draw();
    try {
      const overview = await api.selectEngine(install.root, engine);
      keepOverview(overview);
      const game = commitGame(v);
      rememberInstall(install.root);
      rememberEngine(install.root, engine);
      rememberGame(install.root, game);
      if (v.mode === "change") {
        v.busy = false;
        closeChange();
        if (typeof onApply === "function") onApply(install, engine, game);
        return;
      }
      state.install = install;
      state.engine = engine;
      state.game = game;
      v.busy = false;
      notify();
      if (typeof onReady === "function") onReady();
    } catch (failure) {
      v.error = errorText(failure);
    }
    v.busy = false;
    draw();
  }

  function runPrimary() {
    if (locked()) return;
    const { action } = primaryAction(v);
    if (action === "commit") void accept();
    else if (action === "install") void installThenCommit();
    else if (action === "close") closeChange();
  }

  // ---- the change dialog ----

  async function openChange() {
    if (!state.install || !dialog || dialogOpen()) return;
    reset();
    Object.assign(v, {
      mode: "change",
      current: {
        root: state.install.root, engine: state.engine, game: state.game, playable: playableKey(state.install),
      },
      found: false, busy: false, error: "", message: "", game: state.game,
    });
    draw();
    if (typeof dialog.showModal === "function") dialog.showModal();
    else dialog.setAttribute("open", "");
    const token = generation;
    let found = null;
    try {
      found = await api.identifyInstall(v.current.root);
    } catch {
      found = null;
    }
    if (!isCurrent(token)) return;
    if (!found || playableGames(found).length === 0) {
      v.missing = v.current.root;
      draw();
      return;
    }
    adopt(found);
    draw();
    await loadFolder();
  }

  function closed() {
    if (v.mode !== "change") return;
    v.mode = "first-run";
    v.current = null;
    v.busy = false;
    v.error = "";
    v.message = "";
    reset();
    draw();
  }

  function closeChange() {
    if (dialogOpen()) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
    closed();
  }

  if (dialog) {
    dialog.addEventListener("cancel", (event) => { if (locked()) event.preventDefault(); });
    // A refused Escape is refused at its key press as well: a browser may
    // close a dialog on a second Escape whose cancel event it no longer
    // lets the page refuse.
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && dialogOpen() && locked()) event.preventDefault();
    }, true);
    dialog.addEventListener("close", closed);
  }

  // ---- progress ----

  const paintMeters = framePainter(() => {
    for (const place of [root, body]) {
      if (!place) continue;
      paintMeter(place, "install", downloadShare(v.progress), downloadText(v.progress));
      paintMeter(place, "copy", copyShare(v.copyProgress), copyText(v.copyProgress, v.storage));
    }
  }, requestFrame);

  function progressFor(engine) {
    return (payload) => {
      if (v.installing !== engine || payload === null || typeof payload !== "object") return;
      v.progress = payload;
      paintMeters();
    };
  }

  subscribeQuietly(api.onOpenMohaaInstallProgress, progressFor("openmohaa"));
  subscribeQuietly(api.onRebornInstallProgress, progressFor("reborn"));
  subscribeQuietly(api.onInstallationCopyProgress, (payload) => {
    if (!v.copying || payload === null || typeof payload !== "object") return;
    v.copyProgress = payload;
    paintMeters();
  });

  // ---- drawing ----

  const act = {
    browse: () => void browse(),
    typed: (text) => { v.manualPath = text; },
    useTyped,
    choose,
    channel: chooseChannel,
    install: (engine) => void install(engine),
    stop: () => void stop(),
    copy: () => void copy(),
    cancelCopy: () => void cancelCopy(),
    chooseDestination: () => void chooseDestination(),
  };

  function context(prefix) {
    return { v, words: words(), locked: locked(), id: (name) => `${prefix}${name}`, act };
  }

  function primaryButton(ctx) {
    const { label, action } = primaryAction(v);
    return el("button", {
      type: "button", id: ctx.id("primary"), className: "btn btn--primary",
      disabled: ctx.locked || action === null, dataset: { focusKey: ctx.id("primary") }, onclick: runPrimary,
    }, label);
  }

  function step(number, title, status, aside, ...content) {
    return el("li", { className: `setup-step setup-step--${status}` },
      el("span", { className: "setup-step__number", "aria-hidden": "true" }, status === "done" ? "\u2713" : String(number)),
      el("div", { className: "setup-step__body" },
        el("h2", { className: "setup-step__title display" }, title,
          aside ? el("span", { className: "setup-step__aside quiet" }, aside) : null),
        ...content));
  }

  function cardTitle() {
    if (v.candidate !== null) return "Two things before the server list";
    return v.busy ? "Looking for your game" : "Where is your game?";
  }

  function drawCard() {
    const ctx = context("setup-");
    let folder;
    if (v.candidate !== null) folder = folderBox(ctx);
    else if (v.busy) folder = meter("Looking for the game");
    else folder = manualBlock(ctx);
    const programs = v.candidate === null
      ? el("p", { className: "quiet" }, "Choose OpenMoHAA, Reborn or the original game once the folder is found.")
      : programList(ctx);
    const hint = v.candidate !== null && !v.installing ? opensOnHint(v) : null;
    const offer = Boolean(state.selfUpdate?.offer);
    return el("section", { className: "setup-card", "aria-labelledby": "setup-title" },
      el("div", { className: "setup-card__brand" },
        el("span", { className: "wordmark" }, "Quillmar"), el("span", { className: "label" }, "First run")),
      el("h1", { className: "setup-card__title display", id: "setup-title" }, cardTitle()),
      v.message && v.storage?.status !== "protected"
        ? el("p", { className: "setup-card__lede", id: "setup-lede" }, v.message) : null,
      el("ol", { className: "setup-steps" },
        step(1, "Game folder", v.candidate !== null ? "done" : "now",
          v.candidate !== null && v.found ? "Found automatically" : null, folder),
        step(2, "Game program", v.candidate !== null ? "now" : "waiting",
          v.candidate !== null ? "Change it any time in Settings" : null, programs)),
      v.candidate !== null
        ? el("div", { className: "setup-card__action" },
          v.installing ? installProgress(ctx) : primaryButton(ctx),
          hint ? el("p", { className: "quiet", id: "setup-opens-on" }, hint) : null)
        : null,
      errorLine(ctx),
      el("div", { className: "setup-card__foot" },
        el("button", {
          type: "button", id: "setup-update", className: offer ? "btn btn--sm btn--utility" : "btn btn--sm btn--utility hidden",
          disabled: ctx.locked, onclick: () => { if (typeof onUpdate === "function") onUpdate(); },
        }, "Update Quillmar"),
        el("button", {
          type: "button", id: "setup-report", className: "btn btn--sm btn--utility", disabled: ctx.locked,
          onclick: () => { if (typeof onReportBug === "function") onReportBug(); },
        }, "Report a bug")));
  }

  function drawDialog() {
    const ctx = context("change-");
    let folder;
    if (v.missing !== null && v.candidate === null) folder = missingBox(ctx);
    else if (v.candidate !== null) folder = folderBox(ctx);
    else folder = meter("Reading the game folder");
    let programs;
    if (v.missing !== null && v.candidate === null) programs = el("p", { className: "quiet" }, "Choose the game folder first.");
    else if (v.candidate !== null) programs = programList(ctx);
    else programs = null;
    const { action } = primaryAction(v);
    const section = (title, ...children) => el("section", { className: "setup-section" },
      el("h3", { className: "label" }, title), ...children);
    fill(body,
      section("Game folder", folder, v.message ? el("p", { className: "quiet", id: "change-lede" }, v.message) : null),
      section("Game program", programs),
      action !== null && changed(v)
        ? el("p", { className: "quiet", id: "change-again" }, "Quillmar searches the server list again after the switch.")
        : null,
      v.installing ? installProgress(ctx) : null,
      errorLine(ctx));
    // After an update of the engine in use there is nothing to undo: the
    // footer says it is done and offers only Close.
    const done = action === "close";
    fill(foot,
      done ? el("p", { className: "setup-ok setup-done", id: "change-done", role: "status" }, doneNote(v)) : null,
      done ? null : el("button", {
        type: "button", id: "change-cancel", className: "btn", disabled: ctx.locked, onclick: () => {
          if (!locked()) closeChange();
        },
      }, "Cancel"),
      primaryButton(ctx));
  }

  function draw() {
    if (v.mode === "change") {
      if (root) fill(root);
      if (body && foot) {
        preserveFocus(dialog, drawDialog);
      }
      return;
    }
    if (root) preserveFocus(root, () => fill(root, drawCard()));
  }

  function renderUpdateOffer() {
    const button = root?.querySelector("#setup-update");
    if (button) button.classList.toggle("hidden", !state.selfUpdate?.offer);
  }

  draw();

  return {
    render: draw,
    renderUpdateOffer,
    detect: autoDetect,
    change: openChange,
  };
}
