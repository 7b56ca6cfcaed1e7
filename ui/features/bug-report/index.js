// Reporting a bug: a prefilled new issue opened in the player's browser, or
// the link to copy when no browser can be opened from here.
import { el } from "../../lib/dom.js";
import { openDialog } from "../../lib/dialog.js";
import { openExternalUrl } from "../../lib/shell.js";
import { state } from "../../lib/store.js";
import { appLogFiles } from "./api.js";
import { issueUrl } from "./format.js";
import { reportPageError } from "../../lib/page-errors.js";

export { issueTemplate, issueUrl } from "./format.js";

async function copyText(text) {
  try {
    const clipboard = globalThis.navigator ? navigator.clipboard : null;
    if (clipboard && typeof clipboard.writeText === "function") await clipboard.writeText(text);
  } catch (error) {
    // The link stays on screen to copy by hand.
    reportPageError(error, "copy of the bug report link");
  }
}

function showLink(url) {
  openDialog("Report a bug",
    el("p", null, "Quillmar could not open your browser from this window."),
    el("p", null, "Use this link to open a new issue:"),
    el("p", { className: "quiet data" }, url),
    el("button", {
      type: "button",
      className: "btn btn--sm btn--primary",
      onclick: () => copyText(url),
    }, "Copy link"));
}

export async function openBugReport() {
  let logFiles;
  try {
    logFiles = await appLogFiles();
  } catch {
    logFiles = null;
  }
  const url = issueUrl(state, logFiles);
  if (!url) {
    openDialog("Report a bug", el("p", null, "This build of Quillmar names no project page to report bugs on."));
    return;
  }
  try {
    await openExternalUrl(url);
  } catch (error) {
    reportPageError(error, "the bug report could not be opened in the browser");
    showLink(url);
  }
}
