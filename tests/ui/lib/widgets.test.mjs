import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { installDom, setRect, key } from "../helpers/dom.mjs";
import { el, fill, frag, $, preserveFocus } from "../../../ui/lib/dom.js";
import { openDialog, closeDialog } from "../../../ui/lib/dialog.js";
import { openPopover, closePopover, popoverAnchor, placePopover } from "../../../ui/lib/popover.js";
import { openMenu, closeMenu, menuIsOpen, placeMenu } from "../../../ui/lib/menu.js";
import { icon, ICON_PATHS, STROKE_ICONS } from "../../../ui/lib/icons.js";
import { railView } from "../../../ui/lib/rail.js";
import { registerSection, resetSections, initial } from "../../../ui/lib/sections.js";
import { composeState, state } from "../../../ui/lib/store.js";

installDom({ width: 1000, height: 700 });
composeState([initial()]);

beforeEach(() => {
  closeMenu();
  closePopover();
  document.body.replaceChildren();
});

const HOSTILE = '<img src=x onerror="alert(1)">&amp;<script>alert(2)</script>';

test("the element builder never turns text into markup", () => {
  const row = el("tr", { className: "row", title: HOSTILE, dataset: { address: HOSTILE } },
    el("td", null, HOSTILE), [[HOSTILE]], 0, false, true, null, undefined);
  assert.equal(row.querySelector("img"), null);
  assert.equal(row.querySelector("script"), null);
  assert.equal(row.textContent, `${HOSTILE}${HOSTILE}0`);
  assert.equal(row.getAttribute("title"), HOSTILE);
  assert.equal(row.dataset.address, HOSTILE);
  const sneaky = el("div", { innerHTML: HOSTILE });
  assert.equal(sneaky.querySelector("img"), null, "markup properties become inert attributes");
  fill(row, HOSTILE);
  assert.equal(row.childNodes.length, 1);
  assert.equal(row.firstChild.nodeType, Node.TEXT_NODE);
  assert.equal(frag("a", el("b"), 1).childNodes.length, 3);
});

test("properties, attributes, listeners and the list attribute", () => {
  let clicks = 0;
  const input = el("input", { list: "maps", value: "dm/mohdm1", "aria-label": "Map", required: true,
    hidden: null, onClick: () => { clicks += 1; }, tabIndex: -1 });
  assert.equal(input.getAttribute("list"), "maps");
  assert.equal(input.value, "dm/mohdm1");
  assert.equal(input.getAttribute("aria-label"), "Map");
  assert.equal(input.required, true);
  assert.equal(input.hasAttribute("hidden"), false);
  assert.equal(input.tabIndex, -1);
  input.click();
  assert.equal(clicks, 1);
  const cell = el("td", { colspan: 3, role: "gridcell", "aria-busy": true });
  assert.equal(cell.getAttribute("colspan"), "3");
  assert.equal(cell.getAttribute("aria-busy"), "");
  document.body.append(cell);
  assert.equal($("td"), cell);
});

test("preserveFocus keeps the caret across a repaint that replaces the field", () => {
  const region = el("div");
  document.body.append(region);
  const paint = () => fill(region, el("input", { dataset: { focusKey: 'search"1' }, value: "omaha beach" }));
  paint();
  const first = region.querySelector("input");
  first.focus();
  first.setSelectionRange(2, 5);
  preserveFocus(region, paint);
  const second = region.querySelector("input");
  assert.notEqual(second, first);
  assert.equal(document.activeElement, second);
  assert.deepEqual([second.selectionStart, second.selectionEnd], [2, 5]);

  const checkbox = () => fill(region, el("input", { type: "checkbox", dataset: { focusKey: "ready" } }));
  checkbox();
  region.querySelector("input").focus();
  preserveFocus(region, checkbox);
  assert.equal(document.activeElement.dataset.focusKey, "ready", "no range support keeps the focus alone");
});

