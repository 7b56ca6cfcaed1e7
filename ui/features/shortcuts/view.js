// The shortcut sheet: a reference of every key the window, the server grid
// and the catalogue list handle.
import { el } from "../../lib/dom.js";
import { openDialog } from "../../lib/dialog.js";
import { sections } from "../../lib/sections.js";

export const SHORTCUTS = Object.freeze([
  { group: "Selected server", rows: [
    [["Enter"], "Join, or show what joining needs"],
    [["F"], "Add to or remove from Favorites"],
    [["W"], "Watch for players, or stop watching"],
    [["R"], "Refresh this server"],
    [["Shift", "F10"], "Open the server's menu"],
  ] },
  { group: "Server list", rows: [
    [["↑", "↓"], "Move between servers"],
    [["Home", "End"], "First or last server"],
    [["Ctrl", "F"], "Search (or /)"],
    [["Esc"], "Clear the search"],
    [["F5"], "Refresh the list (or Ctrl+R)"],
  ] },
  { group: "Selected map or mod", rows: [
    [["Enter"], "Install"],
    [["Space"], "View its screenshots full size"],
    [["Delete"], "Remove what Quillmar installed"],
  ] },
  { group: "Window", rows: [
    // Ctrl+Shift and a digit: one for each section on the rail (sectionKeys).
    [["Ctrl", "Shift", "1…2"], "Switch section: Servers, Maps & mods"],
    [["Ctrl", "1…4"], "Switch view"],
    [["Ctrl", "D"], "Show or hide server details"],
    [["F6"], "Jump between list, toolbar and details"],
    [["?"], "Show this sheet"],
    [["Ctrl", "Q"], "Quit Quillmar"],
  ] },
].map((entry) => Object.freeze({ group: entry.group, rows: Object.freeze(entry.rows) })));

// The section keys' row for the sections on the rail, in its order.
export function sectionKeys(labels) {
  const digits = labels.length > 1 ? `1…${labels.length}` : "1";
  return [["Ctrl", "Shift", digits], `Switch section: ${labels.join(", ")}`];
}

// The sheet's rows, with the section keys of the sections shown.
export function shortcutRows(labels = sections().map((section) => section.label)) {
  return SHORTCUTS.map(({ group, rows }) => ({ group,
    rows: rows.map((row) => (row[1].startsWith("Switch section:") ? sectionKeys(labels) : row)) }));
}

export function openShortcuts() {
  openDialog("Keyboard shortcuts", el("div", { className: "shortcuts-grid" },
    shortcutRows().map(({ group, rows }) => el("section", { className: "shortcuts" },
      el("h3", { className: "shortcuts__heading" }, group),
      el("dl", { className: "shortcuts__list" },
        rows.map(([keys, action]) => [
          el("dt", null, keys.map((name) => el("kbd", { className: "kbd" }, name))),
          el("dd", null, action),
        ]))))));
}
