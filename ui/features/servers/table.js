// The server table: its caption, headers (table-columns.js), the rows of
// the scope, of which only those near the pane's view are drawn
// (table-window.js; a row is rebuilt only when what it shows changed, and
// the list at most four times a second while a sweep streams), the
// placeholder and the stale banner, and the keyboard grid with the
// selection (table-grid.js), which reaches every row of the scope, drawn
// or not. The row menu is the caller's.
import { favoriteAddresses, historyByAddress } from "../../lib/bookmarks.js";
import { el, fill, setText } from "../../lib/dom.js";
import { preferences } from "../../lib/preferences.js";
import { saved, state } from "../../lib/store.js";
import { browseFailureWording, text } from "./format.js";
import { watchReadings } from "./neighbours.js";
import { hoverCard } from "./hover-card.js";
import { rowBuilders } from "./rows.js";
import { filtersActive, listedRows, scopeItems } from "./selectors.js";
import { COLUMNS, tableColumns } from "./table-columns.js";
import { keyboardGrid } from "./table-grid.js";
import { rowWindow } from "./table-window.js";

export { COLUMNS } from "./table-columns.js";
export { OVERSCAN_PX } from "./table-window.js";

export const ROW_REPAINT_MS = 250;

const CAPTIONS = Object.freeze({
  all: "Servers answering now",
  favorites: "Starred servers, and whether they are online",
  watching: "Watched servers, and what Quillmar last saw on each",
  history: "Servers you played on, most recent first",
});

// What one item's row shows besides what all rows depend on (the
// context): a row is built again only when this changed. Objects are
// compared by identity (the store replaces what changed).
function stampOf(item) {
  return { kind: item.kind, row: item.row ?? null, count: item.count ?? 0, bots: item.bots ?? 0, open: item.open ?? null,
    check: state.checks?.get(item.address) ?? null };
}

