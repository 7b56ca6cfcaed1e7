// The Privacy section of Settings, drawn through the real Settings panel.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { installDom } from "../helpers/dom.mjs";
import { installStorage } from "../helpers/storage.mjs";

installDom();
installStorage();
const { openSettings } = await import("../../../ui/features/settings/dialog.js");
const { privacySettingsSection, TELEMETRY_LABEL, TELEMETRY_SUMMARY } =
  await import("../../../ui/features/settings/privacy.js");
const { trackEvent } = await import("../../../ui/lib/shell.js");

beforeEach(() => {
  installStorage();
  document.body.innerHTML = "";
  const dialog = document.createElement("dialog");
  dialog.id = "info-dialog";
  const title = Object.assign(document.createElement("h2"), { id: "info-dialog-title" });
  const body = Object.assign(document.createElement("div"), { id: "info-dialog-body" });
  dialog.append(title, body);
  document.body.append(dialog);
});

const box = () => document.getElementById("settings-telemetry");
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const changeTo = (checked) => {
  box().checked = checked;
  box().dispatchEvent(new Event("change"));
};

test("no section without a capture client or a status, whatever shared says", () => {
  for (const telemetry of [null, { available: false, shared: true }, { shared: true }]) {
    openSettings([privacySettingsSection({ telemetry, onTelemetry: async () => telemetry })]);
    assert.equal(box(), null);
    assert.equal(document.querySelector(".settings__section"), null);
  }
});

test("the section's title, toggle, hint and details button", () => {
  let details = 0;
  openSettings([privacySettingsSection({
    telemetry: { available: true, shared: true },
    onTelemetry: async (shared) => ({ available: true, shared }),
    onTelemetryDetails: () => { details += 1; },
  })]);
  const section = document.querySelector(".settings__section");
  assert.equal(section.querySelector("h3").textContent, "Privacy");
  assert.equal(box().checked, true);
  assert.equal(section.querySelector(".settings__toggle span").textContent, TELEMETRY_LABEL);
  assert.equal(section.querySelector("p.settings__hint").textContent, TELEMETRY_SUMMARY);
  const button = section.querySelector("button");
  assert.equal(button.className, "btn btn--sm btn--utility");
  assert.equal(button.textContent, "What is sent");
  button.click();
  assert.equal(details, 1);
  // Title, toggle, hint, button: in this order.
  assert.deepEqual([...section.children].map((n) => n.tagName), ["H3", "LABEL", "P", "BUTTON"]);
});

test("a refused change rolls the toggle back; a saved one survives other redraws", async () => {
  let refuse = true;
  const calls = [];
  const panel = openSettings([privacySettingsSection({
    telemetry: { available: true, shared: true },
    onTelemetry: async (shared) => {
      calls.push(shared);
      if (refuse) throw "could not save the telemetry choice at /x/telemetry.json";
      return { available: true, shared };
    },
  })]);
  changeTo(false);
  await settle();
  assert.equal(box().checked, true);
  assert.deepEqual(calls, [false]);
  assert.equal(document.querySelector("#info-dialog-body").textContent.includes("could not save"), false);

  refuse = false;
  changeTo(false);
  await settle();
  assert.equal(box().checked, false);
  panel.redraw();  // another control's redraw
  assert.equal(box().checked, false);
});

test("a second change before the first answer sends a second call; each answer lands", async () => {
  const pending = [];
  openSettings([privacySettingsSection({
    telemetry: { available: true, shared: false },
    onTelemetry: (shared) => new Promise((resolve) => pending.push(() => resolve({ available: true, shared }))),
  })]);
  changeTo(true);
  assert.equal(box().disabled, false);
  changeTo(false);
  assert.equal(pending.length, 2);
  pending[0]();
  await settle();
  assert.equal(box().checked, true);
  pending[1]();
  await settle();
  assert.equal(box().checked, false);
});

test("trackEvent without a native bridge neither throws nor logs", () => {
  const errors = [];
  const original = console.error;
  console.error = (...args) => errors.push(args);
  try {
    assert.equal(trackEvent({ event: "alert_watch_removed" }), undefined);
  } finally {
    console.error = original;
  }
  assert.deepEqual(errors, []);
});

test("a build without a page that says what is sent draws no details button", () => {
  openSettings([privacySettingsSection({
    telemetry: { available: true, shared: false },
    onTelemetry: async (shared) => ({ available: true, shared }),
    onTelemetryDetails: null,
  })]);
  const section = document.querySelector(".settings__section");
  assert.deepEqual([...section.children].map((n) => n.tagName), ["H3", "LABEL", "P"]);
});