test("the shared dialog takes a new heading and body, open or not", () => {
  document.body.append(el("dialog", { id: "info-dialog" },
    el("h2", { id: "info-dialog-title" }), el("div", { id: "info-dialog-body" })));
  openDialog("Server unavailable", el("p", null, HOSTILE));
  const dialog = $("#info-dialog");
  assert.ok(dialog.hasAttribute("open"));
  assert.equal($("#info-dialog-title").textContent, "Server unavailable");
  assert.equal($("#info-dialog-body img"), null);
  openDialog("Second", "text");
  assert.equal($("#info-dialog-body").textContent, "text");
  closeDialog();
  closeDialog();
  assert.equal(dialog.hasAttribute("open"), false);
});

test("menu placement", () => {
  const size = { width: 200, height: 100 };
  const viewport = { width: 1000, height: 700 };
  const anchor = { left: 100, top: 40, right: 180, bottom: 60 };
  const cases = [
    ["pointer", { x: 300, y: 200 }, anchor, { left: 300, top: 200 }],
    ["keyboard hangs under the anchor", { x: 0, y: 0 }, anchor, { left: 108, top: 60 }],
    ["no event", null, anchor, { left: 108, top: 60 }],
    ["no anchor", null, null, { left: 16, top: 8 }],
    ["kept 8 inside the right edge", null, { ...anchor, left: 950 }, { left: 792, top: 60 }],
    ["kept inside the bottom", { x: 20, y: 690 }, null, { left: 20, top: 592 }],
  ];
  for (const [name, point, rect, expected] of cases) {
    assert.deepEqual(placeMenu(point, rect, size, viewport), expected, name);
  }
});

function openTestMenu(selected = []) {
  const anchor = el("button", { type: "button" }, "Row");
  document.body.append(anchor);
  setRect(anchor, { left: 950, top: 100, width: 40, height: 20 });
  anchor.focus();
  openMenu([
    { label: "Copy address", hint: "Ctrl+C", onSelect: () => selected.push("copy") },
    { separator: true },
    { note: "C:\\Games\\MOHAA\\main" },
    { label: "Favorite", checked: true, onSelect: () => selected.push("fav") },
    { label: "Join", disabled: true, onSelect: () => selected.push("join") },
  ], new window.MouseEvent("contextmenu", { clientX: 0, clientY: 0 }), anchor);
  return anchor;
}

test("menu keys move over items only and stop at the ends", () => {
  openTestMenu();
  const menu = $(".menu");
  assert.equal(menu.getAttribute("role"), "menu");
  const items = [...menu.querySelectorAll(".menu__item")];
  assert.equal(items.length, 3);
  assert.equal(items[1].getAttribute("role"), "menuitemradio");
  assert.equal(items[1].getAttribute("aria-checked"), "true");
  assert.equal(items[2].getAttribute("aria-disabled"), "true");
  assert.equal($(".menu__note").title, "C:\\Games\\MOHAA\\main");
  assert.equal(document.activeElement, items[0]);
  const steps = [
    ["ArrowUp", 0], ["ArrowDown", 1], ["ArrowDown", 2], ["ArrowDown", 2], ["Home", 0], ["End", 2],
  ];
  for (const [name, index] of steps) {
    const event = key(document.activeElement, name);
    assert.equal(document.activeElement, items[index], name);
    assert.ok(event.defaultPrevented, name);
  }
});

test("menu selection, disabled items, Escape and Tab", () => {
  const selected = [];
  let anchor = openTestMenu(selected);
  $(".menu__item[aria-disabled]").click();
  assert.ok(menuIsOpen(), "a disabled item does nothing");
  $(".menu__item").click();
  assert.deepEqual(selected, ["copy"]);
  assert.equal(menuIsOpen(), false);
  assert.equal($(".menu"), null);
  assert.equal(document.activeElement, anchor, "focus returns to the anchor when the menu held it");

  anchor = openTestMenu(selected);
  const escape = key(document.activeElement, "Escape");
  assert.ok(escape.defaultPrevented);
  assert.equal(menuIsOpen(), false);
  assert.equal(document.activeElement, anchor);

  openTestMenu(selected);
  const tab = key(document.activeElement, "Tab");
  assert.equal(tab.defaultPrevented, false, "the Tab goes on");
  assert.equal(menuIsOpen(), false);
});

