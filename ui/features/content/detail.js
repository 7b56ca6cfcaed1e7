// The detail pane of the Maps & mods section: the selected entry with its
// screenshot preview, facts, action, where it runs now and its texts; or
// the selected Installed row. Repainted only when what it shows changed.
import { el, fill, preserveFocus } from "../../lib/dom.js";
import { bytes, roundTrip } from "../../lib/format.js";
import { icon } from "../../lib/icons.js";
import { state } from "../../lib/store.js";
import {
  dateText, failedTitle, fileSize, grouped, headLine, opensText, removeNote, stateExplanation, stateNote,
} from "./format.js";
import {
  actionSignature, imageState, isDataUrl, placeholderTile, progressBlock, removeButton, siteHost, tileLabel,
} from "./parts.js";
import { catalogueAbsent, joinRunning, rowsOf, runningOn, selectedInstalled, selectedItem } from "./selectors.js";
import { fileKey, imageKey } from "./state.js";
import { reportPageError } from "../../lib/page-errors.js";

const RUNNING_SHOWN = 6;

const identities = new WeakMap();
let nextIdentity = 1;
function identity(value) {
  if (value === null || typeof value !== "object") return 0;
  if (!identities.has(value)) identities.set(value, nextIdentity++);
  return identities.get(value);
}

function paragraphs(text) {
  return String(text).split("\n").filter((line) => line.trim() !== "").map((line) => el("p", null, line));
}

function fact(name, value) {
  return [el("dt", null, name), el("dd", null, value)];
}

