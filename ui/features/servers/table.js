// The server table: its headers and sort buttons, the rows of the scope
// (rebuilt only when what they show changed, and at most four times a
// second while a sweep streams), the placeholder and the stale banner, the
// selection and the keyboard grid. The row menu is the caller's.
import { favoriteAddresses, historyByAddress } from "../../lib/bookmarks.js";
import { el, fill, preserveFocus } from "../../lib/dom.js";
import { preferences } from "../../lib/preferences.js";
import { saved, state, update } from "../../lib/store.js";
import { showEmpty, sortBy, toggleAbsent } from "./choices.js";
import { browseFailureWording, text } from "./format.js";
import { watchReadings } from "./neighbours.js";
import { hoverCard } from "./hover-card.js";
import { rowBuilders } from "./rows.js";
import { filtersActive, scopeItems } from "./selectors.js";
import { DEFAULT_SORT } from "./state.js";

export const ROW_REPAINT_MS = 250;

export const COLUMNS = Object.freeze([
  { key: "star", label: "Favorite", hidden: true },
  { key: "name", label: "Server", sort: "name" },
  { key: "clients", label: "Players", sort: "clients" },
  { key: "map", label: "Map", sort: "map" },
  { key: "mode", label: "Mode", sort: "mode" },
  { key: "ping", label: "Ping", sort: "ping" },
  { key: "runs", label: "Runs" },
]);

const CAPTIONS = Object.freeze({
  all: "Servers answering now",
  favorites: "Starred servers, and whether they are online",
  watching: "Watched servers, and what Quillmar last saw on each",
  history: "Servers you played on, most recent first",
});

function sweeping(s = state) {
  return Boolean(s.browse?.running && !s.browse.background);
}

function placeholderText() {
  const scope = state.scope;
  const entries = scope === "all" ? [] : saved(scope);
  if (scope === "favorites" && entries.length === 0) return ["No favorites yet", "Star a server to keep it here."];
  if (scope === "watching" && entries.length === 0) {
    return ["Not watching any servers", "Turn on a server's bell and Quillmar tells you when players join it."];
  }
  if (scope === "history" && entries.length === 0) return ["Nothing played yet", "Servers you join from Quillmar appear here."];
  if (scope !== "all") return ["Nothing matches", "No saved server matches the current search and filters."];
  if (sweeping()) return ["Getting the server list", "Rows appear as each server answers."];
  if (state.browse?.error) {
    const wording = browseFailureWording(state.browse.error);
    return [wording.title, wording.remedy ?? wording.detail, "Nothing was reached, so nothing is listed."];
  }
  if ((state.servers ?? []).length > 0) {
    return ["Nothing matches", filtersActive(state.filters)
      ? "No server matches the current search and filters." : "The list is empty for this view."];
  }
  return ["No servers yet", "Press Find servers to ask the master server who is online."];
}

