// The update dialog: the offer, the download's progress, a failure, and the
// buttons to stop, close or install. Built once; `render` repaints it from
// `state.selfUpdate`.
import { el } from "../../lib/dom.js";
import { offerText, progressShare, progressText } from "./format.js";

export const DIALOG_TITLE = "Update Quillmar";
export const DIALOG_NOTE = "Quillmar checks the update before installing it. The app will close and reopen.";
export const STOP_LABEL = "Stop download";
export const STOPPING_LABEL = "Stopping…";

export function selfUpdateDialog({ onLater, onInstall, onStop } = {}) {
  const copy = el("p", { id: "quillmar-update-copy" });
  const fillBar = el("div", { id: "quillmar-update-meter-fill", className: "meter__fill" });
  const meter = el("div", { id: "quillmar-update-meter", className: "meter meter--indeterminate" }, fillBar);
  const status = el("p", { id: "quillmar-update-status", className: "quiet data" });
  const progressBox = el("div", {
    id: "quillmar-update-progress",
    className: "stack--tight hidden",
    role: "status",
    "aria-live": "polite",
  }, meter, status);
  const error = el("p", { id: "quillmar-update-error", className: "error hidden", role: "alert" });
  const stop = el("button", { type: "button", id: "quillmar-update-stop", className: "btn btn--ghost hidden" }, STOP_LABEL);
  const later = el("button", { type: "button", id: "quillmar-update-later", className: "btn" }, "Later");
  const install = el("button", { type: "button", id: "quillmar-update-install", className: "btn btn--primary" },
    "Update and restart");
  const dialog = el("dialog", {
    id: "quillmar-update-dialog",
    "aria-labelledby": "quillmar-update-title",
    "aria-describedby": "quillmar-update-copy",
  },
  el("div", { className: "dialog__head" },
    el("h2", { id: "quillmar-update-title", className: "display heading-sm" }, DIALOG_TITLE)),
  el("div", { className: "dialog__body" },
    copy,
    el("p", { className: "quiet" }, DIALOG_NOTE),
    progressBox,
    error),
  el("div", { className: "dialog__foot" }, stop, later, install));

  stop.addEventListener("click", () => { if (typeof onStop === "function") onStop(); });
  later.addEventListener("click", () => { if (typeof onLater === "function") onLater(); });
  install.addEventListener("click", () => { if (typeof onInstall === "function") onInstall(); });

  function render(part) {
    const offer = part?.offer;
    if (!offer) return;
    const running = Boolean(part.running);
    const progress = part.progress ?? null;
    copy.textContent = offerText(offer);
    install.disabled = running;
    later.disabled = running;

    const downloading = running && progress?.phase === "downloading";
    stop.classList.toggle("hidden", !downloading);
    stop.disabled = Boolean(part.stopping);
    stop.textContent = part.stopping ? STOPPING_LABEL : STOP_LABEL;

    progressBox.classList.toggle("hidden", progress === null);
    const share = progressShare(progress);
    meter.classList.toggle("meter--indeterminate", share === null);
    fillBar.style.width = share === null ? "" : `${share}%`;
    status.textContent = progressText(progress);

    const failure = part.error ?? null;
    error.textContent = failure ?? "";
    error.classList.toggle("hidden", failure === null || failure === "");
  }

  return { dialog, render };
}
