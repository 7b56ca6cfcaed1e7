// The server table's drawn window: of the scope's whole list only the rows
// near the pane's view are on the page (which ones, row-window.js), the
// margin around the view a few rows a frame. Each drawn row is placed at
// its own offset in the body, under which an empty block makes the list as
// tall as all its rows: a row drawn, taken away or changed then costs the
// browser that row's area, where a table's layout would draw the whole
// list again. Rows already built are kept by
// key while what they show is unchanged (their stamp), so a scroll or a
// repaint reuses them.
import { el } from "../../lib/dom.js";
import { framePainter } from "../../lib/frame.js";
import { drawPlan, rowHeights, rowOffsets } from "./row-window.js";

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

// `buildRow(item)` makes the row element of one item; `sameStamp(a, b)`
// tells whether two stamps show the same (see setStamps). After each paint:
// `onPlaced()` once the drawn rows are in place, and `onPainted()` at the
// end. `onDrawn(rows)` follows once newly drawn rows are laid out, with
// them (to size the columns by), and answers whether the columns changed.
// `onResized()` follows a new pane width.
export function rowWindow({
  table, tbody, pane, buildRow, sameStamp = (a, b) => a === b, onPlaced = () => {}, onDrawn = () => {},
  onPainted = () => {}, onResized = () => {},
}) {
  // What makes the list as tall as all its rows: an empty block under the
  // body, so that a longer or shorter list changes its height alone, and
  // the body the drawn rows are placed in keeps its size (a body that
  // changed size would lay out and paint every drawn row again).
  const extent = el("tfoot", { className: "servers__extent", "aria-hidden": "true" });
  tbody.after(extent);
  let items = [];
  let keys = [];
  let stamps = [];
  let indexOf = new Map();
  const built = new Map();
  const heights = rowHeights();
  let drawn = [];
  // The list's own coordinates of the drawn rows' top and bottom edges.
  let drawnSpan = { top: 0, bottom: 0 };
  let lastView = { top: 0, bottom: UNLAID_VIEW_PX };
  // Where each drawn row was put, in the list's own coordinates.
  const placedAt = new WeakMap();
  // The items' offsets, summed again only for another list or once a
  // height differs from what was taken for it.
  let offsets = new Float64Array(1);
  let offsetsOf = { keys, version: heights.version() };

  function currentOffsets() {
    if (offsetsOf.keys !== keys || offsetsOf.version !== heights.version()) {
      offsets = rowOffsets(keys, heights.of);
      offsetsOf = { keys, version: heights.version() };
    }
    return offsets;
  }

  // The list to draw: its items, each with a key of its own. Returns
  // whether the list is another one.
  function setItems(next) {
    if (next === items) return false;
    items = next;
    keys = [];
    indexOf = new Map();
    for (const item of items) {
      let key = `${item.kind}:${item.address}`;
      for (let copy = 2; indexOf.has(key); copy += 1) key = `${item.kind}:${item.address}#${copy}`;
      indexOf.set(key, keys.length);
      keys.push(key);
    }
    return true;
  }

  // What each item shows, in the list's order: a row built for an item is
  // drawn again while its stamp is the same. Returns whether every item
  // shows what it showed before.
  function setStamps(next) {
    const previous = stamps;
    stamps = next;
    return previous.length === stamps.length && stamps.every((stamp, index) => sameStamp(stamp, previous[index]));
  }

  // Whether every row drawn is still on the page.
  function drawnOnPage() {
    return drawn.every(({ tr }) => tr.isConnected);
  }

  // Rows built and heights learnt are dropped (rows show something else).
  function forget() {
    built.clear();
    heights.forget();
  }

  // The view of the pane in the list's own coordinates (0 is the top of
  // the first row); the last one seen while the pane is not laid out.
  function viewBounds() {
    const height = pane.clientHeight;
    if (!(height > 0) || !pane.isConnected) return lastView;
    const top = pane.getBoundingClientRect().top - tbody.getBoundingClientRect().top;
    lastView = { top, bottom: top + height };
    return lastView;
  }

  function rowAt(index) {
    const key = keys[index];
    const known = built.get(key);
    if (known && sameStamp(known.stamp, stamps[index])) {
      built.delete(key);
      built.set(key, known);
      return known.tr;
    }
    const tr = buildRow(items[index]);
    built.set(key, { stamp: stamps[index], tr });
    return tr;
  }

  // The next frame draws the window again: after a scroll, a new pane size,
  // or while the margin around the view is still being drawn.
  const paintSoon = framePainter(() => { if (items.length > 0) paint(); });

  // Whether item `index` is on the page already as what it shows now.
  function onPage(index) {
    const known = built.get(keys[index]);
    return Boolean(known && sameStamp(known.stamp, stamps[index]) && known.tr.parentElement === tbody);
  }

  function paint() {
    const view = viewBounds();
    const plan = drawPlan(keys, heights.of, view, OVERSCAN_PX, onPage, GROW_ROWS, currentOffsets());
    const rows = [];
    for (let index = plan.first; index < plan.end; index += 1) rows.push(rowAt(index));
    place(rows);
    drawn = rows.map((tr, at) => ({ tr, index: plan.first + at }));
    for (const { tr, index } of drawn) {
      const rowIndex = String(index + 2);
      if (tr.getAttribute("aria-rowindex") !== rowIndex) tr.setAttribute("aria-rowindex", rowIndex);
    }
    drawnSpan = putAtOffsets(plan.first);
    onPlaced();
    if (sizer) {
      for (const { tr } of drawn) {
        if (!unmeasured.has(tr) && !measured.has(tr)) {
          unmeasured.add(tr);
          sizer.observe(tr);
        }
      }
    } else {
      measure(rows);
    }
    if (!plan.complete) paintSoon();
    keepBuiltBounded();
    onPainted();
  }

  // Drawn rows are measured once the browser has laid them out for the
  // frame (a ResizeObserver tells), never by asking for a layout between
  // the writes of a paint; what they tell lands before the frame is shown.
  // A row is measured once each time it is placed, and all again after the
  // columns or the pane's width changed. Without an observer (no layout to
  // wait for) the rows are measured as they are drawn.
  const measured = new WeakSet();
  const unmeasured = new Set();
  const sizer = typeof ResizeObserver === "function" ? new ResizeObserver((entries) => {
    const rows = [];
    for (const { target } of entries) {
      sizer.unobserve(target);
      if (unmeasured.delete(target) && target.parentElement === tbody) rows.push(target);
    }
    measure(rows);
  }) : null;

  function measureNow() {
    if (unmeasured.size === 0) return;
    const rows = [...unmeasured];
    for (const tr of rows) sizer.unobserve(tr);
    unmeasured.clear();
    measure(rows.filter((tr) => tr.parentElement === tbody));
  }

  // The rows' heights and the columns' widths follow what `rows` (drawn
  // rows) show. The reads come first and the writes after.
  function measure(rows) {
    if (rows.length === 0) return;
    let changed = false;
    for (const tr of rows) {
      measured.add(tr);
      const index = indexOfRow(tr);
      if (index >= 0 && heights.measure(keys[index], items[index].kind, tr.getBoundingClientRect().height)) changed = true;
    }
    const widened = onDrawn(rows);
    if (changed && drawn.length > 0) drawnSpan = putAtOffsets(drawn[0].index);
    // Rows already measured are measured again at the next frame, once laid
    // out under their new columns.
    if (widened && sizer) remeasureSoon();
  }

  function remeasureDrawn() {
    for (const { tr } of drawn) {
      measured.delete(tr);
      if (sizer && !unmeasured.has(tr)) {
        unmeasured.add(tr);
        sizer.observe(tr);
      }
    }
  }
  const remeasureSoon = framePainter(remeasureDrawn);

  // Each drawn row at its offset, the list as tall as all its rows; a row
  // already where it belongs is left alone. Returns the drawn rows' span.
  function putAtOffsets(first) {
    const at = currentOffsets();
    const top = drawn.length > 0 ? at[first] : 0;
    let y = top;
    for (const { tr, index } of drawn) {
      if (!(Math.abs((placedAt.get(tr) ?? -1) - y) < 0.01)) {
        placedAt.set(tr, y);
        tr.style.top = `${y}px`;
      }
      y += heights.of(keys[index]);
    }
    const total = `${at[keys.length]}px`;
    if (extent.style.height !== total) extent.style.height = total;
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
    for (const tr of [...tbody.children]) {
      if (wanted.has(tr)) continue;
      tr.remove();
      measured.delete(tr);
      if (unmeasured.delete(tr)) sizer.unobserve(tr);
    }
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

  // Scrolls the pane so that item `index` is in view below the headers,
  // draws the window there and returns the item's row.
  function bringIntoView(index) {
    if (!(index >= 0 && index < items.length)) return null;
    const height = pane.clientHeight;
    if (height > 0) {
      const paneTop = pane.getBoundingClientRect().top;
      const bodyTop = tbody.getBoundingClientRect().top - paneTop + pane.scrollTop;
      const header = table.tHead ? table.tHead.getBoundingClientRect().height : 0;
      const top = bodyTop + currentOffsets()[index];
      const bottom = top + heights.of(keys[index]);
      if (index === 0) pane.scrollTop = 0;
      else if (top < pane.scrollTop + header) pane.scrollTop = Math.max(0, top - header);
      else if (bottom > pane.scrollTop + height) pane.scrollTop = bottom - height;
    }
    paint();
    measureNow();
    const tr = drawnRow(index);
    if (tr && height > 0 && index > 0) {
      // The row's real place, now that it is drawn and measured.
      const box = tr.getBoundingClientRect();
      const paneBox = pane.getBoundingClientRect();
      const header = table.tHead ? table.tHead.getBoundingClientRect().height : 0;
      const shift = box.top < paneBox.top + header ? box.top - paneBox.top - header
        : box.bottom > paneBox.top + height ? box.bottom - paneBox.top - height : 0;
      if (Math.abs(shift) >= 1) {
        pane.scrollTop += shift;
        paint();
        measureNow();
      }
    }
    return drawnRow(index);
  }

  function rows() {
    return drawn.map(({ tr }) => tr);
  }

  function drawnRow(index) {
    if (!Number.isInteger(index)) return null;
    return drawn.find((entry) => entry.index === index)?.tr ?? null;
  }

  function indexOfRow(tr) {
    return drawn.find((entry) => entry.tr === tr)?.index ?? -1;
  }

  // A scroll or a new pane size draws the rows that came into view.
  const paintScrolledSoon = framePainter(() => {
    if (items.length === 0) return;
    const view = viewBounds();
    const start = drawn.length > 0 && drawn[0].index === 0 ? -Infinity : drawnSpan.top;
    const end = drawn.length > 0 && drawn.at(-1).index === items.length - 1 ? Infinity : drawnSpan.bottom;
    if (view.top - REDRAW_MARGIN_PX >= start && view.bottom + REDRAW_MARGIN_PX <= end) return;
    paint();
  });
  pane.addEventListener("scroll", paintScrolledSoon, { passive: true });
  if (typeof ResizeObserver === "function") {
    let width = -1;
    new ResizeObserver(() => {
      if (pane.clientWidth !== width) {
        width = pane.clientWidth;
        onResized();
        remeasureDrawn();
      }
      paintSoon();
    }).observe(pane);
  }

  return {
    setItems, setStamps, drawnOnPage, forget, paint, bringIntoView, rows, drawnRow, indexOfRow,
    items: () => items,
    count: () => items.length,
    keyAt: (index) => keys[index] ?? null,
    indexOfKey: (key) => indexOf.get(key),
  };
}
