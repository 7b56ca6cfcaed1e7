// The one context menu: opened at a point or under its anchor, closed by
// anything. It owns no action: each entry is reachable elsewhere too.
import { el } from "./dom.js";
import { holdTooltips } from "./tooltips.js";

const MARGIN = 8;

let open = null;

export function menuIsOpen() {
  return open !== null;
}

// Keyboard menus hang under the anchor's left edge, 8 pixels in; pointer
// menus put their corner at the pointer. Then both are kept in the window.
export function placeMenu(point, anchorRect, menuSize, viewport) {
  let left;
  let top;
  if (point && (point.x > 0 || point.y > 0)) {
    left = point.x;
    top = point.y;
  } else if (anchorRect) {
    left = anchorRect.left + MARGIN;
    top = anchorRect.bottom;
  } else {
    left = 16;
    top = 8;
  }
  left = Math.max(MARGIN, Math.min(left, viewport.width - menuSize.width - MARGIN));
  top = Math.max(MARGIN, Math.min(top, viewport.height - menuSize.height - MARGIN));
  return { left, top };
}

function buildItem(item) {
  if (item.separator) return el("div", { className: "menu__separator", role: "separator" });
  if (item.note !== undefined && item.label === undefined) {
    // The note shows a long path's end (right-to-left overflow); the path
    // itself is isolated left-to-right, so its leading "/" stays in front.
    return el("div", { className: "menu__note", title: String(item.note) },
      el("bdi", { dir: "ltr" }, String(item.note)));
  }
  const checkable = item.checked !== undefined;
  const button = el("button", {
    type: "button",
    className: "menu__item",
    role: checkable ? "menuitemradio" : "menuitem",
    "aria-checked": checkable ? String(Boolean(item.checked)) : null,
    "aria-disabled": item.disabled ? "true" : null,
    tabIndex: -1,
  },
  el("span", { className: "menu__label" }, item.label),
  item.hint !== undefined && item.hint !== null && el("span", { className: "menu__hint" }, item.hint));
  button.addEventListener("click", () => {
    if (item.disabled) return;
    closeMenu();
    if (typeof item.onSelect === "function") item.onSelect();
  });
  return button;
}

function menuItems(menu) {
  return [...menu.querySelectorAll(".menu__item")];
}

function onMenuKey(event, menu) {
  const items = menuItems(menu);
  const index = items.indexOf(document.activeElement);
  const move = (to) => {
    event.preventDefault();
    if (items.length > 0) items[Math.max(0, Math.min(items.length - 1, to))].focus();
  };
  switch (event.key) {
    case "Escape":
      event.preventDefault();
      closeMenu();
      break;
    case "ArrowDown":
      move(index < 0 ? 0 : index + 1);
      break;
    case "ArrowUp":
      move(index < 0 ? 0 : index - 1);
      break;
    case "Home":
      move(0);
      break;
    case "End":
      move(items.length - 1);
      break;
    case "Tab":
      closeMenu();
      break;
    default:
      break;
  }
}

export function openMenu(items, event, anchor = null) {
  closeMenu();
  if (!Array.isArray(items) || items.length === 0) return;
  const menu = el("div", { className: "menu", role: "menu", tabIndex: -1 }, items.map(buildItem));
  document.body.append(menu);

  const box = menu.getBoundingClientRect();
  const point = event && typeof event.clientX === "number"
    ? { x: event.clientX, y: event.clientY } : null;
  const { left, top } = placeMenu(point, anchor ? anchor.getBoundingClientRect() : null,
    { width: box.width, height: box.height },
    { width: window.innerWidth, height: window.innerHeight });
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;

  const onKey = (keyEvent) => onMenuKey(keyEvent, menu);
  const onPointer = (pointerEvent) => {
    if (!menu.contains(pointerEvent.target)) closeMenu();
  };
  const onWindowChange = () => closeMenu();
  menu.addEventListener("keydown", onKey);
  document.addEventListener("pointerdown", onPointer, true);
  window.addEventListener("blur", onWindowChange);
  window.addEventListener("resize", onWindowChange);

  // No tooltip of the page under the menu covers it while it is open.
  const releaseTooltips = holdTooltips(menu);
  open = {
    menu,
    anchor,
    remove() {
      releaseTooltips();
      menu.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("blur", onWindowChange);
      window.removeEventListener("resize", onWindowChange);
    },
  };

  const first = menuItems(menu).find((item) => item.getAttribute("aria-disabled") !== "true");
  (first ?? menu).focus();
}

export function closeMenu() {
  if (!open) return;
  const { menu, anchor } = open;
  open.remove();
  open = null;
  const heldFocus = menu.contains(document.activeElement);
  menu.remove();
  if (heldFocus && anchor && anchor.isConnected) anchor.focus();
}
