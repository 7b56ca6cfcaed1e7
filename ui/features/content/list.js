// The list pane: cards or rows of Maps and Mods, rows of Installed, the
// placeholder under them and the keys of the list. One element per entry
// and drawing, reused across paints; each slot repaints only when its
// signature changed, and the list is replaced only when its elements or
// their order change.
import { el, fill, preserveFocus, setText } from "../../lib/dom.js";
import { bytes } from "../../lib/format.js";
import { state } from "../../lib/store.js";
import { LIST_LABELS, byline, dateText, noun, sentence } from "./format.js";
import {
  actionSignature, confirmRemove, entryAction, liveLine, liveSignature, placeholderTile, removeButton, shotSlot,
} from "./parts.js";
import {
  catalogueAbsent, playedNowOn, rowsOf, selectedInstalled, selectedItem, visibleItems,
} from "./selectors.js";
import { fileKey, layout } from "./state.js";

export const NO_CATALOGUE_TITLE = "No maps and mods catalogue";
export const NO_CATALOGUE_TEXT = "This Quillmar build has no maps and mods catalogue, so it cannot list or install "
  + "maps and mods. The Installed tab still lists what Quillmar installed.";

const HEADS = Object.freeze({ maps: "On servers now", mods: "Version", installed: "Installed" });

function placeholderFor(c, shown) {
  const it = noun(c.tab);
  if (c.tab === "installed") {
    const installed = c.installed;
    if (installed.error) return ["Quillmar could not read what it installed", sentence(installed.error)];
    if (installed.loading && installed.items.length === 0) return ["Reading your game folder\u2026"];
    if (installed.items.length === 0) {
      return ["Nothing installed yet", "Maps and mods you install from Maps & mods are listed here, so you can remove them later."];
    }
    if (shown === 0) return ["Nothing matches this search", "Search looks at names and file names."];
    return null;
  }
  if (catalogueAbsent()) return [NO_CATALOGUE_TITLE, NO_CATALOGUE_TEXT];
  if (c.error) return ["moh-db could not be reached", sentence(`Quillmar could not load the ${it} list: ${c.error}`), "retry"];
  const played = playedNowOn(c);
  if (c.loading) {
    if (played) return ["Looking up the maps servers are running\u2026"];
    return [shown > 0 ? `Loading more ${it}s\u2026` : `Loading ${it}s from moh-db\u2026`];
  }
  if (shown > 0) return null;
  if (played) {
    if (rowsOf().length === 0) return ["No servers listed", "Find servers first: Played now lists the custom maps they are running."];
    return ["No custom map is being played", c.items.length > 0
      ? "No map played now matches this search or mode."
      : "The servers in your list are running maps that come with the game, or ones moh-db does not list."];
  }
  if (c.loadedFor === null) return null;
  if (String(c.query).trim() !== "" || (c.tab === "maps" && c.mode !== null)) {
    return [`No ${it} matches this search`, c.tab === "maps"
      ? "moh-db searches map titles, or map names when the search has a slash, such as dm/stalingrad."
      : "moh-db searches mod titles."];
  }
  return [`No ${it}s listed`, "moh-db returned an empty list."];
}

