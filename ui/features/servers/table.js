// The server table: its headers and sort buttons, the rows of the scope
// (only those near the pane's view are drawn, the margin around the view a
// few rows a frame; a row is rebuilt only when what it shows changed, and
// the list at most four times a second while a sweep streams), the
// placeholder and the stale banner, the selection and the keyboard grid,
// which reaches every row of the scope, drawn or not.
// Each drawn row is placed at its own offset in a body as tall as the whole
// list, and the columns' widths are set here (servers.css lays the rows out
// as grids): a row drawn, taken away or changed then costs the browser that
// row's area, where a table's layout would draw the whole list again.
// The row menu is the caller's.
import { favoriteAddresses, historyByAddress } from "../../lib/bookmarks.js";
import { el, fill } from "../../lib/dom.js";
import { framePainter } from "../../lib/frame.js";
import { preferences } from "../../lib/preferences.js";
import { saved, state, update } from "../../lib/store.js";
import { showEmpty, sortBy, toggleAbsent } from "./choices.js";
import { browseFailureWording, text } from "./format.js";
import { watchReadings } from "./neighbours.js";
import { hoverCard } from "./hover-card.js";
import { drawPlan, offsetOf, rowHeights, sumHeights } from "./row-window.js";
import { rowBuilders } from "./rows.js";
import { filtersActive, scopeItems } from "./selectors.js";
import { DEFAULT_SORT } from "./state.js";