// `onRowMenu(tr, event)` opens the row menu (event null from the keyboard);
// `onLatePaint()` follows a repaint that was held back while rows streamed.
export function serversTable({
  onSelect = () => {}, onActivate = () => {}, onToggleWatch = () => {}, onGame = () => {}, onCheck = () => {},
  onRowMenu = () => {}, onLatePaint = () => {}, watch,
} = {}) {
  const buildRow = rowBuilders({ onActivate, onToggleWatch, onGame, onCheck, watch });
  const caption = el("caption", { className: "sr-only" });
  const headerCells = COLUMNS.map((column) => {
    const cell = el("th", { scope: "col", className: `col-${column.key}` });
    if (column.hidden) cell.append(el("span", { className: "sr-only" }, column.label));
    return cell;
  });
  const tbody = el("tbody");
  const table = el("table", { className: "servers", role: "grid", "aria-label": "Servers" },
    caption, el("thead", null, el("tr", null, headerCells)), tbody);
  const staleBanner = el("p", { className: "note note--brass stale-banner hidden", role: "note" });
  const placeholder = el("div", { className: "placeholder hidden", id: "servers-placeholder" });
  const listPane = el("div", { className: "list-pane servers-pane", id: "servers-list" }, staleBanner, table, placeholder);
  const card = hoverCard(tbody);

  // Object identities, numbered, so a signature notices a replaced row.
  const identities = new WeakMap();
  let nextIdentity = 1;
  function identity(value) {
    if (value === null || typeof value !== "object") return 0;
    if (!identities.has(value)) identities.set(value, nextIdentity++);
    return identities.get(value);
  }

  // ---- headers ----
  function renderHeaders() {
    const sort = state.sort ?? DEFAULT_SORT;
    for (const [index, column] of COLUMNS.entries()) {
      const cell = headerCells[index];
      let key = column.sort;
      let label = column.label;
      if (column.key === "runs" && state.scope === "history") {
        key = "launched";
        label = "Played";
      }
      if (!key) {
        if (!column.hidden && cell.textContent !== label) fill(cell, label);
        cell.removeAttribute("aria-sort");
        continue;
      }
      const sorted = sort.column === key;
      cell.setAttribute("aria-sort", sorted ? (sort.direction === "asc" ? "ascending" : "descending") : "none");
      const arrow = sorted ? (sort.direction === "asc" ? " \u25B4" : " \u25BE") : "";
      const existing = cell.querySelector("button");
      if (existing && existing.dataset.sort === key && existing.textContent === label + arrow) continue;
      fill(cell, el("button", { type: "button", className: "sort", dataset: { sort: key }, tabIndex: -1,
        onclick: () => sortBy(key) }, label + arrow));
    }
  }

  function drawnColumns() {
    let count = 0;
    for (const cell of headerCells) {
      const style = typeof getComputedStyle === "function" ? getComputedStyle(cell) : null;
      if (!style || style.display !== "none") count += 1;
    }
    return Math.max(3, count);
  }

  // ---- rows ----
  let lastSignature = null;
  let lastRowsPaint = -Infinity;
  let pendingRows = null;
  let columns = COLUMNS.length;
  let items = [];
  let scopeFacts = null;

  function signature(history) {
    const prefs = preferences();
    return JSON.stringify([
      state.scope, state.sort, state.staleAt, prefs.pingGood, prefs.pingFair, columns, state.showAbsent,
      state.detailCollapsed, Boolean(state.joining), Boolean(state.browse?.running), text(state.filters?.query),
      [...favoriteAddresses()], [...watch.watchedAddresses()], identity(state.install),
      state.scope === "history" ? [...history.values()].map((entry) => entry.lastLaunchedAt) : 0,
      state.scope === "watching" ? identity(watchReadings()) : 0,
      identity(state.previousCounts),
      items.map((item) => [item.kind, item.address, identity(item.row), item.count ?? 0,
        state.checks?.get(item.address)?.status ?? ""]),
    ]);
  }

  function paintRows() {
    pendingRows = null;
    lastRowsPaint = Date.now();
    const history = historyByAddress();
    columns = drawnColumns();
    scopeFacts = scopeItems(state, { entries: state.scope === "all" ? [] : saved(state.scope), history });
    items = scopeFacts.items;
    const next = signature(history);
    if (next !== lastSignature) {
      lastSignature = next;
      caption.textContent = CAPTIONS[state.scope] ?? CAPTIONS.all;
      renderHeaders();
      preserveFocus(tbody, () => {
        fill(tbody, items.map((item) => buildRow(item, history, columns)));
      });
      card.refresh();
      const stale = state.staleAt;
      staleBanner.classList.toggle("hidden", !stale);
      staleBanner.textContent = stale
        ? `This list is from ${stale}. The check just now did not finish, so these figures have not been re-asked.` : "";
      const empty = items.length === 0;
      table.classList.toggle("hidden", empty);
      placeholder.classList.toggle("hidden", !empty);
      if (empty) {
        const [title, ...lines] = placeholderText();
        fill(placeholder, el("h3", null, title), lines.filter(Boolean).map((line) => el("p", null, line)));
      }
    }
    markSelection();
  }

  function rowElements() {
    return [...tbody.rows];
  }

  function markSelection() {
    const rows = rowElements();
    let stop = null;
    for (const tr of rows) {
      const selected = tr.dataset.kind === "live" && tr.dataset.address === state.selected;
      if (tr.dataset.kind === "live") tr.setAttribute("aria-selected", String(selected));
      if (selected) stop = tr;
    }
    const holder = stop ?? rows.find((tr) => tr === document.activeElement) ?? rows[0] ?? null;
    for (const tr of rows) if (tr.tabIndex !== (tr === holder ? 0 : -1)) tr.tabIndex = tr === holder ? 0 : -1;
  }

  function render() {
    if (!state.browse?.running || state.browse.background) {
      if (pendingRows !== null) clearTimeout(pendingRows);
      paintRows();
      return;
    }
    const since = Date.now() - lastRowsPaint;
    if (since >= ROW_REPAINT_MS) {
      if (pendingRows !== null) clearTimeout(pendingRows);
      paintRows();
    } else if (pendingRows === null) {
      pendingRows = setTimeout(() => { pendingRows = null; paintRows(); onLatePaint(); }, ROW_REPAINT_MS - since);
    }
  }

  // ---- what the row menu and the root read ----
  function rowOf(node) {
    const tr = node instanceof Element ? node.closest("tr") : null;
    return tr && tr.parentElement === tbody ? tr : null;
  }

  function liveRowData(tr) {
    if (!tr || tr.dataset.kind !== "live") return null;
    return (state.servers ?? []).find((row) => row.address === tr.dataset.address) ?? null;
  }

  function entryData(tr) {
    const item = items.find((known) => known.address === tr?.dataset.address && known.kind === tr?.dataset.kind);
    return item?.entry ?? null;
  }

  function select(tr) {
    if (!tr || tr.dataset.kind !== "live") return;
    const address = tr.dataset.address;
    if (state.selected !== address) update((s) => { s.selected = address; });
    onSelect(address);
  }

  // ---- the keyboard grid ----
  function focusRow(tr) {
    if (!tr) return;
    for (const other of rowElements()) other.tabIndex = other === tr ? 0 : -1;
    tr.focus();
    select(tr);
  }

  function controlsOf(tr) {
    return [...tr.querySelectorAll("button, input")];
  }

  tbody.addEventListener("click", (event) => {
    const tr = rowOf(event.target);
    if (!tr) return;
    if (event.target instanceof Element && event.target.closest("button") && tr.contains(event.target.closest("button"))) return;
    focusRow(tr);
  });
  tbody.addEventListener("dblclick", (event) => {
    const tr = rowOf(event.target);
    if (tr && tr.dataset.kind === "live" && !(event.target instanceof Element && event.target.closest("button"))) {
      onActivate(tr.dataset.address);
    }
  });
  tbody.addEventListener("contextmenu", (event) => {
    const tr = rowOf(event.target);
    if (!tr) return;
    event.preventDefault();
    onRowMenu(tr, event);
  });
  tbody.addEventListener("keydown", (event) => {
    const tr = rowOf(event.target);
    if (!tr) return;
    const rows = rowElements();
    const onRow = event.target === tr;
    const controls = controlsOf(tr);
    const at = controls.indexOf(event.target);
    let handled = true;
    if ((event.key === "F10" && event.shiftKey) || event.key === "ContextMenu") {
      onRowMenu(tr, null);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const index = rows.indexOf(tr) + (event.key === "ArrowDown" ? 1 : -1);
      if (index >= 0 && index < rows.length) focusRow(rows[index]);
    } else if (event.key === "Home" && onRow) {
      focusRow(rows[0]);
    } else if (event.key === "End" && onRow) {
      focusRow(rows[rows.length - 1]);
    } else if (event.key === "ArrowRight") {
      const next = onRow ? controls[0] : controls[at + 1];
      if (next) next.focus();
    } else if (event.key === "ArrowLeft" && !onRow) {
      if (at <= 0) tr.focus();
      else controls[at - 1].focus();
    } else if (event.key === "Escape" && !onRow) {
      tr.focus();
    } else if (event.key === " " && onRow) {
      select(tr);
    } else if (event.key === "Enter" && onRow) {
      if (tr.dataset.kind === "live") onActivate(tr.dataset.address);
      else if (tr.dataset.kind === "disclosure") toggleAbsent();
      else if (tr.dataset.kind === "fold") showEmpty();
    } else {
      handled = false;
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  });

  function focusFirstRow() {
    const rows = rowElements();
    const target = rows.find((tr) => tr.tabIndex === 0) ?? rows[0];
    if (target) target.focus();
  }

  // Narrow windows drop columns; spanning cells must span what is drawn.
  if (typeof window !== "undefined") {
    window.addEventListener("resize", () => {
      if (drawnColumns() !== columns) paintRows();
    });
  }

  renderHeaders();

  return {
    listPane, render, focusFirstRow, select, liveRowData, entryData,
    // {items, present, saved, absent, absentEntries, folded} of the last paint, or null.
    facts: () => scopeFacts,
  };
}
