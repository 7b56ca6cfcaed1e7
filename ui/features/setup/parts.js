// The pieces the first-run card and the change dialog are drawn from: the
// folder box with its storage note and copy controls, the manual block, the
// program list, the install progress and the error line. Each takes the
// drawing context of the view: `v` (the state record), `words` (the
// platform's wording), `locked`, `id(name)` (element identifiers, prefixed
// per place) and `act` (the view's operations).
import { el } from "../../lib/dom.js";
import { bytes, displayPath } from "../../lib/format.js";
import { meter } from "../../lib/meter.js";
import {
  RECOMMENDED_ENGINE, copyShare, copyText, damagedStateNote, downloadShare, downloadText, engineInstalled, engineLabel,
  gameLabel, missingPackagesNote, NO_PROGRAM, offeredEngines, openMohaaButtonLabel, openMohaaInstalledNote,
  openMohaaPackage,
  openMohaaRunningNote, outcomeNote, REBORN_NOT_PACKAGED, REBORN_NOT_PACKAGED_DETAIL, rebornButtonLabel, rebornNotes,
  rebornPackaged, rebornSupported, releaseErrorNote, rowState, runnerCannotStart, unavailableEngines,
} from "./rules.js";

// Repaints a drawn meter and its figure in place, so that the buttons
// beside them are never replaced while the player reaches for them.
export function paintMeter(container, name, share, text) {
  for (const node of container.querySelectorAll(`[data-meter="${name}"]`)) {
    const indeterminate = share === null;
    node.classList.toggle("meter--indeterminate", indeterminate);
    const fill = node.querySelector(".meter__fill");
    if (fill) fill.style.width = indeterminate ? "" : `${share}%`;
    if (indeterminate) node.removeAttribute("aria-valuenow");
    else node.setAttribute("aria-valuenow", String(Math.round(share)));
  }
  for (const node of container.querySelectorAll(`[data-meter-text="${name}"]`)) node.textContent = text;
}

const button = (props, ...children) => el("button", { type: "button", className: "btn", ...props }, ...children);

// ---- folder ----

function storageNote(ctx) {
  const { v, words, locked, id, act } = ctx;
  const status = v.storage?.status;
  if (status === "unavailable") {
    return el("p", { className: "setup-storage setup-storage--unavailable", id: id("storage") },
      "Folder access could not be checked. Choose the folder again or report the problem.");
  }
  if (status !== "protected") return null;
  let controls;
  if (v.copying) {
    controls = el("div", { className: "setup-progress", role: "status" },
      meter("Copying the game folder", { share: copyShare(v.copyProgress), name: "copy" }),
      el("div", { className: "setup-progress__row" },
        el("span", { className: "data", dataset: { meterText: "copy" } }, copyText(v.copyProgress, v.storage)),
        button({
          id: id("copy-cancel"), className: "btn btn--sm", disabled: v.copyStopping,
          dataset: { focusKey: id("copy-cancel") }, onclick: act.cancelCopy,
        }, v.copyStopping ? "Stopping\u2026" : "Cancel copy")));
  } else {
    controls = el("div", { className: "setup-storage__actions" },
      button({
        id: id("copy"), className: "btn btn--sm btn--primary", disabled: locked || !v.copyDestination,
        dataset: { focusKey: id("copy") }, onclick: act.copy,
      }, `Make a copy (${bytes(v.storage.source_bytes)})`),
      button({
        id: id("copy-destination"), className: "btn btn--sm btn--ghost", disabled: locked,
        dataset: { focusKey: id("copy-destination") }, onclick: act.chooseDestination,
      }, "Choose another location"),
      v.copyDestination
        ? el("p", { className: "quiet" }, "Copies to ", el("span", { className: "data" }, displayPath(v.copyDestination)))
        : null);
  }
  return el("div", { className: "setup-storage setup-storage--protected", id: id("storage") },
    el("p", null, words.protectedNote, el("span", { className: "quiet" }, "The original stays unchanged.")),
    controls);
}

function missingPackages(ctx) {
  const note = missingPackagesNote(ctx.v.overview);
  return note ? el("p", { className: "setup-warning", id: ctx.id("folder-missing") }, note) : null;
}

