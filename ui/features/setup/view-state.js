// The setup screens' state: the one record both places draw (`v`), the load
// generation that retires stale answers, the release-status sequence, the
// platform an overview reported, and the small steps every part of the view
// takes on them. The other setup modules take this object as `s`; the view
// (view.js) makes it and sets `s.draw`.
//
// Stale answers are recognised by the load generation: every reset of the
// candidate and every overview load takes a new value, and an answer that
// arrives under an older one is dropped. A release-status load also carries
// its own sequence number, so that after a change of channel only the
// latest answer counts.
import { errorText } from "../../lib/bridge.js";
import { defaultGame, playableGames } from "../../lib/session.js";
import { trackEvent } from "../../lib/shell.js";
import { state } from "../../lib/store.js";
import { engineAvailable } from "./rules.js";
import { wordsFor } from "./wording.js";

export const LEDES = Object.freeze({
  found: "Quillmar found your game. Check the folder and pick how to run it.",
  nothing: "Nothing was found in the usual places. Show Quillmar the folder once and it remembers it.",
  failed: "Detection failed. Pick the folder instead.",
  check: "Check the folder and pick how to run the game.",
  notAGame: "That folder holds no Medal of Honor game files.",
  unreadable: "That folder could not be read.",
  noFolder: "There is no folder at that path.",
  copied: "The copy is ready. The original game folder was not changed.",
});
export const COPY_CANCELLED = "The copy was cancelled. The incomplete copy was removed.";

export function initialRecord() {
  return {
    mode: "first-run", current: null, found: false, candidate: null, missing: null, message: "", busy: true,
    error: "", manualPath: "", overview: null, selected: null, channel: "stable", game: null, openStatus: null,
    openError: "", openErrorKind: null, installing: null, stopping: false, progress: null, result: null, storage: null,
    copyDestination: null, copying: false, copyStopping: false, copyProgress: null, runner: null, playerChose: false,
    refusal: null, unstartable: false,
  };
}

// The view's state for the options setupView takes.
export function viewState({ root, dialog, onReady, onApply, onUpdate, onReportBug, requestFrame } = {}) {
  return {
    v: initialRecord(),
    generation: 0,
    releaseSequence: 0,
    runnerAsked: false,
    platform: null,
    root: root ?? null,
    dialog: dialog ?? null,
    body: dialog?.querySelector("[data-setup-body]") ?? null,
    foot: dialog?.querySelector("[data-setup-foot]") ?? null,
    onReady, onApply, onUpdate, onReportBug, requestFrame,
    draw: () => {},
  };
}

export const locked = (s) => Boolean(s.v.busy || s.v.installing || s.v.copying);
export const isCurrent = (s, token) => token === s.generation;
export const dialogOpen = (s) => Boolean(s.dialog && (s.dialog.open === true || s.dialog.hasAttribute("open")));
export const words = (s) => wordsFor(s.platform);

export const openMohaaText = (failure) =>
  errorText(failure !== null && typeof failure === "object" && typeof failure.detail === "string"
    ? failure.detail : failure);

// Setup events go out only on a first run that began without a remembered folder.
export function track(s, event) {
  if (s.v.mode !== "first-run" || state.rememberedInstall != null) return;
  trackEvent(event);
}

export function reset(s) {
  s.generation += 1;
  Object.assign(s.v, {
    candidate: null, missing: null, overview: null, selected: null, game: null, openStatus: null, openError: "",
    openErrorKind: null, playerChose: false, unstartable: false, result: null, storage: null, copyDestination: null,
    copyProgress: null, copying: false, copyStopping: false, refusal: null,
  });
}

export function adopt(s, install) {
  s.v.candidate = install;
  if (!playableGames(install).includes(s.v.game)) s.v.game = defaultGame(install);
}

export function keepOverview(s, overview) {
  s.v.overview = overview;
  const reported = overview?.capabilities?.platform;
  if (typeof reported === "string") s.platform = reported;
}

export const selectedAvailable = (s) => s.v.candidate !== null && s.v.selected !== null
  && engineAvailable(s.v.overview, s.v.selected);