export function contentList({ controller, openViewer }) {
  const label = el("h2", { className: "sr-only", id: "content-list-label" });
  const heads = el("div", { className: "content-heads", "aria-hidden": "true" });
  const list = el("div", { className: "content-list", role: "listbox", "aria-labelledby": "content-list-label" });
  const below = el("div", { className: "content-below" });
  const listPane = el("div", { className: "list-pane content-pane", id: "content-list" }, label, heads, list, below);

  // Elements by drawing and id (or file key), and their slots.
  let entries = new Map();
  let drawn = [];

  function select(key) {
    controller.select(key);
  }

  function buildEntry(drawing, item) {
    const installed = drawing === "installed";
    const key = installed ? fileKey(item.filename) : item.id;
    const node = el("div", {
      role: "option", className: drawing === "cards" ? "card" : `crow${installed ? " crow--installed" : ""}`,
      tabIndex: -1, dataset: { key: String(key) },
    });
    node.addEventListener("click", (event) => {
      if (event.target instanceof Element && event.target.closest("button, a")) return;
      select(key);
    });
    const slots = { shot: null, live: null, action: null, sig: {} };
    if (installed) {
      slots.action = el("span", { className: "crow__action" });
      node.append(
        el("span", { className: "crow__shot" }, placeholderTile(item.filename)),
        el("span", { className: "crow__name" },
          el("span", { className: "crow__title truncate", title: item.title }, item.title,
            item.kind === "mod" ? el("span", { className: "badge badge--mod" }, "Mod") : null),
          el("span", { className: "crow__byline truncate data" }, item.filename)),
        el("span", { className: "crow__size data" }, bytes(item.size)),
        el("span", { className: "crow__live data" }, dateText(item.installed_at) ?? "\u2014"),
        slots.action);
    } else if (drawing === "cards") {
      slots.shot = shotSlot("card__shot");
      slots.live = el("div", { className: "card__live" });
      slots.action = el("span", { className: "card__action" });
      node.append(slots.shot.element, el("div", { className: "card__body" },
        el("div", { className: "card__title truncate", title: item.title }, item.title),
        el("div", { className: "card__byline truncate" }, byline(item)),
        slots.live,
        el("div", { className: "card__foot" },
          el("span", { className: "card__size data" }, item.file ? bytes(item.file.size) : ""), slots.action)));
    } else {
      slots.shot = shotSlot("crow__shot");
      slots.live = el("span", { className: "crow__live" });
      slots.action = el("span", { className: "crow__action" });
      node.append(slots.shot.element,
        el("span", { className: "crow__name" },
          el("span", { className: "crow__title truncate", title: item.title }, item.title),
          el("span", { className: "crow__byline truncate" }, byline(item))),
        el("span", { className: "crow__size data" }, item.file ? bytes(item.file.size) : "\u2014"),
        slots.live, slots.action);
    }
    return { node, slots, item };
  }

  function paintEntry(drawing, entry, item) {
    const { slots } = entry;
    entry.item = item;
    if (drawing === "installed") {
      const key = fileKey(item.filename);
      const installed = state.content.installed;
      const sig = JSON.stringify([item.changed, installed.removing.has(key), installed.failures.get(key) ?? null]);
      if (slots.sig.action !== sig) {
        slots.sig.action = sig;
        fill(slots.action, item.changed
          ? el("span", { className: "state-note state-note--warn",
            title: "This file changed since Quillmar installed it, so Quillmar will not delete it." }, "Changed")
          : removeButton(item, item.title, controller, { onBefore: () => select(key) }));
      }
      return;
    }
    slots.shot.paint(item, controller);
    const rows = rowsOf();
    const live = liveSignature(item, rows);
    if (slots.sig.live !== live) {
      slots.sig.live = live;
      fill(slots.live, liveLine(item, rows, { card: drawing === "cards" }));
    }
    const action = actionSignature(item, drawing);
    if (slots.sig.action !== action) {
      slots.sig.action = action;
      preserveFocus(slots.action, () => fill(slots.action, entryAction(item, controller, { onSelect: () => select(item.id) })));
    }
  }

  function selectedKey() {
    const c = state.content;
    return c.tab === "installed" ? c.installed.selected : c.selected;
  }

  function render() {
    const c = state.content;
    const drawing = c.tab === "installed" ? "installed" : layout();
    const items = visibleItems();
    setText(label, LIST_LABELS[c.tab]);
    const listClass = `content-list content-list--${drawing === "cards" ? "cards" : "rows"}`;
    if (list.className !== listClass) list.className = listClass;
    const next = new Map();
    const nodes = items.map((item) => {
      const key = `${drawing}:${drawing === "installed" ? fileKey(item.filename) : item.id}`;
      let entry = entries.get(key);
      if (!entry || (drawing !== "installed" && entry.item.title !== item.title)) entry = buildEntry(drawing, item);
      next.set(key, entry);
      paintEntry(drawing, entry, item);
      return entry.node;
    });
    entries = next;
    if (nodes.length !== drawn.length || nodes.some((node, index) => node !== drawn[index])) {
      drawn = nodes;
      preserveFocus(list, () => fill(list, nodes));
    }
    // The heads, on rows only and over a list with entries.
    const headsShown = drawing !== "cards" && nodes.length > 0;
    heads.classList.toggle("hidden", !headsShown);
    const headsText = [c.tab, drawing].join();
    if (heads.dataset.for !== headsText) {
      heads.dataset.for = headsText;
      heads.className = `content-heads content-heads--${drawing === "cards" ? "cards" : "rows"}`;
      fill(heads, el("span"), el("span", null, "Name"), el("span", null, "Size"), el("span", null, HEADS[c.tab]), el("span"));
    }
    // Selection and the one tab stop.
    const selected = selectedKey();
    let stop = null;
    const selectedEntry = selected === null ? null : `${drawing}:${selected}`;
    for (const [key, entry] of entries) {
      const isSelected = key === selectedEntry;
      if (entry.node.getAttribute("aria-selected") !== String(isSelected)) entry.node.setAttribute("aria-selected", String(isSelected));
      if (isSelected) stop = entry.node;
    }
    stop = stop ?? nodes[0] ?? null;
    for (const node of nodes) {
      const index = node === stop ? 0 : -1;
      if (node.tabIndex !== index) node.tabIndex = index;
    }
    renderBelow(c, nodes.length);
  }

  let belowSignature = null;
  function renderBelow(c, shown) {
    const found = placeholderFor(c, shown);
    const more = !found && c.tab !== "installed" && c.hasMore && !playedNowOn(c);
    const signature = JSON.stringify([found, more, c.tab]);
    if (signature === belowSignature) return;
    belowSignature = signature;
    const it = noun(c.tab);
    preserveFocus(below, () => {
      if (found) {
        const [title, text, retry] = found;
        fill(below, el("div", { className: "placeholder", role: "status" }, el("h3", null, title),
          text ? el("p", { className: "selectable" }, text) : null,
          retry ? el("button", { type: "button", className: "btn btn--sm", dataset: { focusKey: "retry" },
            onclick: () => controller.refresh() }, "Try again") : null));
      } else if (more) {
        fill(below, el("div", { className: "content-more" }, el("button", {
          type: "button", className: "btn btn--sm", dataset: { focusKey: "more" }, onclick: () => controller.loadMore(),
        }, `Show more ${it}s`)));
      } else {
        fill(below);
      }
    });
  }

  // ---- keys ----

  function cardsPerRow(nodes) {
    if (nodes.length === 0) return 1;
    const top = nodes[0].getBoundingClientRect().top;
    const count = nodes.filter((node) => node.getBoundingClientRect().top === top).length;
    return Math.max(1, count);
  }

  function moveTo(node) {
    if (!node) return;
    select(node.dataset.key === undefined ? null : keyOf(node));
    node.focus();
    node.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }

  function keyOf(node) {
    return state.content.tab === "installed" ? node.dataset.key : Number(node.dataset.key);
  }

  list.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const c = state.content;
    const nodes = drawn;
    const current = nodes.findIndex((node) => node.getAttribute("aria-selected") === "true");
    const cards = list.classList.contains("content-list--cards");
    const step = { ArrowDown: cards ? cardsPerRow(nodes) : 1, ArrowUp: cards ? -cardsPerRow(nodes) : -1,
      ArrowRight: cards ? 1 : 0, ArrowLeft: cards ? -1 : 0 }[event.key];
    let handled = true;
    if (step !== undefined || event.key === "Home" || event.key === "End") {
      if (step === 0) return;
      let target;
      if (current < 0) target = 0;
      else if (event.key === "Home") target = 0;
      else if (event.key === "End") target = nodes.length - 1;
      else target = Math.min(nodes.length - 1, Math.max(0, current + step));
      moveTo(nodes[target]);
    } else if (event.key === "Enter" && c.tab !== "installed") {
      const item = selectedItem();
      if (item) controller.install(item);
    } else if (event.key === " " && c.tab !== "installed") {
      const item = selectedItem();
      if (item) openViewer(item);
    } else if (event.key === "Delete") {
      if (c.tab === "installed") {
        const entry = selectedInstalled();
        if (entry && !entry.changed) confirmRemove(entry, entry.title, controller);
      } else {
        const item = selectedItem();
        if (item && item.state === "installed") confirmRemove(item, item.title, controller);
      }
    } else {
      handled = false;
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  });

  function focusList() {
    const target = drawn.find((node) => node.tabIndex === 0) ?? drawn[0];
    if (target) target.focus();
  }

  return { listPane, render, focusList };
}
