// The one modal dialog of the page, "info-dialog", which every panel borrows.
import { el, fill } from "./dom.js";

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

// A question in the shared dialog with its action and Cancel. Cancel comes
// first and takes the focus, so a stray Enter never runs the action; Escape
// and the dialog's × cancel as Cancel does. `onConfirm` runs after the
// dialog closed. Returns the two buttons.
export function confirmDialog(title, { body = [], action, actionId = null, onConfirm = () => {} }) {
  const cancel = el("button", { type: "button", className: "btn", dataset: { confirm: "cancel" }, onclick: closeDialog },
    "Cancel");
  const confirm = el("button", {
    type: "button", className: "btn btn--primary", id: actionId, dataset: { confirm: "action" },
    onclick: () => { closeDialog(); onConfirm(); },
  }, action);
  openDialog(title, ...body, el("div", { className: "dialog__actions" }, cancel, confirm));
  cancel.focus();
  return { cancel, confirm };
}