// The engine record that could not be read: what was done, and Try again
// where the player has to move the file first.
function damagedState(ctx) {
  const { locked, id, act } = ctx;
  const note = damagedStateNote(ctx.v.overview);
  if (note === null) return null;
  return el("div", { className: "setup-warning", id: id("folder-state") },
    el("p", null, note.text),
    note.stuck
      ? button({
        id: id("folder-state-retry"), className: "btn btn--sm", disabled: locked,
        dataset: { focusKey: id("folder-state-retry") }, onclick: act.retryFolder,
      }, "Try again")
      : null);
}

export function folderBox(ctx) {
  const { v, locked, id, act } = ctx;
  const products = Array.isArray(v.candidate?.products) ? v.candidate.products : [];
  return el("div", { className: "setup-folder", id: id("folder") },
    el("div", { className: "setup-folder__line" },
      el("span", { className: "data setup-folder__path", id: id("folder-path") }, displayPath(v.candidate?.root)),
      button({
        id: id("folder-change"), className: "btn btn--sm", disabled: locked,
        dataset: { focusKey: id("folder-change") }, onclick: act.browse,
      }, v.mode === "change" ? "Change folder\u2026" : "Change\u2026")),
    el("div", { className: "setup-folder__games" },
      products.length === 0
        ? el("span", { className: "quiet" }, "No recognised game data")
        : products.map((game) => el("span", { className: "chip chip--plain" }, gameLabel(game)))),
    missingPackages(ctx),
    damagedState(ctx),
    storageNote(ctx));
}

export function missingBox(ctx) {
  const { locked, id, act } = ctx;
  return el("div", { className: "setup-folder setup-folder--missing", id: id("folder") },
    el("p", { className: "setup-warning" },
      "Quillmar cannot find the game in this folder any more. It may have moved, been deleted, or be on a drive "
      + "that is not connected. Choose the game folder again."),
    button({
      id: id("folder-change"), className: "btn btn--sm", disabled: locked,
      dataset: { focusKey: id("folder-change") }, onclick: act.browse,
    }, "Change folder\u2026"));
}

export function manualBlock(ctx) {
  const { v, locked, id, act } = ctx;
  const use = button({
    id: id("path-use"), className: "btn", disabled: locked || v.manualPath.trim() === "",
    dataset: { focusKey: id("path-use") }, onclick: act.useTyped,
  }, "Use");
  const field = el("input", {
    type: "text", id: id("path"), className: "setup-manual__field", value: v.manualPath,
    placeholder: "or paste its path here", "aria-label": "Game folder path", disabled: locked,
    spellcheck: false, autocomplete: "off", dataset: { focusKey: id("path") },
  });
  field.addEventListener("input", () => {
    act.typed(field.value);
    use.disabled = locked || field.value.trim() === "";
  });
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && field.value.trim() !== "") {
      event.preventDefault();
      act.useTyped();
    }
  });
  return el("div", { className: "setup-manual" },
    el("p", { className: "setup-manual__note" },
      "Quillmar needs the game files from your own copy of Medal of Honor: a disc install, GOG or the EA App. "
      + "Pick the folder that contains a ", el("span", { className: "data" }, "main"), " folder."),
    button({
      id: id("browse"), className: "btn btn--primary", disabled: locked,
      dataset: { focusKey: id("browse") }, onclick: act.browse,
    }, "Browse for the game folder\u2026"),
    el("div", { className: "setup-manual__typed" }, field, use));
}

// ---- programs ----

function rebornDetails(ctx) {
  const { v, words, locked, id, act } = ctx;
  const lines = rebornNotes(v, words).map((note) => el("p", { className: "quiet" }, note));
  if (engineInstalled(v.overview, "reborn") && rebornPackaged(v.overview) && !v.installing) {
    lines.push(button({
      id: id("reborn-install"), className: "btn btn--sm", disabled: locked || !rebornSupported(v.overview),
      dataset: { focusKey: id("reborn-install") }, onclick: () => act.install("reborn"),
    }, rebornButtonLabel(v.overview)));
  }
  if (v.result?.engine === "reborn") lines.push(el("p", { className: "setup-ok" }, "Reborn is installed and active."));
  return lines;
}