test("a keyboard menu near the right edge ends 8 pixels inside the window", () => {
  const anchor = el("button");
  document.body.append(anchor);
  setRect(anchor, { left: 950, top: 100, width: 40, height: 20 });
  const original = window.HTMLElement.prototype.getBoundingClientRect;
  window.HTMLElement.prototype.getBoundingClientRect = function rect() {
    return this.classList.contains("menu")
      ? { left: 0, top: 0, width: 200, height: 90, right: 200, bottom: 90 }
      : original.call(this);
  };
  try {
    openMenu([{ label: "Copy", onSelect() {} }], null, anchor);
    const menu = $(".menu");
    assert.equal(menu.style.left, `${1000 - 200 - 8}px`);
    assert.equal(menu.style.top, "120px");
  } finally {
    window.HTMLElement.prototype.getBoundingClientRect = original;
  }
});

test("clicking outside a menu closes it without moving focus to its anchor", () => {
  openTestMenu();
  const elsewhere = el("input");
  document.body.append(elsewhere);
  elsewhere.dispatchEvent(new window.MouseEvent("pointerdown", { bubbles: true }));
  elsewhere.focus();
  assert.equal(menuIsOpen(), false);
  assert.equal(document.activeElement, elsewhere);
  openMenu([], null, null);
  assert.equal(menuIsOpen(), false, "no items, no menu");
});

test("popover placement", () => {
  const panel = { width: 340, height: 200 };
  const viewport = { width: 1000, height: 700 };
  const cases = [
    ["under the anchor, right edges aligned", { left: 500, top: 30, right: 530, bottom: 58 }, { left: 190, top: 62 }],
    ["kept inside the left edge", { left: 10, top: 30, right: 40, bottom: 58 }, { left: 8, top: 62 }],
    ["kept inside the right edge", { left: 990, top: 30, right: 1020, bottom: 58 }, { left: 652, top: 62 }],
    ["above when it would fall below", { left: 500, top: 600, right: 530, bottom: 628 }, { left: 190, top: 396 }],
    ["never above the top", { left: 500, top: 100, right: 530, bottom: 600 }, { left: 190, top: 8 }],
  ];
  for (const [name, anchor, expected] of cases) {
    assert.deepEqual(placePopover(anchor, panel, viewport), expected, name);
  }
});

function openTestPopover() {
  const anchor = el("button", { type: "button", dataset: { focusKey: "bell" } }, "Alerts");
  document.body.append(anchor);
  anchor.focus();
  const panel = openPopover(anchor, "Player arrivals",
    el("p", null, HOSTILE), el("button", { disabled: true }, "Off"), el("button", null, "Mark read"));
  return { anchor, panel };
}

test("a popover focuses its first enabled control and Escape returns focus to the anchor", () => {
  const { anchor, panel } = openTestPopover();
  assert.equal(panel.getAttribute("role"), "dialog");
  assert.equal(panel.getAttribute("aria-label"), "Player arrivals");
  assert.equal(anchor.getAttribute("aria-expanded"), "true");
  assert.equal(popoverAnchor(), anchor);
  assert.equal(document.activeElement.textContent, "Mark read");
  assert.equal(panel.querySelector("img"), null);
  const escape = key(document.activeElement, "Escape");
  assert.ok(escape.defaultPrevented);
  assert.equal(popoverAnchor(), null);
  assert.equal(anchor.getAttribute("aria-expanded"), "false");
  assert.equal(document.activeElement, anchor);
  assert.equal($(".popover"), null);
});

test("a popover closes on a press outside, on focus leaving and on another popover", () => {
  let { anchor } = openTestPopover();
  const outside = el("button", null, "Refresh");
  document.body.append(outside);
  outside.dispatchEvent(new window.MouseEvent("pointerdown", { bubbles: true }));
  assert.equal(popoverAnchor(), null);

  ({ anchor } = openTestPopover());
  anchor.dispatchEvent(new window.MouseEvent("pointerdown", { bubbles: true }));
  assert.equal(popoverAnchor(), anchor, "a press on the anchor is left to the anchor");
  outside.focus();
  assert.equal(popoverAnchor(), null, "focus moving out closes it");

  ({ anchor } = openTestPopover());
  const second = el("button");
  document.body.append(second);
  openPopover(second, "Rule");
  assert.equal(anchor.getAttribute("aria-expanded"), "false");
  assert.equal(document.querySelectorAll(".popover").length, 1);
  closePopover();
});

