// The window-wide keys and the F6 cycle between the regions of the section
// on screen. The composition root installs the listener and hands it the
// operations it may call; an operation whose feature is absent is left out.
import { closeMenu, menuIsOpen } from "../../lib/menu.js";
import { closePopover, popoverAnchor } from "../../lib/popover.js";
import { quietly } from "../../lib/page-errors.js";
import { activeSection, sections, showSection } from "../../lib/sections.js";

const FOCUSABLE_IN_DETAIL = "button:not([disabled]), input:not([disabled]), select:not([disabled]), a[href]";

// The three places F6 moves between, in reading order: how each is found
// in a section and how focus enters it.
export const REGIONS = Object.freeze([
  Object.freeze({
    name: "toolbar",
    element: (section) => section.parts?.[0] ?? null,
    enter: (section) => call(section.focusSearch),
  }),
  Object.freeze({
    name: "list",
    element: (section) => section.parts?.[1] ?? null,
    enter: (section) => call(section.focusList),
  }),
  Object.freeze({
    name: "detail",
    element: (section) => section.detail ?? null,
    enter: (section) => {
      const first = section.detail ? section.detail.querySelector(FOCUSABLE_IN_DETAIL) : null;
      if (first) first.focus();
    },
  }),
]);

function call(hook, ...args) {
  return typeof hook === "function" ? hook(...args) : undefined;
}

function shownElement(node) {
  return node instanceof Element && node.isConnected && !node.closest(".hidden, [hidden]");
}

export function cycleRegion(backwards = false, section = activeSection()) {
  if (!section) return;
  const active = document.activeElement;
  let index = REGIONS.findIndex((region) => {
    const node = region.element(section);
    return node && active && node.contains(active);
  });
  if (index < 0) index = backwards ? 0 : REGIONS.length - 1;
  const step = backwards ? -1 : 1;
  for (let tries = 0; tries < REGIONS.length; tries += 1) {
    index = (index + step + REGIONS.length) % REGIONS.length;
    const region = REGIONS[index];
    const node = region.element(section);
    const before = document.activeElement;
    if (node && shownElement(node)) region.enter(section);
    if (document.activeElement !== before) return;
  }
}

function isTyping(target) {
  if (!(target instanceof Element)) return false;
  if (target.closest("dialog[open], .popover")) return true;
  return isField(target);
}

function isField(target) {
  const tag = target.tagName;
  return tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA" || target.isContentEditable === true;
}

function letter(event, name) {
  return typeof event.key === "string" && event.key.toLowerCase() === name;
}

// Builds the document's key listener. `ops` holds what the listener may
// call: ready(), toggleDetail(), openShortcuts(), quit(), and, when the Servers
// section exists, scopes, selectScope(scope), selectedRow(), toggleFavorite(row),
// togglePlayerAlert(row) and recheck(row).
export function keyListener(ops) {
  return function onKey(event) {
    if (!ops.ready()) return;
    if (menuIsOpen() && event.key !== "Escape") return;
    const typing = isTyping(event.target);
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    const modified = (event.ctrlKey || event.metaKey) && !event.altKey;
    const section = activeSection();

    const digitCode = /^Digit([1-9])$/.exec(event.code ?? "");
    if (modified && event.shiftKey && digitCode) {
      event.preventDefault();
      const target = sections()[Number(digitCode[1]) - 1];
      if (target) showSection(target.id);
      return;
    }
    if (event.key === "F6") {
      event.preventDefault();
      cycleRegion(event.shiftKey);
      return;
    }
    if (modified && letter(event, "f")) {
      event.preventDefault();
      call(section?.focusSearch);
      return;
    }
    if (modified && /^[1-4]$/.test(event.key)) {
      event.preventDefault();
      const scope = ops.scopes?.[Number(event.key) - 1];
      if (showSection("servers") && scope !== undefined) call(ops.selectScope, scope);
      return;
    }
    if (modified && letter(event, "d")) {
      event.preventDefault();
      call(ops.toggleDetail);
      return;
    }
    if (modified && letter(event, "q")) {
      event.preventDefault();
      quietly(ops.quit);
      return;
    }
    if (event.key === "?" && !typing && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      call(ops.openShortcuts);
      return;
    }
    if (event.key === "/" && !typing && plain) {
      event.preventDefault();
      call(section?.focusSearch);
      return;
    }
    if (event.key === "Escape") {
      if (popoverAnchor()) {
        closePopover({ restoreFocus: true });
        return;
      }
      if (menuIsOpen()) {
        closeMenu();
        return;
      }
      // Esc in an open dialog closes that dialog; the search behind it stays.
      if (typing && !(event.target instanceof Element && event.target.closest("dialog[open], .popover"))) {
        call(section?.clearSearch);
      }
      return;
    }
    if (event.key === "F5" || (modified && letter(event, "r"))) {
      event.preventDefault();
      call(section?.refresh);
      return;
    }
    if (!section || section.id !== "servers") return;
    if (!plain || typing) return;
    const rowAction = letter(event, "f") ? ops.toggleFavorite
      : letter(event, "w") ? ops.togglePlayerAlert
        : letter(event, "r") ? ops.recheck : null;
    if (typeof rowAction !== "function") return;
    const row = call(ops.selectedRow);
    if (!row) return;
    event.preventDefault();
    rowAction(row);
  };
}
