// The one modal dialog of the page, "info-dialog", which every panel borrows.
import { fill } from "./dom.js";

function dialogElement() {
  return document.getElementById("info-dialog");
}

function isOpen(dialog) {
  return dialog.open === true || dialog.hasAttribute("open");
}

export function openDialog(title, ...nodes) {
  const dialog = dialogElement();
  if (!dialog) return;
  const heading = document.getElementById("info-dialog-title");
  const body = document.getElementById("info-dialog-body");
  if (heading) heading.textContent = String(title);
  if (body) fill(body, ...nodes);
  if (isOpen(dialog)) return;
  if (typeof dialog.showModal === "function") dialog.showModal();
  else dialog.setAttribute("open", "");
}

export function closeDialog() {
  const dialog = dialogElement();
  if (!dialog || !isOpen(dialog)) return;
  if (typeof dialog.close === "function") dialog.close();
  else dialog.removeAttribute("open");
}

export function dialogIsOpen() {
  const dialog = dialogElement();
  return dialog ? isOpen(dialog) : false;
}