export function contentDetail({ controller, openViewer, onShowServer, onJoinServer }) {
  const detail = el("aside", { className: "detail-pane content-detail", id: "content-detail", "aria-label": "Selected map or mod" });
  let signature = null;

  function link(url, text, title) {
    return el("a", {
      href: "#", className: "link", title,
      onclick: (event) => { event.preventDefault(); controller.openLink(url); },
    }, text);
  }

  function preview(item) {
    const count = Number(item.image_count) || 0;
    const index = controller.shownIndex(item);
    // No screenshot: one quiet line, not an empty picture's worth of the pane.
    if (count === 0) return el("p", { className: "preview preview--none quiet", id: "content-no-shots" }, "No screenshots");
    controller.requestImage(item, index);
    const value = state.content.images.get(imageKey(item.id, index));
    const shot = el("div", { className: "preview__shot", onclick: (event) => {
      if (event.target instanceof Element && event.target.closest("button")) return;
      openViewer(item);
    } }, isDataUrl(value)
      ? el("img", { src: value, alt: `${item.title}, screenshot ${index + 1} of ${count}`, draggable: false })
      : placeholderTile(tileLabel(item)),
    el("button", { type: "button", className: "btn btn--icon preview__expand", "aria-label": "View screenshots full size",
      title: "View full size (Space)", dataset: { focusKey: "expand" }, onclick: () => openViewer(item) }, icon("expand", { outline: true })));
    const strip = count < 2 ? null : el("div", { className: "preview__strip" },
      el("button", { type: "button", className: "btn btn--icon", "aria-label": "Previous screenshot", dataset: { focusKey: "prev" },
        onclick: () => controller.showImage(item, -1) }, "\u2039"),
      el("span", { className: "data" }, `${index + 1} of ${count} screenshots`),
      el("button", { type: "button", className: "btn btn--icon", "aria-label": "Next screenshot", dataset: { focusKey: "next" },
        onclick: () => controller.showImage(item, 1) }, "\u203A"));
    return el("div", { className: "preview" }, shot, strip);
  }

  function action(item) {
    const c = state.content;
    const install = c.installs.get(item.id);
    if (install) return progressBlock(item, install, controller, { pane: true });
    if (item.state === "available" && item.file) {
      const failure = c.failures.get(item.id);
      return el("button", {
        type: "button", className: `btn btn--block${failure ? " btn--retry" : " btn--primary"}`, dataset: { focusKey: "install" },
        title: failure ? failedTitle(failure) : `Install ${item.title} into your game folder`,
        onclick: () => controller.install(item),
      }, `${failure ? "Try again" : "Install"} \u00B7 ${fileSize(item)}`);
    }
    if (item.kind === "mod" && item.state === "unavailable") {
      const host = siteHost(item.page_url);
      return el("button", { type: "button", className: "btn btn--block", dataset: { focusKey: "download" },
        title: host ? opensText(host) : null,
        onclick: () => { if (host) controller.openLink(item.page_url); } }, "Download from moh-db \u2197");
    }
    if (item.state === "installed") {
      return el("div", { className: "pane-installed" }, el("span", { className: "state-note state-note--ok" }, stateNote(item)),
        removeButton(item, item.title, controller, { pane: true }));
    }
    return el("span", { className: "state-note" }, stateNote(item));
  }

  function running(item) {
    const all = rowsOf();
    const rows = runningOn(item, all);
    const busy = joinRunning() || state.content.installs.has(item.id);
    const here = item.state === "installed" || item.state === "present";
    const lines = rows.slice(0, RUNNING_SHOWN).map((row) => {
      const server = row.server ?? {};
      const players = server.occupancy?.clients_reported ?? 0;
      const ping = roundTrip(server).text;
      const figures = typeof server.client_capacity === "number"
        ? `${players}/${server.client_capacity} \u00B7 ${ping}` : `${players} \u00B7 ${ping}`;
      let button;
      if (here || item.state === "available") {
        button = el("button", {
          type: "button", className: "btn btn--sm", disabled: busy,
          title: here ? "Join this server" : `Install ${item.title}, then join this server`,
          onclick: () => {
            // The join reports its own failures in the Servers section.
            Promise.resolve(controller.installAndJoin(item, row, onJoinServer)).catch(reportPageError);
          },
        }, here ? "Join" : "Install and join");
      } else {
        button = el("button", { type: "button", className: "btn btn--sm", title: "Show this server in the server list",
          onclick: () => onShowServer(row.address) }, "Show");
      }
      return el("li", { className: "running__row" },
        el("span", { className: "running__name truncate", title: server.hostname ?? "" }, server.hostname ?? row.address),
        el("span", { className: "running__figures data" }, figures), button);
    });
    const more = rows.length - RUNNING_SHOWN;
    let none = null;
    if (rows.length === 0) {
      none = el("p", { className: "quiet" }, all.length === 0
        ? "Find servers to see which ones are running it." : "No server in your list is running it now.");
    }
    return el("section", { className: "pane-section" }, el("h3", { className: "label" }, "Running now"),
      lines.length > 0 ? el("ul", { className: "running" }, lines) : null,
      more > 0 ? el("p", { className: "quiet" }, `and ${more} more ${more === 1 ? "server" : "servers"}`) : null, none);
  }

  function itemPane(item) {
    const c = state.content;
    const install = c.installs.get(item.id);
    const failure = c.failures.get(item.id);
    const removal = item.file ? c.installed.failures.get(fileKey(item.file.filename)) : null;
    const host = siteHost(item.page_url);
    const facts = [fact("Size", item.file ? bytes(item.file.size) : "\u2014")];
    if (item.kind === "mod") {
      if (item.mod_type) facts.push(fact("Type", item.mod_type));
      if (item.version) facts.push(fact("Version", item.version));
    }
    if (item.modes) facts.push(fact("Mode", item.modes));
    if (item.theme) facts.push(fact("Theme", item.theme));
    if (item.size_class) facts.push(fact("Map size", item.size_class));
    facts.push(fact("Downloads", grouped(item.downloads ?? 0)));
    const added = dateText(item.added);
    if (added) facts.push(fact("Added", added));
    return [
      preview(item),
      el("div", { className: "detail-head" },
        el("h2", { className: "display detail-title selectable" }, item.title),
        headLine(item) ? el("p", { className: "muted" }, headLine(item)) : null,
        host ? link(item.page_url, item.kind === "mod"
          ? "Screenshots, versions and comments on moh-db \u2197"
          : "More screenshots, versions and comments on moh-db \u2197", opensText(host)) : null),
      el("dl", { className: "kv" }, facts),
      el("div", { className: "pane-action" }, action(item)),
      el("div", { className: "pane-notes" },
        failure && !install ? el("p", { className: "error" }, failedTitle(failure)) : null,
        removal ? el("p", { className: "error" }, removal) : null,
        el("p", { className: "verdict-note" }, stateExplanation(item)),
        item.kind === "mod" && item.state === "unavailable" && item.archive_name
          ? el("p", { className: "quiet data" }, `Download: ${item.archive_name}`) : null),
      item.kind === "mod" && item.requires ? el("section", { className: "pane-section" }, el("h3", { className: "label" }, "Needs"),
        paragraphs(item.requires)) : null,
      item.kind === "mod" && item.install_notes ? el("section", { className: "pane-section" },
        el("h3", { className: "label" }, "Install notes"), paragraphs(item.install_notes)) : null,
      item.kind === "map" ? running(item) : null,
      item.description ? el("section", { className: "pane-section selectable" },
        item.kind === "mod" ? el("h3", { className: "label" }, "About") : null, paragraphs(item.description)) : null,
    ];
  }

  function installedPane(entry) {
    const key = fileKey(entry.filename);
    const failure = state.content.installed.failures.get(key);
    const host = siteHost(entry.page_url);
    return [
      el("div", { className: "detail-head" },
        el("h2", { className: "display detail-title selectable" }, entry.title),
        el("p", { className: "muted data" }, entry.filename),
        host ? link(entry.page_url, "Its page on moh-db \u2197", opensText(host)) : null),
      el("dl", { className: "kv" }, fact("Size", bytes(entry.size)), fact("Installed", dateText(entry.installed_at) ?? "\u2014"),
        fact("Kind", entry.kind === "mod" ? "Mod" : "Map")),
      entry.changed
        ? el("div", { className: "pane-action" }, el("p", { className: "state-note state-note--warn" }, "Changed since Quillmar installed it"),
          el("p", { className: "verdict-note" }, "This file is not the one Quillmar wrote any more, so Quillmar will not delete it. Delete it yourself if you no longer want it."))
        : el("div", { className: "pane-action" }, removeButton(entry, entry.title, controller, { pane: true }),
          el("p", { className: "verdict-note" }, removeNote(entry.restores_original === true))),
      failure ? el("p", { className: "error" }, failure) : null,
    ];
  }

  function currentSignature() {
    const c = state.content;
    if (c.tab === "installed") {
      const entry = selectedInstalled();
      const key = entry ? fileKey(entry.filename) : null;
      return JSON.stringify(["installed", identity(entry), c.installed.items.length === 0,
        key !== null && c.installed.removing.has(key), key !== null ? c.installed.failures.get(key) ?? null : null]);
    }
    const item = selectedItem();
    if (!item) return JSON.stringify([c.tab, null, catalogueAbsent()]);
    const index = controller.shownIndex(item);
    const rows = runningOn(item, rowsOf());
    return JSON.stringify([c.tab, identity(item), actionSignature(item, "pane"), index,
      imageState(c.images.get(imageKey(item.id, index))), joinRunning(), rowsOf().length === 0,
      rows.map((row) => [identity(row)])]);
  }

  // Without a catalogue there is nothing to select in Maps and Mods.
  function emptyPaneText(tab) {
    if (catalogueAbsent()) return "Without a catalogue there are no maps or mods to select here.";
    return tab === "mods" ? "Select a mod to see its details." : "Select a map to see its details.";
  }

  function render() {
    if (state.detailCollapsed) return;
    const c = state.content;
    const item = c.tab === "installed" ? null : selectedItem();
    // The preview asks for its screenshot on every paint, so it counts as shown.
    if (item && Number(item.image_count) > 0) controller.requestImage(item, controller.shownIndex(item));
    const next = currentSignature();
    if (next === signature) return;
    signature = next;
    preserveFocus(detail, () => {
      if (c.tab === "installed") {
        const entry = selectedInstalled();
        fill(detail, entry ? installedPane(entry) : el("p", { className: "quiet pane-empty" },
          c.installed.items.length === 0 ? "Nothing installed yet." : "Select an install to see its details."));
      } else {
        fill(detail, item ? itemPane(item) : el("p", { className: "quiet pane-empty" }, emptyPaneText(c.tab)));
      }
    });
  }

  return { detail, render };
}