test("a popover whose anchor was repainted hands focus to the new anchor", () => {
  const { anchor } = openTestPopover();
  const replacement = el("button", { dataset: { focusKey: "bell" } }, "Alerts");
  anchor.replaceWith(replacement);
  closePopover({ restoreFocus: true });
  assert.equal(document.activeElement, replacement);
});

test("icons are hidden SVG paths in the text colour", () => {
  const star = icon("star", { className: "mark__glyph" });
  assert.equal(star.getAttribute("viewBox"), "0 0 16 16");
  assert.equal(star.getAttribute("aria-hidden"), "true");
  assert.equal(star.getAttribute("focusable"), "false");
  assert.equal(star.getAttribute("class"), "icon icon--star mark__glyph");
  const path = star.querySelector("path");
  assert.equal(path.getAttribute("fill"), "currentColor");
  assert.equal(path.getAttribute("fill-rule"), "evenodd");
  const reload = icon("reload", { outline: true }).querySelector("path");
  assert.equal(reload.getAttribute("fill"), "none");
  assert.equal(reload.getAttribute("stroke-width"), "1.3");
  assert.equal(reload.getAttribute("stroke-linejoin"), "round");
  assert.equal(Object.keys(ICON_PATHS).length, 17);
  assert.ok(STROKE_ICONS.every((name) => name in ICON_PATHS));
});

test("the rail rebuilds only when the shown sections change", () => {
  resetSections();
  let progress = null;
  let adminVisible = true;
  registerSection({ id: "servers", label: "Servers", icon: "servers" });
  registerSection({ id: "content", label: "Maps & mods", railLabel: "Maps\n& mods", icon: "package",
    progress: () => progress });
  registerSection({ id: "admin", label: "Admin", icon: "terminal", visible: () => adminVisible });
  const root = el("nav", { className: "rail" });
  document.body.append(root);
  let settingsClicks = 0;
  const rail = railView(root, { onSettings: () => { settingsClicks += 1; } });
  rail.render();

  const items = () => [...root.querySelectorAll(".rail__item[data-section]")];
  const first = items();
  assert.deepEqual(first.map((item) => item.dataset.section), ["servers", "content", "admin"]);
  assert.equal(root.getAttribute("data-sections"), "servers,content,admin");
  assert.equal(first[0].getAttribute("aria-current"), "page");
  assert.equal(first[1].title, "Maps & mods (Ctrl+Shift+2)");
  assert.equal(first[1].querySelector(".rail__label").textContent, "Maps\n& mods");
  assert.equal(root.lastElementChild, rail.settings);
  assert.equal(rail.settings.id, "settings-btn");
  rail.settings.click();
  assert.equal(settingsClicks, 1);

  progress = 0.456;
  rail.render();
  assert.equal(items()[1], first[1], "a progress change does not rebuild");
  const bar = first[1].querySelector(".rail__progress");
  assert.equal(bar.hidden, false);
  assert.equal(bar.firstElementChild.style.width, "46%");
  assert.equal(first[1].title, "Maps & mods: downloading, 46%");
  progress = 3;
  rail.render();
  assert.equal(bar.firstElementChild.style.width, "100%");

  first[2].click();
  assert.equal(state.section, "admin");
  rail.render();
  assert.equal(first[2].getAttribute("aria-current"), "page");
  assert.equal(first[0].hasAttribute("aria-current"), false);

  adminVisible = false;
  rail.render();
  assert.notEqual(items()[0], first[0], "a hidden section rebuilds the items");
  assert.deepEqual(items().map((item) => item.dataset.section), ["servers", "content"]);
  assert.equal(items()[0].getAttribute("aria-current"), "page");
});
