// The server table's columns: the header row with its sort buttons, which
// columns a narrow window leaves drawn (responsive.css drops some), and
// their widths. The rows are grids (servers.css), so the widths are set
// here: each narrow column is as wide as the widest of its cells seen so
// far (each row measured once, the first time it is drawn), so a scroll
// does not make the columns jump; the name takes what is left.
import { el, fill } from "../../lib/dom.js";
import { state } from "../../lib/store.js";
import { sortBy } from "./choices.js";
import { DEFAULT_SORT } from "./state.js";

export const COLUMNS = Object.freeze([
  { key: "star", label: "Favorite", hidden: true },
  { key: "name", label: "Server", sort: "name" },
  { key: "clients", label: "Players", sort: "clients" },
  { key: "map", label: "Map", sort: "map" },
  { key: "mode", label: "Mode", sort: "mode" },
  { key: "ping", label: "Ping", sort: "ping" },
  { key: "runs", label: "Runs" },
]);

// `table` is the element whose --servers-columns the rows' grids follow,
// `pane` the scrolling pane (nothing is measured while it has no width).
export function tableColumns({ table, pane }) {
  const headerCells = COLUMNS.map((column) => {
    const cell = el("th", { scope: "col", role: "columnheader", className: `col-${column.key}` });
    if (column.hidden) cell.append(el("span", { className: "sr-only" }, column.label));
    return cell;
  });
  const headerRow = el("tr", { role: "row", "aria-rowindex": "1" }, headerCells);
  let widest = new Map();
  let sized = new WeakSet();
  let template = "";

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

  // The columns drawn now.
  function shownColumns() {
    return COLUMNS.filter((column, index) => {
      const style = typeof getComputedStyle === "function" ? getComputedStyle(headerCells[index]) : null;
      return !style || style.display !== "none";
    });
  }

  // What the columns drawn now ask of the rows: how many columns a spanning
  // cell spans, and whether the mode goes under the map (a narrow window
  // dropped the Mode column).
  function drawnLayout() {
    const shown = shownColumns();
    return { count: Math.max(3, shown.length), modeUnderMap: !shown.some((column) => column.key === "mode") };
  }

  // The narrow columns are as wide as what they show: a cell of one of them
  // is as wide as its content, and at least as its column (servers.css), so
  // the header and each row drawn for the first time tell how wide its
  // column must be.
  // Returns whether a column grew.
  function measure(rows) {
    if (!(pane.clientWidth > 0)) return false;
    for (const tr of [headerRow, ...rows]) {
      if (sized.has(tr)) continue;
      sized.add(tr);
      for (const cell of tr.cells) {
        const key = /\bcol-(\w+)/.exec(cell.className)?.[1];
        if (!key || key === "name" || key === "span" || cell.colSpan > 1) continue;
        const width = cell.getBoundingClientRect().width;
        if (width > (widest.get(key) ?? 0) + 0.5) widest.set(key, width);
      }
    }
    return setTemplate();
  }

  // Returns whether the columns changed.
  function setTemplate() {
    const tracks = shownColumns().map((column) => {
      if (column.key === "name") return "minmax(0, 1fr)";
      const width = widest.get(column.key);
      return width > 0 ? `${Math.ceil(width)}px` : "auto";
    }).join(" ");
    if (tracks === template) return false;
    template = tracks;
    table.style.setProperty("--servers-columns", tracks);
    return true;
  }

  // The widths are learnt again (a new pane width, or rows that show
  // something else).
  function forgetWidths() {
    widest = new Map();
    sized = new WeakSet();
    setTemplate();
  }

  return { headerRow, renderHeaders, drawnLayout, measure, setTemplate, forgetWidths };
}
