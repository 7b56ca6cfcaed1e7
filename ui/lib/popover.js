// A panel hung under the control that opened it. Not modal: Tab moves
// through it and out of it. One at a time.
import { el, focusKeySelector } from "./dom.js";

const MARGIN = 8;
const GAP = 4;
const FOCUSABLE = "button:not([disabled]), select:not([disabled]), input:not([disabled])";

let open = null;

export function popoverAnchor() {
  return open ? open.anchor : null;
}

export function placePopover(anchorRect, panelSize, viewport) {
  const left = Math.max(MARGIN,
    Math.min(anchorRect.right - panelSize.width, viewport.width - panelSize.width - MARGIN));
  let top = anchorRect.bottom + GAP;
  if (top + panelSize.height > viewport.height - MARGIN) {
    top = Math.max(MARGIN, anchorRect.top - panelSize.height - GAP);
  }
  return { left, top };
}

function place(panel, anchor) {
  const rect = anchor.getBoundingClientRect();
  const box = panel.getBoundingClientRect();
  const { left, top } = placePopover(rect, { width: box.width, height: box.height },
    { width: window.innerWidth, height: window.innerHeight });
  panel.style.left = `${left}px`;
  panel.style.top = `${top}px`;
}

export function openPopover(anchor, label, ...nodes) {
  closePopover();
  const panel = el("div", { className: "popover", role: "dialog", "aria-label": label, tabIndex: -1 },
    ...nodes);
  document.body.append(panel);
  place(panel, anchor);
  anchor.setAttribute("aria-expanded", "true");

  const focusKey = anchor.getAttribute("data-focus-key");
  const onKey = (event) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    closePopover({ restoreFocus: true });
  };
  const onPointer = (event) => {
    const target = event.target;
    if (panel.contains(target) || (open && open.anchor.contains(target))) return;
    closePopover();
  };
  const onFocusIn = (event) => {
    if (!panel.contains(event.target)) closePopover();
  };
  const onWindowChange = () => closePopover();

  panel.addEventListener("keydown", onKey);
  document.addEventListener("pointerdown", onPointer, true);
  document.addEventListener("focusin", onFocusIn);
  window.addEventListener("blur", onWindowChange);
  window.addEventListener("resize", onWindowChange);

  open = {
    anchor,
    panel,
    focusKey,
    remove() {
      panel.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("focusin", onFocusIn);
      window.removeEventListener("blur", onWindowChange);
      window.removeEventListener("resize", onWindowChange);
    },
  };

  const first = panel.querySelector(FOCUSABLE);
  (first ?? panel).focus();
  return panel;
}

export function closePopover({ restoreFocus = false } = {}) {
  if (!open) return;
  const { anchor, panel, focusKey } = open;
  open.remove();
  open = null;
  const heldFocus = panel.contains(document.activeElement);
  anchor.setAttribute("aria-expanded", "false");
  panel.remove();
  if (!restoreFocus && !heldFocus) return;
  let target = anchor;
  if (!anchor.isConnected && focusKey !== null) {
    target = document.querySelector(focusKeySelector(focusKey)) ?? anchor;
  }
  if (target.isConnected) target.focus();
}
