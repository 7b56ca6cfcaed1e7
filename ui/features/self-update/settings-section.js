// The About section of Settings, the last one: the running version, the
// update line (the offer, or "Check for updates" with the last check's
// outcome) and "Report a bug".
import { featureOff } from "../../lib/build-features.js";
import { el } from "../../lib/dom.js";
import { state } from "../../lib/store.js";
import { section } from "../settings/index.js";

export const ABOUT_TITLE = "About";
export const CHECK_LABEL = "Check for updates";
// A build without an update key checks nothing, so it offers no check; it
// says how a build from source is brought up to date.
export const NO_SELF_UPDATE = "This Quillmar build does not update itself: updates come with the way you installed it.";
export const FROM_SOURCE = "If you built it from source, get the new sources (git pull) and run make run again.";

const NOTES = {
  idle: null,
  checking: "Checking…",
  current: "This is the latest version.",
  failed: "Quillmar could not check for updates.",
};

// The last check from Settings, kept for the page's life (also between
// openings of Settings).
let updateCheck = "idle";

export function aboutSettingsSection({ version, onUpdate, onCheckUpdate, onReportBug } = {}) {
  async function checkNow(redraw) {
    if (updateCheck === "checking") return;
    updateCheck = "checking";
    if (typeof redraw === "function") redraw();
    try {
      const offer = typeof onCheckUpdate === "function" ? await onCheckUpdate() : null;
      updateCheck = offer ? "idle" : "current";
    } catch {
      updateCheck = "failed";
    }
    if (typeof redraw === "function") redraw();
  }

  function updateLine(redraw) {
    const offer = state.selfUpdate?.offer ?? null;
    if (offer) {
      const button = el("button", { type: "button", className: "btn btn--sm btn--primary" }, "Update");
      button.addEventListener("click", () => { if (typeof onUpdate === "function") onUpdate(); });
      return el("div", { className: "settings__row" }, el("p", null, `Version ${offer.version} is available.`), button);
    }
    if (featureOff("self_update")) return el("div", { className: "settings__row" }, el("p", { className: "quiet" },
      `${NO_SELF_UPDATE} ${FROM_SOURCE}`));
    const note = NOTES[updateCheck];
    const button = el("button", {
      type: "button",
      className: "btn btn--sm",
      dataset: { focusKey: "settings-update-check" },
      "aria-disabled": updateCheck === "checking" ? "true" : null,
    }, CHECK_LABEL);
    button.addEventListener("click", () => { void checkNow(redraw); });
    return el("div", { className: "settings__row" }, note ? el("p", { className: "quiet" }, note) : null, button);
  }

  return function drawAbout({ redraw } = {}) {
    const known = version !== null && version !== undefined && version !== "";
    const report = el("button", { type: "button", className: "btn btn--sm btn--utility" }, "Report a bug");
    report.addEventListener("click", () => { if (typeof onReportBug === "function") onReportBug(); });
    return section(ABOUT_TITLE,
      el("p", { className: "data" }, known ? `Quillmar ${version}` : "Quillmar"),
      updateLine(redraw),
      report);
  };
}
