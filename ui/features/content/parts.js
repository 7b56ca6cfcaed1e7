// Drawing shared by the list and the detail pane: screenshot tiles, the
// live line, the action of an entry with its install progress, and the
// remove confirmation. Every text from the catalogue or a server is built
// as text, never as markup.
import { confirmDialog } from "../../lib/dialog.js";
import { el } from "../../lib/dom.js";
import { icon } from "../../lib/icons.js";
import { state } from "../../lib/store.js";
import {
  failedTitle, liveText, progressShare, progressText, removeConfirmText, siteOf, stateNote,
} from "./format.js";
import { catalogueAbsent, filenameOf, liveSummary, runningOn } from "./selectors.js";
import { FAILED, LOADING, fileKey, imageKey } from "./state.js";

export const isDataUrl = (value) => typeof value === "string" && value.startsWith("data:");

// "ready" for a screenshot here, else its mark or "none".
export function imageState(value) {
  if (isDataUrl(value)) return "ready";
  return value === LOADING || value === FAILED ? value : "none";
}

// The catalogue site's host of a page address; none in a build without a
// catalogue, which links to no catalogue page.
export function siteHost(url) {
  if (catalogueAbsent()) return null;
  return siteOf(url)?.host ?? null;
}

// The plain tile that stands for an entry without (or before) a screenshot.
export function placeholderTile(label) {
  return el("span", { className: "shot-tile" }, el("span", { className: "shot-tile__name" }, String(label ?? "")));
}

export function tileLabel(item) {
  return item.map_name ?? item.title ?? "";
}

// A screenshot slot: once it shows a picture it keeps it for its element's
// life, so a screenshot dropped from memory is asked again only by a new
// drawing of the entry.
export function shotSlot(className) {
  const element = el("span", { className });
  let signature = null;
  let showing = false;
  function paint(item, controller, index = 0) {
    if (showing) return;
    const count = Number(item.image_count) || 0;
    let value = null;
    if (count > index) {
      controller.requestImage(item, index);
      value = state.content.images.get(imageKey(item.id, index));
    }
    const next = count > index ? imageState(value) : "none";
    if (next === signature) return;
    signature = next;
    if (next === "ready") {
      showing = true;
      element.replaceChildren(el("img", { src: value, alt: "", draggable: false, decoding: "async" }));
    } else {
      element.replaceChildren(placeholderTile(tileLabel(item)));
    }
  }
  return { element, paint };
}

export function liveLine(item, rows, { card = false } = {}) {
  if (item.kind === "mod") return item.version ? `Version ${item.version}` : "\u2014";
  const summary = liveSummary(runningOn(item, rows));
  if (summary.servers === 0) return card ? "Not on a server now" : "\u2014";
  return el("span", { className: "live" }, el("span", { className: "live__dot", "aria-hidden": "true" }, "\u25CF"),
    " ", liveText(summary));
}

export function liveSignature(item, rows) {
  if (item.kind === "mod") return `v:${item.version ?? ""}`;
  const summary = liveSummary(runningOn(item, rows));
  return `${summary.servers}:${summary.players}`;
}

// The install slot's signature moves in half-percent steps.
export function actionSignature(item, place) {
  const c = state.content;
  const install = c.installs.get(item.id);
  if (install) {
    return JSON.stringify(["install", place, install.confirming, Math.floor(progressShare(install) * 200)]);
  }
  const key = item.file ? fileKey(item.file.filename) : "";
  return JSON.stringify([item.state, place, c.failures.get(item.id) ?? null, c.installed.removing.has(key),
    c.installed.failures.get(key) ?? null, item.file?.size ?? null]);
}

export function progressBlock(item, install, controller, { pane = false } = {}) {
  const share = progressShare(install);
  const percent = Math.round(share * 100);
  const meter = el("div", {
    className: `meter install-meter${install.confirming ? " meter--indeterminate" : ""}`,
    role: "progressbar", "aria-label": `Downloading ${item.title}`, "aria-valuemin": "0", "aria-valuemax": "100",
    "aria-valuenow": install.confirming ? null : String(percent),
  }, el("div", { className: "meter__fill", style: install.confirming ? null : `width: ${percent}%` }));
  const cancel = install.confirming ? null : el("button", {
    type: "button", className: pane ? "btn btn--sm" : "btn btn--icon btn--cancel", tabIndex: pane ? 0 : -1,
    title: "Stop this download", "aria-label": `Stop downloading ${item.title}`,
    dataset: { focusKey: pane ? "cancel" : null },
    onclick: () => controller.cancel(item),
  }, pane ? "Cancel" : "\u2715");
  return el("div", { className: "progress" },
    el("div", { className: "progress__line" }, el("span", { className: "progress__text data" }, progressText(install)), cancel),
    meter);
}

// Whether removing the entry puts the game's own file back: an Installed
// row says so itself; a catalogue entry asks its row in Installed.
function restoresOriginal(entry, filename) {
  if (typeof entry?.restores_original === "boolean") return entry.restores_original;
  const key = fileKey(filename);
  return state.content.installed.items.some((row) => fileKey(row.filename) === key && row.restores_original === true);
}

export function confirmRemove(entry, title, controller) {
  const filename = filenameOf(entry);
  confirmDialog(`Remove ${title}?`, {
    body: [el("p", null, removeConfirmText(filename, restoresOriginal(entry, filename)))],
    action: "Remove",
    onConfirm: () => controller.remove(entry),
  });
}

export function removeButton(entry, title, controller, { pane = false, onBefore = () => {} } = {}) {
  const filename = filenameOf(entry);
  const key = fileKey(filename);
  const installed = state.content.installed;
  const removing = installed.removing.has(key);
  const failure = installed.failures.get(key);
  return el("button", {
    type: "button",
    className: pane ? "btn btn--sm" : "btn btn--icon remove-btn",
    tabIndex: pane ? 0 : -1,
    disabled: removing,
    title: failure ? failedTitle(failure) : `Delete ${filename} from your game folder`,
    "aria-label": pane ? null : `Remove ${title}`,
    dataset: { focusKey: pane ? "remove" : null },
    onclick: () => { onBefore(); confirmRemove(entry, title, controller); },
  }, pane ? (removing ? "Removing\u2026" : "Remove") : icon("trash"));
}

// The action of a Maps or Mods entry on a card or a row.
export function entryAction(item, controller, { onSelect = () => {} } = {}) {
  const c = state.content;
  const install = c.installs.get(item.id);
  if (install) return progressBlock(item, install, controller);
  if (item.kind === "mod" && item.state === "unavailable") {
    const host = siteHost(item.page_url) ?? "moh-db";
    return el("button", {
      type: "button", className: "btn btn--sm", tabIndex: -1,
      title: `This mod needs installing by hand. Opens its page on ${host} in your browser.`,
      onclick: () => { onSelect(); if (siteOf(item.page_url)) controller.openLink(item.page_url); },
    }, "moh-db \u2197");
  }
  if (item.state === "installed") {
    return el("span", { className: "action-installed" }, el("span", { className: "state-note state-note--ok" }, stateNote(item)),
      removeButton(item, item.title, controller, { onBefore: onSelect }));
  }
  if (item.state !== "available" || !item.file) return el("span", { className: "state-note" }, stateNote(item));
  const failure = c.failures.get(item.id);
  return el("button", {
    type: "button", className: `btn btn--sm${failure ? " btn--retry" : " btn--primary"}`, tabIndex: -1,
    title: failure ? failedTitle(failure) : `Install ${item.title} into your game folder`,
    onclick: () => { onSelect(); controller.install(item); },
  }, failure ? "Try again" : "Install");
}