export const ROW_REPAINT_MS = 250;
// How far beyond the pane's view rows are drawn, above and below.
export const OVERSCAN_PX = 600;
// New rows a frame draws beyond those of the view; later frames draw the
// rest of the margin.
const GROW_ROWS = 8;
// A scroll draws again only once the view comes this close to the edge of
// the drawn rows, so most frames of a scroll leave the rows as they are.
const REDRAW_MARGIN_PX = 200;
// The view taken while the pane is not laid out (another section is on screen).
const UNLAID_VIEW_PX = 1200;
// Built rows kept for reuse beyond those drawn.
const BUILT_LIMIT = 600;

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
    const cell = el("th", { scope: "col", role: "columnheader", className: `col-${column.key}` });
    if (column.hidden) cell.append(el("span", { className: "sr-only" }, column.label));
    return cell;
  });
  const headerRow = el("tr", { role: "row", "aria-rowindex": "1" }, headerCells);
  const tbody = el("tbody", { role: "rowgroup" });
  const table = el("table", { className: "servers", role: "grid", "aria-label": "Servers", tabIndex: -1,
    "aria-rowcount": "1" }, caption, el("thead", { role: "rowgroup" }, headerRow), tbody);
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

  // The columns a narrow window leaves (responsive.css drops some).
  function shownColumns() {
    return COLUMNS.filter((column, index) => {
      const style = typeof getComputedStyle === "function" ? getComputedStyle(headerCells[index]) : null;
      return !style || style.display !== "none";
    });
  }

  function drawnColumns() {
    return Math.max(3, shownColumns().length);
  }

  // ---- rows ----
  // `items` is the scope's whole list; only the rows near the pane's view
  // are drawn (row-window.js). Rows already built are kept by key while
  // what they show is unchanged, so a scroll or a repaint reuses them.
  let lastContext = null;
  let lastRowsPaint = -Infinity;
  let pendingRows = null;
  let columns = COLUMNS.length;
  let items = [];
  let keys = [];
  let stamps = [];
  let indexOf = new Map();
  let history = new Map();
  let scopeFacts = null;
  let scopeMemo = null;
  const built = new Map();
  const heights = rowHeights();
  let drawn = [];
  // The list's own coordinates of the drawn rows' top and bottom edges.
  let drawnSpan = { top: 0, bottom: 0 };
  let lastView = { top: 0, bottom: UNLAID_VIEW_PX };
  // The key and place of the row that holds the keyboard focus, kept while
  // that row is scrolled out of the drawn window (the table holds the focus
  // then); a row that left the list hands its place to the row after it.
  let focusKey = null;
  let focusIndex = 0;
  // Where each drawn row was put, in the list's own coordinates.
  const placedAt = new WeakMap();
  // Each narrow column's width: the widest its cells were (rows measured
  // once each, in `sized`), so a scroll does not make the columns jump.
  let widest = new Map();
  let sized = new WeakSet();
  let template = "";

  // What every row's drawing depends on besides its own item.
  function contextSignature() {
    const prefs = preferences();
    return JSON.stringify([
      state.scope, state.sort, state.staleAt, prefs.pingGood, prefs.pingFair, columns, state.showAbsent,
      state.detailCollapsed, Boolean(state.joining), Boolean(state.browse?.running), text(state.filters?.query),
      [...favoriteAddresses()], [...watch.watchedAddresses()], identity(state.install),
      state.scope === "history" ? [...history.values()].map((entry) => entry.lastLaunchedAt) : 0,
      state.scope === "watching" ? identity(watchReadings()) : 0,
      identity(state.previousCounts),
    ]);
  }

  function stampOf(item) {
    return `${item.kind}|${identity(item.row)}|${item.count ?? 0}|${item.bots ?? 0}|${item.open ?? ""}|`
      + identity(state.checks?.get(item.address) ?? null);
  }

  // The scope's items; All's are worked out again only when its inputs changed.
  function readScope() {
    if (state.scope !== "all") {
      scopeMemo = null;
      return scopeItems(state, { entries: saved(state.scope), history });
    }
    const inputs = [state.servers, state.filters, state.sort, state.showEmpty];
    if (scopeMemo && scopeMemo.inputs.every((value, index) => value === inputs[index])) return scopeMemo.facts;
    scopeMemo = { inputs, facts: scopeItems(state, { entries: [], history }) };
    return scopeMemo.facts;
  }

  function paintRows() {
    if (pendingRows !== null) clearTimeout(pendingRows);
    pendingRows = null;
    history = historyByAddress();
    columns = drawnColumns();
    scopeFacts = readScope();
    if (scopeFacts.items !== items) {
      items = scopeFacts.items;
      keys = [];
      indexOf = new Map();
      for (const item of items) {
        let key = `${item.kind}:${item.address}`;
        for (let copy = 2; indexOf.has(key); copy += 1) key = `${item.kind}:${item.address}#${copy}`;
        indexOf.set(key, keys.length);
        keys.push(key);
      }
      table.setAttribute("aria-rowcount", String(items.length + 1));
    }
    const previous = stamps;
    stamps = items.map(stampOf);
    const context = contextSignature();
    const same = context === lastContext && previous.length === stamps.length
      && stamps.every((stamp, index) => stamp === previous[index]) && drawn.every(({ tr }) => tr.isConnected);
    if (context !== lastContext) {
      lastContext = context;
      built.clear();
      heights.forget();
      forgetWidths();
      caption.textContent = CAPTIONS[state.scope] ?? CAPTIONS.all;
      renderHeaders();
    }
    const stale = state.staleAt;
    staleBanner.classList.toggle("hidden", !stale);
    const banner = stale
      ? `This list is from ${stale}. The check just now did not finish, so these figures have not been re-asked.` : "";
    if (staleBanner.textContent !== banner) staleBanner.textContent = banner;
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
    if (same && !empty) markSelection();
    else paintWindow();
    card.refresh();
    lastRowsPaint = Date.now();
  }

  // The view of the pane in the list's own coordinates (0 is the top of
  // the first row); the last one seen while the pane is not laid out.
  function viewBounds() {
    const height = listPane.clientHeight;
    if (!(height > 0) || !listPane.isConnected) return lastView;
    const top = listPane.getBoundingClientRect().top - tbody.getBoundingClientRect().top;
    lastView = { top, bottom: top + height };
    return lastView;
  }

  function rowAt(index) {
    const key = keys[index];
    const known = built.get(key);
    if (known && known.stamp === stamps[index]) {
      built.delete(key);
      built.set(key, known);
      return known.tr;
    }
    const tr = buildRow(items[index], history, columns);
    built.set(key, { stamp: stamps[index], tr });
    return tr;
  }

  // The next frame draws the window again: after a scroll, a new pane size,
  // or while the margin around the view is still being drawn.
  const paintWindowSoon = framePainter(() => { if (items.length > 0) paintWindow(); });

  // Whether item `index` is on the page already as what it shows now.
  function onPage(index) {
    const known = built.get(keys[index]);
    return Boolean(known && known.stamp === stamps[index] && known.tr.parentElement === tbody);
  }

  function paintWindow() {
    const view = viewBounds();
    const plan = drawPlan(keys, heights.of, view, OVERSCAN_PX, onPage, GROW_ROWS);
    const rows = [];
    for (let index = plan.first; index < plan.end; index += 1) rows.push(rowAt(index));
    place(rows);
    drawn = rows.map((tr, at) => ({ tr, index: plan.first + at }));
    for (const { tr, index } of drawn) {
      const rowIndex = String(index + 2);
      if (tr.getAttribute("aria-rowindex") !== rowIndex) tr.setAttribute("aria-rowindex", rowIndex);
    }
    drawnSpan = putAtOffsets(plan.first);
    if (document.activeElement === table && focusKey !== null) {
      const back = drawnRow(parkedIndex());
      if (back) back.focus({ preventScroll: true });
    }
    // Rows drawn for the first time are measured; the rows and the list's
    // height follow what was learnt.
    let changed = false;
    for (const { tr, index } of drawn) {
      if (heights.measure(keys[index], items[index].kind, tr.getBoundingClientRect().height)) changed = true;
    }
    sizeColumns();
    if (changed) drawnSpan = putAtOffsets(plan.first);
    if (!plan.complete) paintWindowSoon();
    keepBuiltBounded();
    markSelection();
  }

  // Each drawn row at its offset, the body as tall as the whole list; a row
  // already where it belongs is left alone. Returns the drawn rows' span.
  function putAtOffsets(first) {
    const top = drawn.length > 0 ? offsetOf(keys, heights.of, first) : 0;
    let y = top;
    for (const { tr, index } of drawn) {
      if (!(Math.abs((placedAt.get(tr) ?? -1) - y) < 0.01)) {
        placedAt.set(tr, y);
        tr.style.top = `${y}px`;
      }
      y += heights.of(keys[index]);
    }
    const total = `${sumHeights(keys, heights.of, 0, keys.length)}px`;
    if (tbody.style.height !== total) tbody.style.height = total;
    return { top, bottom: y };
  }

  // Puts exactly `rows` in the body, in the list's order, moving as few
  // rows as it can; the keyboard focus stays where it was, or waits on the
  // table while its row is out of the window.
  function place(rows) {
    const active = document.activeElement;
    const focused = active instanceof Element && tbody.contains(active) ? active : null;
    const wanted = new Set(rows);
    const focusedRow = focused ? focused.closest("tr") : null;
    if (focusedRow && !wanted.has(focusedRow)) table.focus({ preventScroll: true });
    for (const tr of [...tbody.children]) if (!wanted.has(tr)) tr.remove();
    let cursor = tbody.firstChild;
    for (const tr of rows) {
      if (cursor === tr) {
        cursor = cursor.nextSibling;
        continue;
      }
      tbody.insertBefore(tr, cursor);
    }
    if (focused && focused.isConnected && document.activeElement !== focused) focused.focus({ preventScroll: true });
  }

  function keepBuiltBounded() {
    if (built.size <= BUILT_LIMIT) return;
    const onScreen = new Set(drawn.map(({ tr }) => tr));
    for (const [key, entry] of built) {
      if (built.size <= BUILT_LIMIT) break;
      if (!onScreen.has(entry.tr)) built.delete(key);
    }
  }

  // The narrow columns are as wide as what they show: a cell of one of them
  // is as wide as its content, and at least as its column (servers.css), so
  // the header and each row drawn for the first time tell how wide its
  // column must be. The name takes what is left.
  function sizeColumns() {
    if (!(listPane.clientWidth > 0)) return;
    for (const tr of [headerRow, ...rowElements()]) {
      if (sized.has(tr)) continue;
      sized.add(tr);
      for (const cell of tr.cells) {
        const key = /\bcol-(\w+)/.exec(cell.className)?.[1];
        if (!key || key === "name" || key === "span" || cell.colSpan > 1) continue;
        const width = cell.getBoundingClientRect().width;
        if (width > (widest.get(key) ?? 0) + 0.5) widest.set(key, width);
      }
    }
    setTemplate();
  }

  function setTemplate() {
    const tracks = shownColumns().map((column) => {
      if (column.key === "name") return "minmax(0, 1fr)";
      const width = widest.get(column.key);
      return width > 0 ? `${Math.ceil(width)}px` : "auto";
    }).join(" ");
    if (tracks === template) return;
    template = tracks;
    table.style.setProperty("--servers-columns", tracks);
  }

  function forgetWidths() {
    widest = new Map();
    sized = new WeakSet();
    setTemplate();
  }

  function rowElements() {
    return drawn.map(({ tr }) => tr);
  }

  function drawnRow(index) {
    if (!Number.isInteger(index)) return null;
    return drawn.find((entry) => entry.index === index)?.tr ?? null;
  }

  function parkedIndex() {
    const index = indexOf.get(focusKey);
    if (index !== undefined) return index;
    return items.length > 0 ? Math.min(focusIndex, items.length - 1) : -1;
  }

  function remember(index) {
    if (!(index >= 0)) return;
    focusKey = keys[index] ?? null;
    focusIndex = index;
  }

  function indexOfRow(tr) {
    return drawn.find((entry) => entry.tr === tr)?.index ?? -1;
  }

  // The grid's one tab stop: the selected row, else the first.
  function intendedIndex() {
    if (state.selected != null) {
      const index = indexOf.get(`live:${state.selected}`);
      if (index !== undefined) return index;
    }
    return 0;
  }

  function markSelection() {
    const rows = rowElements();
    let stop = null;
    for (const tr of rows) {
      const selected = tr.dataset.kind === "live" && tr.dataset.address === state.selected;
      if (tr.dataset.kind === "live" && tr.getAttribute("aria-selected") !== String(selected)) {
        tr.setAttribute("aria-selected", String(selected));
      }
      if (selected) stop = tr;
    }
    const holder = stop ?? rows.find((tr) => tr === document.activeElement) ?? drawnRow(0) ?? rows[0] ?? null;
    for (const tr of rows) if (tr.tabIndex !== (tr === holder ? 0 : -1)) tr.tabIndex = tr === holder ? 0 : -1;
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
      markSelection();
      if (pendingRows === null) {
        pendingRows = setTimeout(() => { pendingRows = null; paintRows(); onLatePaint(); }, ROW_REPAINT_MS - since);
      }
    }
  }

  // A scroll or a new pane size draws the rows that came into view.
  const paintScrolledSoon = framePainter(() => {
    if (items.length === 0) return;
    const view = viewBounds();
    const start = drawn.length > 0 && drawn[0].index === 0 ? -Infinity : drawnSpan.top;
    const end = drawn.length > 0 && drawn.at(-1).index === items.length - 1 ? Infinity : drawnSpan.bottom;
    if (view.top - REDRAW_MARGIN_PX >= start && view.bottom + REDRAW_MARGIN_PX <= end) return;
    paintWindow();
  });
  listPane.addEventListener("scroll", paintScrolledSoon, { passive: true });
  if (typeof ResizeObserver === "function") {
    let width = -1;
    new ResizeObserver(() => {
      if (listPane.clientWidth !== width) {
        width = listPane.clientWidth;
        forgetWidths();
      }
      paintWindowSoon();
    }).observe(listPane);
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

  // Scrolls the pane so that item `index` is in view below the headers,
  // draws the window there and returns the item's row.
  function bringIntoView(index) {
    if (!(index >= 0 && index < items.length)) return null;
    const height = listPane.clientHeight;
    if (height > 0) {
      const paneTop = listPane.getBoundingClientRect().top;
      const bodyTop = tbody.getBoundingClientRect().top - paneTop + listPane.scrollTop;
      const header = table.tHead ? table.tHead.getBoundingClientRect().height : 0;
      const top = bodyTop + offsetOf(keys, heights.of, index);
      const bottom = top + heights.of(keys[index]);
      if (index === 0) listPane.scrollTop = 0;
      else if (top < listPane.scrollTop + header) listPane.scrollTop = Math.max(0, top - header);
      else if (bottom > listPane.scrollTop + height) listPane.scrollTop = bottom - height;
    }
    paintWindow();
    const tr = drawnRow(index);
    if (tr && height > 0 && index > 0) {
      // The row's real place, now that it is drawn and measured.
      const box = tr.getBoundingClientRect();
      const pane = listPane.getBoundingClientRect();
      const header = table.tHead ? table.tHead.getBoundingClientRect().height : 0;
      const shift = box.top < pane.top + header ? box.top - pane.top - header
        : box.bottom > pane.top + height ? box.bottom - pane.top - height : 0;
      if (Math.abs(shift) >= 1) {
        listPane.scrollTop += shift;
        paintWindow();
      }
    }
    return drawnRow(index);
  }

  function focusRow(tr) {
    if (!tr) return;
    for (const other of rowElements()) other.tabIndex = other === tr ? 0 : -1;
    remember(indexOfRow(tr));
    tr.focus({ preventScroll: true });
    select(tr);
  }

  function focusItem(index) {
    focusRow(bringIntoView(Math.max(0, Math.min(items.length - 1, index))));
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

  // Focus that comes into the grid from outside goes to its tab stop, which
  // may be a row outside the drawn window; focus inside it is remembered
  // by the row's key.
  let pointing = false;
  tbody.addEventListener("pointerdown", () => {
    pointing = true;
    setTimeout(() => { pointing = false; }, 0);
  });
  table.addEventListener("focusin", (event) => {
    const tr = rowOf(event.target);
    if (!tr) return;
    const from = event.relatedTarget;
    const index = indexOfRow(tr);
    const fromOutside = !(from instanceof Node && table.contains(from));
    if (event.target === tr && tr.tabIndex === 0 && fromOutside && !pointing && index !== intendedIndex()) {
      focusItem(intendedIndex());
      return;
    }
    remember(index);
  });
  table.addEventListener("focusout", (event) => {
    const to = event.relatedTarget;
    if (!(to instanceof Node && table.contains(to)) && document.activeElement !== table) focusKey = null;
  });

  const GRID_KEYS = new Set(["F10", "ContextMenu", "ArrowDown", "ArrowUp", "Home", "End", "ArrowRight", " ", "Enter"]);

  table.addEventListener("keydown", (event) => {
    let tr = rowOf(event.target);
    if (!tr && event.target === table && focusKey !== null && GRID_KEYS.has(event.key)) {
      // The focused row was scrolled out of the window: it comes back first.
      tr = bringIntoView(parkedIndex());
      if (tr) tr.focus({ preventScroll: true });
    }
    if (!tr) return;
    const onRow = event.target === tr || event.target === table;
    const controls = controlsOf(tr);
    const at = controls.indexOf(event.target);
    const index = indexOfRow(tr);
    let handled = true;
    if ((event.key === "F10" && event.shiftKey) || event.key === "ContextMenu") {
      onRowMenu(tr, null);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const next = index + (event.key === "ArrowDown" ? 1 : -1);
      if (next >= 0 && next < items.length) focusItem(next);
    } else if (event.key === "Home" && onRow) {
      focusItem(0);
    } else if (event.key === "End" && onRow) {
      focusItem(items.length - 1);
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
    if (items.length > 0) focusItem(intendedIndex());
  }

  // Narrow windows drop columns; spanning cells must span what is drawn.
  if (typeof window !== "undefined") {
    window.addEventListener("resize", () => {
      if (drawnColumns() !== columns) paintRows();
    });
  }

  renderHeaders();
  setTemplate();

  return {
    listPane, render, focusFirstRow, select, liveRowData, entryData,
    // {items, present, saved, absent, absentEntries, folded} of the last paint, or null.
    facts: () => scopeFacts,
  };
}
