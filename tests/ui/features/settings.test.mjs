// The Settings panel's controls and its drawing, on a DOM of its own.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { installDom } from "../helpers/dom.mjs";
import { installStorage } from "../helpers/storage.mjs";

installDom();
installStorage();
const { choice, openSettings, section, toggle } = await import("../../../ui/features/settings/dialog.js");
const { closeDialog } = await import("../../../ui/lib/dialog.js");
const { preferences, reloadPreferences } = await import("../../../ui/lib/preferences.js");

beforeEach(() => {
  installStorage();
  reloadPreferences();
  document.body.innerHTML = "";
  const dialog = document.createElement("dialog");
  dialog.id = "info-dialog";
  const title = Object.assign(document.createElement("h2"), { id: "info-dialog-title" });
  const body = Object.assign(document.createElement("div"), { id: "info-dialog-body" });
  dialog.append(title, body);
  document.body.append(dialog);
});

const body = () => document.getElementById("info-dialog-body");

test("the three controls are built with their ids, focus keys and values", () => {
  const changes = [];
  const box = toggle("alerts-on", "Alert me", true, (on) => changes.push(on), true);
  assert.equal(box.className, "settings__toggle");
  assert.equal(box.htmlFor, "alerts-on");
  const input = box.querySelector("input");
  assert.deepEqual([input.type, input.id, input.checked, input.disabled, input.getAttribute("data-focus-key")],
    ["checkbox", "alerts-on", true, true, "alerts-on"]);
  assert.equal(box.querySelector("span").textContent, "Alert me");

  const numeric = choice("ping", "Ping is green below", [50, 80, 100], 80, (v) => `${v} ms`, (v) => changes.push(v));
  const select = numeric.querySelector("select");
  assert.deepEqual([...select.options].map((o) => [o.value, o.textContent, o.selected]),
    [["50", "50 ms", false], ["80", "80 ms", true], ["100", "100 ms", false]]);
  select.value = "100";
  select.dispatchEvent(new window.Event("change"));
  const strings = choice("style", "Style", ["popup", "system"], "system", String, (v) => changes.push(v), false, String);
  strings.querySelector("select").value = "popup";
  strings.querySelector("select").dispatchEvent(new window.Event("change"));
  assert.deepEqual(changes, [100, "popup"]);
  // Strict equality: the text "80" is not the number 80.
  const loose = choice("ping2", "Ping", [50, 80], "80", String, () => {});
  assert.equal([...loose.querySelectorAll("option")].some((o) => o.defaultSelected), false);

  const part = section("Server list", box);
  assert.equal(part.tagName, "SECTION");
  assert.equal(part.className, "settings__section");
  assert.equal(part.firstElementChild.outerHTML, '<h3 class="label">Server list</h3>');
});

test("a section may leave itself out, and a refused value snaps back", () => {
  let context = null;
  openSettings([
    (given) => { context = given; return section("Server list",
      choice("ping-good", "Ping", [50, 80, 100], preferences().pingGood, String, (v) => given.change("pingGood", v))); },
    () => null,
    () => section("About"),
  ]);
  assert.equal(document.getElementById("info-dialog-title").textContent, "Settings");
  assert.deepEqual([...body().querySelectorAll("h3")].map((h) => h.textContent), ["Server list", "About"]);
  context.change("pingGood", 70);
  assert.equal(body().querySelector("#ping-good").value, "80", "not one of the choices: the saved value is drawn");
  context.change("pingGood", 50);
  assert.equal(body().querySelector("#ping-good").value, "50");
  assert.equal(JSON.parse(localStorage.getItem("quillmar.preferences")).pingGood, 50);
});

test("a redraw after the panel was closed or replaced draws nothing", () => {
  let context = null;
  openSettings([(given) => { context = given; return section("Server list"); }]);
  closeDialog();
  context.redraw();
  assert.equal(document.getElementById("info-dialog").hasAttribute("open"), false, "Settings does not come back");

  openSettings([(given) => { context = given; return section("Server list"); }]);
  const stale = context;
  openSettings([() => section("Discord")]);
  stale.redraw();
  assert.deepEqual([...body().querySelectorAll("h3")].map((h) => h.textContent), ["Discord"]);
});