function openMohaaDetails(ctx) {
  const { v, locked, id, act } = ctx;
  const channel = el("select", {
    id: id("channel"), disabled: locked, dataset: { focusKey: id("channel") },
  },
  el("option", { value: "stable", selected: v.channel === "stable" }, "Stable"),
  el("option", { value: "preview", selected: v.channel === "preview" }, "Preview \u2014 less tested"));
  channel.value = v.channel;
  channel.addEventListener("change", () => act.channel(channel.value));
  const lines = [el("label", { className: "setup-release" }, el("span", { className: "label" }, "Release"), channel)];
  const offered = openMohaaPackage(v.openStatus);
  if (offered) {
    lines.push(el("p", { className: "setup-release__version" },
      el("span", { className: "data", id: id("release-version") },
        `${offered.version}${offered.prerelease ? " \u2014 preview" : ""}`),
      " ",
      el("span", { className: "quiet", title: String(offered.digest ?? "") }, "Checked after download")));
  } else if (v.openError) {
    lines.push(el("p", { className: "setup-warning", title: v.openError, id: id("release-error") },
      releaseErrorNote(v.openErrorKind, v.openError)),
    el("p", { className: "setup-release__retry" },
      el("span", { className: "quiet data", id: id("release-detail") }, v.openError),
      " ",
      button({
        id: id("release-retry"), className: "btn btn--sm", disabled: locked,
        dataset: { focusKey: id("release-retry") }, onclick: act.retryRelease,
      }, "Try again")));
  } else if (v.openStatus?.availability === "unsupported") {
    lines.push(el("p", { className: "quiet" }, "OpenMoHAA is unavailable for this computer."));
  }
  if (offered) {
    const installed = openMohaaInstalledNote(v.openStatus);
    if (installed) lines.push(el("p", { className: "quiet", id: id("installed-build") }, installed));
    const running = openMohaaRunningNote(v.openStatus);
    if (running) lines.push(el("p", { className: "setup-warning" }, running));
    if (engineInstalled(v.overview, "openmohaa") && !v.installing) {
      lines.push(button({
        id: id("openmohaa-install"), className: "btn btn--sm", disabled: locked,
        dataset: { focusKey: id("openmohaa-install") }, onclick: () => act.install("openmohaa"),
      }, openMohaaButtonLabel(v.openStatus)));
    }
    const outcome = outcomeNote(v.result);
    if (outcome) lines.push(el("p", { className: "setup-ok", id: id("outcome") }, outcome));
  }
  return lines;
}

function rowDetails(ctx, engine) {
  if (engine === "original") {
    return engineInstalled(ctx.v.overview, "original")
      ? [] : [el("p", { className: "quiet" }, "No original game program was found.")];
  }
  if (engine === "reborn") return rebornDetails(ctx);
  if (engine === "openmohaa") return openMohaaDetails(ctx);
  return [];
}

// A row of an engine this computer does not run: shown with why and how
// to get it, never chosen.
function unavailableRow(ctx, { engine, reason }) {
  const { words, id } = ctx;
  const hint = words.unavailableHint;
  return el("div", { className: "setup-program setup-program--unavailable", dataset: { engine } },
    el("label", { className: "setup-program__head", htmlFor: id(`engine-${engine}`) },
      el("input", { type: "radio", name: "engine-choice", value: engine, id: id(`engine-${engine}`), disabled: true }),
      el("span", { className: "setup-program__name" }, engineLabel(engine)),
      el("span", { className: "setup-program__state" }, words.unavailable)),
    el("p", { className: "setup-program__description" }, words.descriptions[engine] ?? ""),
    el("div", { className: "setup-program__details" },
      el("p", { className: "quiet", id: id(`unavailable-${engine}`) }, `${reason}.`),
      hint ? el("p", { className: "quiet" }, hint) : null));
}

// A program this build cannot install and the folder lacks (Reborn without
// its package): what it is and why, with nothing to choose.
function programNote(ctx, engine, state) {
  return el("div", { className: "setup-program setup-program--note", dataset: { engine } },
    el("div", { className: "setup-program__head" },
      el("span", { className: "setup-program__name" }, engineLabel(engine)),
      el("span", { className: "setup-program__state" }, state)),
    el("p", { className: "setup-program__description" }, ctx.words.descriptions[engine] ?? ""),
    el("p", { className: "setup-program__description" }, REBORN_NOT_PACKAGED_DETAIL));
}

