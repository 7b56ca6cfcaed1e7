// The two places the setup state is drawn: the first-run card (while no
// session exists) and the change dialog's body and footer. `act` holds the
// view's operations the drawn controls call.
import { el, fill, preserveFocus } from "../../lib/dom.js";
import { meter } from "../../lib/meter.js";
import { state } from "../../lib/store.js";
import {
  errorLine, folderBox, goOnButton, installProgress, manualBlock, missingBox, noProgramNote, programList, refusalNote,
} from "./parts.js";
import { changed, lacksPackages, noProgramNow, opensOnHint, outcomeNote, primaryAction } from "./rules.js";
import { locked, words } from "./view-state.js";

function doneNote(v) {
  return v.result?.engine === "reborn" ? "Reborn is installed and active." : outcomeNote(v.result);
}

function context(s, act, prefix) {
  return { v: s.v, words: words(s), locked: locked(s), id: (name) => `${prefix}${name}`, act };
}

function primaryButton(ctx) {
  const { label, action } = primaryAction(ctx.v);
  return el("button", {
    type: "button", id: ctx.id("primary"), className: "btn btn--primary",
    disabled: ctx.locked || action === null, dataset: { focusKey: ctx.id("primary") }, onclick: ctx.act.primary,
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

function cardTitle(v) {
  if (v.candidate !== null) return "Two things before the server list";
  return v.busy ? "Looking for your game" : "Where is your game?";
}

// The card scrolls under its footer, which is its last part: the primary
// action (or the install's progress), the way on without a program, the
// error line and the card's own buttons. Nothing of the card follows it.
function cardFooter(s, ctx) {
  const { v } = ctx;
  const hint = v.candidate !== null && !v.installing ? opensOnHint(v) : null;
  const offer = Boolean(state.selfUpdate?.offer);
  const without = !v.installing && noProgramNow(v);
  return el("div", { className: "setup-card__footer", id: "setup-footer" },
    v.candidate !== null
      ? el("div", { className: "setup-card__action" },
        v.installing ? installProgress(ctx)
          : el("div", { className: "setup-card__buttons" }, primaryButton(ctx), without ? goOnButton(ctx) : null),
        without ? noProgramNote(ctx) : null,
        hint ? el("p", { className: "quiet", id: "setup-opens-on" }, hint) : null)
      : null,
    errorLine(ctx),
    el("div", { className: "setup-card__foot" },
      el("button", {
        type: "button", id: "setup-update", className: offer ? "btn btn--sm btn--utility" : "btn btn--sm btn--utility hidden",
        disabled: ctx.locked, onclick: () => { if (typeof s.onUpdate === "function") s.onUpdate(); },
      }, "Update Quillmar"),
      el("button", {
        type: "button", id: "setup-report", className: "btn btn--sm btn--utility", disabled: ctx.locked,
        onclick: () => { if (typeof s.onReportBug === "function") s.onReportBug(); },
      }, "Report a bug")));
}

function drawCard(s, act) {
  const { v } = s;
  const ctx = context(s, act, "setup-");
  let folder;
  if (v.candidate !== null) folder = folderBox(ctx);
  else if (v.busy) folder = meter("Looking for the game");
  else folder = manualBlock(ctx);
  const programs = v.candidate === null
    ? el("p", { className: "quiet" }, "Choose OpenMoHAA, Reborn or the original game once the folder is found.")
    : programList(ctx);
  // A folder without the game's packages is not ticked: it is still the step to do.
  const folderDone = v.candidate !== null && !lacksPackages(v);
  return el("section", { className: "setup-card", "aria-labelledby": "setup-title" },
    el("div", { className: "setup-card__brand" },
      el("span", { className: "wordmark" }, "Quillmar"), el("span", { className: "label" }, "First run")),
    el("h1", { className: "setup-card__title display", id: "setup-title" }, cardTitle(v)),
    v.message && v.storage?.status !== "protected"
      ? el("p", { className: "setup-card__lede", id: "setup-lede" }, v.message) : null,
    el("ol", { className: "setup-steps" },
      step(1, "Game folder", folderDone ? "done" : "now",
        v.candidate !== null && v.found ? "Found automatically" : null, folder, refusalNote(ctx)),
      step(2, "Game program", v.candidate !== null ? "now" : "waiting",
        v.candidate !== null ? "Change it any time in Settings" : null, programs)),
    cardFooter(s, ctx));
}

function drawDialog(s, act) {
  const { v } = s;
  const ctx = context(s, act, "change-");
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
  fill(s.body,
    section("Game folder", folder, v.message ? el("p", { className: "quiet", id: "change-lede" }, v.message) : null,
      refusalNote(ctx)),
    section("Game program", programs),
    action !== null && changed(v)
      ? el("p", { className: "quiet", id: "change-again" }, "Quillmar searches the server list again after the switch.")
      : null,
    v.installing ? installProgress(ctx) : null,
    errorLine(ctx));
  // After an update of the engine in use there is nothing to undo: the
  // footer says it is done and offers only Close.
  const done = action === "close";
  fill(s.foot,
    done ? el("p", { className: "setup-ok setup-done", id: "change-done", role: "status" }, doneNote(v)) : null,
    done ? null : el("button", {
      type: "button", id: "change-cancel", className: "btn", disabled: ctx.locked, onclick: act.cancel,
    }, "Cancel"),
    primaryButton(ctx));
}

// Draws the view in the place its mode shows.
export function drawView(s, act) {
  if (s.v.mode === "change") {
    if (s.root) fill(s.root);
    if (s.body && s.foot) preserveFocus(s.dialog, () => drawDialog(s, act));
    return;
  }
  if (s.root) preserveFocus(s.root, () => fill(s.root, drawCard(s, act)));
}