function sameStamp(a, b) {
  return a === b || (a != null && b != null && a.kind === b.kind && a.row === b.row && a.count === b.count
    && a.bots === b.bots && a.open === b.open && a.check === b.check);
}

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
  const tbody = el("tbody", { role: "rowgroup" });
  const table = el("table", { className: "servers", role: "grid", "aria-label": "Servers", tabIndex: -1,
    "aria-rowcount": "1" }, caption, tbody);
  const staleBanner = el("p", { className: "note note--brass stale-banner hidden", role: "note" });
  const placeholder = el("div", { className: "placeholder hidden", id: "servers-placeholder" });
  const listPane = el("div", { className: "list-pane servers-pane", id: "servers-list" }, staleBanner, table, placeholder);
  const columns = tableColumns({ table, pane: listPane });
  table.insertBefore(el("thead", { role: "rowgroup" }, columns.headerRow), tbody);
  const card = hoverCard(tbody);

  // Object identities, numbered, so a signature notices a replaced row.
  const identities = new WeakMap();
  let nextIdentity = 1;
  function identity(value) {
    if (value === null || typeof value !== "object") return 0;
    if (!identities.has(value)) identities.set(value, nextIdentity++);
    return identities.get(value);
  }

  let lastContext = null;
  let lastRowsPaint = -Infinity;
  let pendingRows = null;
  let drawnColumns = COLUMNS.length;
  let modeUnderMap = false;
  let history = new Map();
  let scopeFacts = null;
  let scopeMemo = null;
  let listedMemo = null;
  // The items and checks the rows' stamps were taken from.
  let stamped = { items: null, checks: null };

  const rows = rowWindow({
    table, tbody, pane: listPane, sameStamp,
    buildRow: (item) => buildRow(item, history, drawnColumns, modeUnderMap),
    onPlaced: () => grid.restoreFocus(),
    onDrawn: (drawn) => columns.measure(drawn),
    onPainted: () => grid.markSelection(),
    onResized: () => columns.forgetWidths(),
  });
  const grid = keyboardGrid({ table, tbody, rows, onSelect, onActivate, onRowMenu });

  // What every row's drawing depends on besides its own item.
  function contextSignature() {
    const prefs = preferences();
    return JSON.stringify([
      state.scope, state.sort, state.staleAt, prefs.pingGood, prefs.pingFair, drawnColumns, modeUnderMap, state.showAbsent,
      state.detailCollapsed, Boolean(state.joining), Boolean(state.browse?.running), text(state.filters?.query),
      [...favoriteAddresses()], [...watch.watchedAddresses()], identity(state.install),
      state.scope === "history" ? [...history.values()].map((entry) => entry.lastLaunchedAt) : 0,
      state.scope === "watching" ? identity(watchReadings()) : 0,
      identity(state.previousCounts),
    ]);
  }

  // The scope's items; All's are worked out again only when its inputs
  // changed, and its rows sorted again only when the list, the filters or
  // the order changed (not when the fold opens or closes).
  function readScope() {
    if (state.scope !== "all") {
      scopeMemo = null;
      listedMemo = null;
      return scopeItems(state, { entries: saved(state.scope), history });
    }
    const sameAs = (memo, inputs) => memo !== null && memo.inputs.every((value, index) => value === inputs[index]);
    const listInputs = [state.servers, state.filters, state.sort];
    if (!sameAs(listedMemo, listInputs)) listedMemo = { inputs: listInputs, rows: listedRows(state, history) };
    const inputs = [listedMemo.rows, state.showEmpty];
    if (sameAs(scopeMemo, inputs)) return scopeMemo.facts;
    scopeMemo = { inputs, facts: scopeItems(state, { entries: [], history, listed: listedMemo.rows }) };
    return scopeMemo.facts;
  }

  function paintRows() {
    if (pendingRows !== null) clearTimeout(pendingRows);
    pendingRows = null;
    history = historyByAddress();
    ({ count: drawnColumns, modeUnderMap } = columns.drawnLayout());
    scopeFacts = readScope();
    const items = scopeFacts.items;
    if (rows.setItems(items)) table.setAttribute("aria-rowcount", String(items.length + 1));
    // The same items and checks show the same: their stamps stand.
    let unchanged = items === stamped.items && state.checks === stamped.checks;
    if (!unchanged) {
      unchanged = rows.setStamps(items.map(stampOf));
      stamped = { items, checks: state.checks };
    }
    const context = contextSignature();
    const same = context === lastContext && unchanged && rows.drawnOnPage();
    if (context !== lastContext) {
      lastContext = context;
      rows.forget();
      columns.forgetWidths();
      caption.textContent = CAPTIONS[state.scope] ?? CAPTIONS.all;
      columns.renderHeaders();
    }
    const stale = state.staleAt;
    staleBanner.classList.toggle("hidden", !stale);
    const banner = stale
      ? `This list is from ${stale}. The check just now did not finish, so these figures have not been re-asked.` : "";
    setText(staleBanner, banner);
    const empty = items.length === 0;
    table.classList.toggle("hidden", empty);
    placeholder.classList.toggle("hidden", !empty);
    if (empty) {
      const [title, ...lines] = placeholderText();
      const wording = [title, ...lines.filter(Boolean)];
      if (placeholder.dataset.wording !== wording.join("\n")) {
        placeholder.dataset.wording = wording.join("\n");
        fill(placeholder, el("h3", null, title), wording.slice(1).map((line) => el("p", null, line)));
      }
    }
    // Nothing any row shows changed: the drawn rows stand (a scroll draws
    // its own), only the selection may have moved.
    if (same && !empty) grid.markSelection();
    else rows.paint();
    card.refresh();
    lastRowsPaint = Date.now();
  }

  function render() {
    if (!state.browse?.running || state.browse.background) {
      paintRows();
      return;
    }
    const since = Date.now() - lastRowsPaint;
    if (since >= ROW_REPAINT_MS) {
      paintRows();
    } else {
      grid.markSelection();
      if (pendingRows === null) {
        pendingRows = setTimeout(() => { pendingRows = null; paintRows(); onLatePaint(); }, ROW_REPAINT_MS - since);
      }
    }
  }

  // ---- what the row menu and the root read ----
  function liveRowData(tr) {
    if (!tr || tr.dataset.kind !== "live") return null;
    return (state.servers ?? []).find((row) => row.address === tr.dataset.address) ?? null;
  }

  function entryData(tr) {
    const item = rows.items().find((known) => known.address === tr?.dataset.address && known.kind === tr?.dataset.kind);
    return item?.entry ?? null;
  }

  // Narrow windows drop columns; spanning cells must span what is drawn,
  // and the mode goes under the map once its column is gone.
  if (typeof window !== "undefined") {
    window.addEventListener("resize", () => {
      const drawn = columns.drawnLayout();
      if (drawn.count !== drawnColumns || drawn.modeUnderMap !== modeUnderMap) paintRows();
    });
  }

  columns.renderHeaders();
  columns.setTemplate();

  return {
    listPane, render, focusFirstRow: grid.focusFirstRow, select: grid.select, liveRowData, entryData,
    // {items, present, saved, absent, absentEntries, folded} of the last paint, or null.
    facts: () => scopeFacts,
  };
}
