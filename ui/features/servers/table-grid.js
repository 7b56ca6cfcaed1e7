// The server table as a keyboard grid over the whole list, drawn or not:
// one tab stop (the selected row, else the first), Up and Down between
// rows, Home and End to the ends, Right into a row's controls and along
// them, Left back, Escape out of a control, Space selects, Enter joins (or
// opens the disclosure or the fold), the Menu key or Shift+F10 the row
// menu; selection follows focus. The row that holds the focus is kept by
// key while it is scrolled out of the drawn window (the table holds the
// focus then); a row that left the list hands its place to the row after it.
import { state, update } from "../../lib/store.js";
import { showEmpty, toggleAbsent } from "./choices.js";

const GRID_KEYS = new Set(["F10", "ContextMenu", "ArrowDown", "ArrowUp", "Home", "End", "ArrowRight", " ", "Enter"]);

// `rows` is the table's drawn window (table-window.js).
export function keyboardGrid({ table, tbody, rows, onSelect = () => {}, onActivate = () => {}, onRowMenu = () => {} }) {
  // The key and place of the row that holds the keyboard focus.
  let focusKey = null;
  let focusIndex = 0;

  function rowOf(node) {
    const tr = node instanceof Element ? node.closest("tr") : null;
    return tr && tr.parentElement === tbody ? tr : null;
  }

  function parkedIndex() {
    const index = rows.indexOfKey(focusKey);
    if (index !== undefined) return index;
    return rows.count() > 0 ? Math.min(focusIndex, rows.count() - 1) : -1;
  }

  function remember(index) {
    if (!(index >= 0)) return;
    focusKey = rows.keyAt(index);
    focusIndex = index;
  }

  // The grid's one tab stop: the selected row, else the first.
  function intendedIndex() {
    if (state.selected != null) {
      const index = rows.indexOfKey(`live:${state.selected}`);
      if (index !== undefined) return index;
    }
    return 0;
  }

  // A parked focus goes back to its row once that row is drawn again.
  function restoreFocus() {
    if (document.activeElement === table && focusKey !== null) {
      const back = rows.drawnRow(parkedIndex());
      if (back) back.focus({ preventScroll: true });
    }
  }

  function markSelection() {
    const drawn = rows.rows();
    let stop = null;
    for (const tr of drawn) {
      const selected = tr.dataset.kind === "live" && tr.dataset.address === state.selected;
      if (tr.dataset.kind === "live" && tr.getAttribute("aria-selected") !== String(selected)) {
        tr.setAttribute("aria-selected", String(selected));
      }
      if (selected) stop = tr;
    }
    const holder = stop ?? drawn.find((tr) => tr === document.activeElement) ?? rows.drawnRow(0) ?? drawn[0] ?? null;
    for (const tr of drawn) if (tr.tabIndex !== (tr === holder ? 0 : -1)) tr.tabIndex = tr === holder ? 0 : -1;
  }

  function select(tr) {
    if (!tr || tr.dataset.kind !== "live") return;
    const address = tr.dataset.address;
    if (state.selected !== address) update((s) => { s.selected = address; });
    onSelect(address);
  }

  function focusRow(tr) {
    if (!tr) return;
    for (const other of rows.rows()) other.tabIndex = other === tr ? 0 : -1;
    remember(rows.indexOfRow(tr));
    tr.focus({ preventScroll: true });
    select(tr);
  }

  function focusItem(index) {
    focusRow(rows.bringIntoView(Math.max(0, Math.min(rows.count() - 1, index))));
  }

  function focusFirstRow() {
    if (rows.count() > 0) focusItem(intendedIndex());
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
    const index = rows.indexOfRow(tr);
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

  table.addEventListener("keydown", (event) => {
    let tr = rowOf(event.target);
    if (!tr && event.target === table && focusKey !== null && GRID_KEYS.has(event.key)) {
      // The focused row was scrolled out of the window: it comes back first.
      tr = rows.bringIntoView(parkedIndex());
      if (tr) tr.focus({ preventScroll: true });
    }
    if (!tr) return;
    const onRow = event.target === tr || event.target === table;
    const controls = controlsOf(tr);
    const at = controls.indexOf(event.target);
    const index = rows.indexOfRow(tr);
    let handled = true;
    if ((event.key === "F10" && event.shiftKey) || event.key === "ContextMenu") {
      onRowMenu(tr, null);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const next = index + (event.key === "ArrowDown" ? 1 : -1);
      if (next >= 0 && next < rows.count()) focusItem(next);
    } else if (event.key === "Home" && onRow) {
      focusItem(0);
    } else if (event.key === "End" && onRow) {
      focusItem(rows.count() - 1);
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

  return { restoreFocus, markSelection, select, focusFirstRow };
}
