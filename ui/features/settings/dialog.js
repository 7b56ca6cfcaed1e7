// The Settings panel, drawn in the shared dialog, and the three controls its
// sections draw with. Every control saves as it changes.
import { el, preserveFocus } from "../../lib/dom.js";
import { dialogIsOpen, openDialog } from "../../lib/dialog.js";
import { setPreference } from "../../lib/preferences.js";
import { update } from "../../lib/store.js";

export const SETTINGS_TITLE = "Settings";

export const START_AT_LOGIN_LABEL = "Start Quillmar in the background when I sign in";

function drawBody(sections, context) {
  const nodes = [];
  for (const draw of sections) {
    if (typeof draw !== "function") continue;
    const node = draw(context);
    if (node) nodes.push(node);
  }
  return nodes;
}

// The panel that owns the shared dialog's body right now: a redraw that
// arrives after the player closed Settings, or after another panel took
// the dialog, draws nothing.
let shownPanel = 0;
let panels = 0;

function onScreen(panel) {
  const title = document.getElementById("info-dialog-title");
  return panel === shownPanel && dialogIsOpen() && title !== null && title.textContent === SETTINGS_TITLE;
}

// Opens (or, when open, replaces) the Settings panel with the sections'
// draw functions, called in order on every draw.
export function openSettings(sections) {
  const list = [...(sections ?? [])];
  const context = { change, redraw };
  panels += 1;
  const panel = panels;

  function draw() {
    openDialog(SETTINGS_TITLE, ...drawBody(list, context));
  }

  function redraw() {
    if (!onScreen(panel)) return;
    const body = document.getElementById("info-dialog-body");
    if (body) preserveFocus(body, draw);
    else draw();
  }

  // A refused value is not saved, and the redraw snaps the control back.
  function change(name, value) {
    setPreference(name, value);
    update(() => {});
    redraw();
  }

  shownPanel = panel;
  draw();
  return { redraw, change };
}

export function section(title, ...children) {
  return el("section", { className: "settings__section" },
    el("h3", { className: "label" }, String(title)), ...children);
}

export function toggle(id, label, on, onChange, disabled = false) {
  const box = el("input", {
    type: "checkbox",
    id,
    checked: Boolean(on),
    disabled: Boolean(disabled),
    dataset: { focusKey: id },
  });
  box.addEventListener("change", () => {
    if (typeof onChange === "function") onChange(box.checked);
  });
  return el("label", { className: "settings__toggle", htmlFor: id }, box, el("span", null, String(label)));
}

export function choice(id, label, values, current, text, onChange, disabled = false, parse = Number) {
  const select = el("select", { id, disabled: Boolean(disabled), dataset: { focusKey: id } },
    (values ?? []).map((value) => el("option", {
      value: String(value),
      selected: value === current,
    }, String(typeof text === "function" ? text(value) : value))));
  select.addEventListener("change", () => {
    if (typeof onChange === "function") onChange(parse(select.value));
  });
  return el("label", { className: "settings__choice", htmlFor: id },
    el("span", null, String(label)), select);
}