function programRow(ctx, engine) {
  const { v, words, locked, id, act } = ctx;
  const state = rowState(v, engine, words);
  if (state === REBORN_NOT_PACKAGED) return programNote(ctx, engine, state);
  const selected = v.selected === engine;
  const radio = el("input", {
    type: "radio", name: "engine-choice", value: engine, id: id(`engine-${engine}`), checked: selected,
    disabled: locked, dataset: { focusKey: id(`engine-${engine}`) },
  });
  radio.addEventListener("change", () => { if (radio.checked) act.choose(engine); });
  const details = selected ? rowDetails(ctx, engine) : [];
  return el("div", {
    className: selected ? "setup-program setup-program--selected" : "setup-program",
    dataset: { engine },
  },
  el("label", { className: "setup-program__head", htmlFor: id(`engine-${engine}`) },
    radio,
    el("span", { className: "setup-program__name" }, engineLabel(engine)),
    engine === RECOMMENDED_ENGINE ? el("span", { className: "chip chip--brass" }, "Recommended") : null,
    el("span", { className: "setup-program__state" }, state)),
  // The description belongs to the row: a click on it chooses it too.
  el("p", { className: "setup-program__description", onclick: selected ? null : () => radio.click() },
    words.descriptions[engine] ?? ""),
  runnerCannotStart(v, engine)
    ? el("p", { className: "setup-warning", id: id(`runner-${engine}`) }, words.runnerCannotDetail) : null,
  details.length > 0 ? el("div", { className: "setup-program__details" }, details) : null);
}

export function programList(ctx) {
  const { v, locked, id } = ctx;
  if (v.overview === null) return meter("Reading the game programs");
  const group = el("fieldset", {
    className: "setup-programs", id: id("programs"), role: "radiogroup",
    "aria-label": "Choose how to run the game", disabled: locked,
  }, offeredEngines(v.overview).map((engine) => programRow(ctx, engine)),
  unavailableEngines(v.overview).map((item) => unavailableRow(ctx, item)));
  return group;
}

// ---- install progress and error ----

export function installProgress(ctx) {
  const { v, id, act } = ctx;
  return el("div", { className: "setup-progress", id: id("install-progress"), role: "status" },
    el("div", { className: "setup-progress__row" },
      el("span", { className: "setup-progress__title" }, `Downloading ${engineLabel(v.installing)}`),
      el("span", { className: "data", dataset: { meterText: "install" } }, downloadText(v.progress))),
    meter(`Downloading ${engineLabel(v.installing)}`, { share: downloadShare(v.progress), name: "install" }),
    el("div", { className: "setup-progress__row" },
      el("span", { className: "quiet" }, v.mode === "change"
        ? "Quillmar switches when it's done." : "Quillmar opens the server list when it's done."),
      button({
        id: id("install-stop"), className: "btn btn--sm", disabled: v.stopping,
        dataset: { focusKey: id("install-stop") }, onclick: act.stop,
      }, v.stopping ? "Stopping\u2026" : "Stop download")));
}

// What was refused of the folder last checked: the detection's own text as
// the detail and, for a data folder picked in place of the game folder, the
// folder above it to use.
export function refusalNote(ctx) {
  const { v, locked, id, act } = ctx;
  const refusal = v.refusal;
  if (!refusal || (!refusal.detail && !refusal.parent)) return null;
  return el("div", { className: "setup-refusal", id: id("refusal") },
    refusal.parent
      ? el("div", { className: "setup-refusal__parent" },
        button({
          id: id("use-parent"), className: "btn btn--sm", disabled: locked,
          dataset: { focusKey: id("use-parent") }, onclick: act.useParent,
        }, "Use the folder above"),
        el("span", { className: "data setup-refusal__path" }, displayPath(refusal.parent)))
      : null,
    refusal.detail
      ? el("p", { className: "quiet setup-refusal__detail" }, "Details: ",
        el("span", { className: "data", id: id("refusal-detail") }, refusal.detail))
      : null);
}

// When no game program can be set up now: the way on, beside the primary
// action, and the note that says so.
export function goOnButton(ctx) {
  const { locked, id, act } = ctx;
  return button({
    id: id("go-on"), disabled: locked, dataset: { focusKey: id("go-on") }, onclick: act.goOn,
  }, NO_PROGRAM.action);
}

export function noProgramNote(ctx) {
  return el("p", { className: "setup-without", id: ctx.id("without") },
    el("strong", null, NO_PROGRAM.title), " ", el("span", { className: "quiet" }, NO_PROGRAM.detail));
}

export function errorLine(ctx) {
  const { v, id } = ctx;
  return el("p", { className: v.error ? "error" : "error hidden", id: id("error"), role: "alert" }, v.error);
}
