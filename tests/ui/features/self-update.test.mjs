// The self-update page: the dialog's words, and the controller driven
// through a fake shell (the commands answer when the test says so, and the
// progress event arrives as the test sends it).
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { installDom } from "../helpers/dom.mjs";
import { installStorage } from "../helpers/storage.mjs";
import { installFakeShell } from "../helpers/fake-shell.mjs";

installDom();
installStorage();
const { offerText, progressShare, progressText } = await import("../../../ui/features/self-update/format.js");
const feature = await import("../../../ui/features/self-update/index.js");
const { composeState, state, update } = await import("../../../ui/lib/store.js");
const { openSettings } = await import("../../../ui/features/settings/dialog.js");

const EVENT = "quillmar://self-update";
const OFFER = { version: "0.9.0", current_version: "0.8.0" };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

// The commands answer from `answers`: a value, a thrown failure, or a
// pending promise the test settles.
const answers = {};
const shell = installFakeShell({
  check_quillmar_update: () => answers.check(),
  install_quillmar_update: () => answers.install(),
  cancel_quillmar_update: () => answers.cancel(),
});

composeState([feature.initial(), { joining: false }]);
const host = document.createElement("div");
document.body.append(host);
let offers = 0;
const controller = feature.selfUpdate({ host, onOffer: () => { offers += 1; } });
await settle();

const $ = (id) => document.getElementById(id);
const shown = (id) => !$(id).classList.contains("hidden");
const dialogOpen = () => $("quillmar-update-dialog").hasAttribute("open");

beforeEach(() => {
  update((s) => {
    s.selfUpdate = feature.initial().selfUpdate;
    s.joining = false;
  });
  $("quillmar-update-dialog").removeAttribute("open");
  offers = 0;
  answers.check = () => OFFER;
  answers.install = () => new Promise(() => {});
  answers.cancel = () => null;
  shell.calls.length = 0;
});

test("what the dialog says about an offer and a download", () => {
  assert.equal(offerText(OFFER), "Version 0.9.0 is available. You have 0.8.0.");
  const cases = [
    [null, null, ""],
    [{ phase: "downloading", received: 0, total: null }, null, "Downloading update"],
    [{ phase: "downloading", received: 5, total: 0 }, null, "Downloading update"],
    [{ phase: "downloading", total: 400 }, 0, "0% downloaded"],
    [{ phase: "downloading", received: 262144, total: 614400 }, 262144 / 614400 * 100, "43% downloaded"],
    [{ phase: "downloading", received: 614400, total: 614400 }, 100, "100% downloaded"],
    // A server that sent more than it announced: the meter stops at full, the words do not.
    [{ phase: "downloading", received: 300, total: 200 }, 100, "150% downloaded"],
    [{ phase: "verifying" }, null, "Checking the downloaded update"],
    [{ phase: "installing" }, null, "Closing Quillmar and installing the update"],
    [{ phase: "cancelled" }, null, "Download stopped"],
  ];
  for (const [progress, share, text] of cases) {
    assert.equal(progressShare(progress), share, JSON.stringify(progress));
    assert.equal(progressText(progress), text, JSON.stringify(progress));
  }
});

test("the dialog is built once, with its parts in order", () => {
  assert.equal(document.querySelectorAll("#quillmar-update-dialog").length, 1);
  const dialog = $("quillmar-update-dialog");
  assert.equal(dialog.parentElement, host);
  assert.equal(dialog.getAttribute("aria-labelledby"), "quillmar-update-title");
  assert.equal(dialog.getAttribute("aria-describedby"), "quillmar-update-copy");
  assert.equal($("quillmar-update-title").textContent, "Update Quillmar");
  assert.equal($("quillmar-update-title").className, "display heading-sm");
  assert.equal(dialog.querySelector("p.quiet").textContent,
    "Quillmar checks the update before installing it. The app will close and reopen.");
  assert.equal($("quillmar-update-progress").getAttribute("role"), "status");
  assert.equal($("quillmar-update-progress").getAttribute("aria-live"), "polite");
  assert.equal($("quillmar-update-error").getAttribute("role"), "alert");
  assert.deepEqual([...dialog.querySelector(".dialog__foot").children].map((b) => [b.id, b.className, b.textContent]), [
    ["quillmar-update-stop", "btn btn--ghost hidden", "Stop download"],
    ["quillmar-update-later", "btn", "Later"],
    ["quillmar-update-install", "btn btn--primary", "Update and restart"],
  ]);
});

test("the check at launch keeps an offer quietly and a failure changes nothing", async () => {
  answers.check = () => { throw "Quillmar could not read the update manifest."; };
  await controller.find();
  assert.equal(state.selfUpdate.offer, null);
  answers.check = () => null;
  await controller.find();
  assert.equal(state.selfUpdate.offer, null);
  assert.equal(offers, 0);
  answers.check = () => OFFER;
  await controller.find();
  assert.deepEqual(state.selfUpdate.offer, OFFER);
  assert.equal(offers, 1);

  // Settings' check: a finding of nothing keeps the offer; a failure passes through.
  answers.check = () => null;
  assert.equal(await controller.check(), null);
  assert.deepEqual(state.selfUpdate.offer, OFFER);
  answers.check = () => { throw "offline"; };
  await assert.rejects(controller.check(), (e) => e === "offline");
  answers.check = () => ({ version: "1.0.0", current_version: "0.8.0" });
  assert.deepEqual(await controller.check(), { version: "1.0.0", current_version: "0.8.0" });
  assert.equal(state.selfUpdate.offer.version, "1.0.0");
  assert.equal(offers, 1, "only the check at launch tells the first-run card");
});

test("open does nothing without an offer or during a join", async () => {
  controller.open();
  assert.equal(dialogOpen(), false);
  await controller.find();
  update((s) => { s.joining = true; });
  controller.open();
  assert.equal(dialogOpen(), false);
  update((s) => { s.joining = false; });
  controller.open();
  assert.equal(dialogOpen(), true);
  assert.equal($("quillmar-update-copy").textContent, "Version 0.9.0 is available. You have 0.8.0.");
  assert.equal(shown("quillmar-update-progress"), false);
  $("quillmar-update-later").click();
  assert.equal(dialogOpen(), false);
});

test("an install follows the events to the end; a second press starts nothing", async () => {
  await controller.find();
  controller.open();
  $("quillmar-update-install").click();
  $("quillmar-update-install").click();
  await settle();
  assert.equal(shell.calls.filter((c) => c.name === "install_quillmar_update").length, 1);
  assert.equal($("quillmar-update-install").disabled, true);
  assert.equal($("quillmar-update-later").disabled, true);
  assert.equal(shown("quillmar-update-stop"), true);
  assert.equal($("quillmar-update-meter").classList.contains("meter--indeterminate"), true);
  assert.equal($("quillmar-update-status").textContent, "Downloading update");

  shell.emit(EVENT, { phase: "downloading", received: 307200, total: 614400 });
  assert.equal($("quillmar-update-meter").classList.contains("meter--indeterminate"), false);
  assert.equal($("quillmar-update-meter-fill").style.width, "50%");
  assert.equal($("quillmar-update-status").textContent, "50% downloaded");

  // Later and Escape do not close it while the install runs.
  $("quillmar-update-later").click();
  const escape = new window.Event("cancel", { cancelable: true });
  $("quillmar-update-dialog").dispatchEvent(escape);
  assert.equal(escape.defaultPrevented, true);
  assert.equal(dialogOpen(), true);

  shell.emit(EVENT, { phase: "verifying" });
  assert.equal(shown("quillmar-update-stop"), false, "no stop once the download is done");
  assert.equal($("quillmar-update-meter-fill").style.width, "");
  shell.emit(EVENT, { phase: "installing" });
  assert.equal($("quillmar-update-status").textContent, "Closing Quillmar and installing the update");
  assert.equal(state.selfUpdate.running, true);
});

test("a failed install shows its text and lets the player try again", async () => {
  await controller.find();
  controller.open();
  const install = deferred();
  answers.install = () => install.promise;
  $("quillmar-update-install").click();
  await settle();
  shell.emit(EVENT, { phase: "downloading", received: 262144, total: null });
  install.reject("another Quillmar update operation is already running");
  await settle();
  assert.equal(state.selfUpdate.running, false);
  assert.equal(shown("quillmar-update-error"), true);
  assert.equal($("quillmar-update-error").textContent, "another Quillmar update operation is already running");
  assert.deepEqual(state.selfUpdate.progress, { phase: "downloading", received: 262144, total: null });
  assert.equal($("quillmar-update-install").disabled, false);
  assert.equal(shown("quillmar-update-stop"), false);
  const escape = new window.Event("cancel", { cancelable: true });
  $("quillmar-update-dialog").dispatchEvent(escape);
  assert.equal(escape.defaultPrevented, false);

  // A new start clears the error.
  answers.install = () => new Promise(() => {});
  $("quillmar-update-install").click();
  await settle();
  assert.equal(shown("quillmar-update-error"), false);
  assert.equal(state.selfUpdate.running, true);
});

test("a stop ends in Download stopped without an error line, whatever the install answers", async () => {
  await controller.find();
  controller.open();
  for (const ending of ["event", "rejection"]) {
    const install = deferred();
    answers.install = () => install.promise;
    const cancel = deferred();
    answers.cancel = () => cancel.promise;
    $("quillmar-update-install").click();
    await settle();
    $("quillmar-update-stop").click();
    await settle();
    assert.equal($("quillmar-update-stop").textContent, "Stopping…");
    assert.equal($("quillmar-update-stop").disabled, true);
    cancel.resolve(null);
    if (ending === "event") shell.emit(EVENT, { phase: "cancelled" });
    install.reject(ending === "event" ? "the Quillmar update download was stopped" : "the update server failed");
    await settle();
    assert.equal(state.selfUpdate.running, false, ending);
    assert.equal(state.selfUpdate.stopping, false, ending);
    assert.deepEqual(state.selfUpdate.progress, { phase: "cancelled" }, ending);
    assert.equal($("quillmar-update-status").textContent, "Download stopped", ending);
    assert.equal(shown("quillmar-update-error"), false, ending);
  }
});

test("a refused stop shows its text and gives the button back", async () => {
  await controller.find();
  controller.open();
  $("quillmar-update-install").click();
  await settle();
  answers.cancel = () => { throw "Command cancel_quillmar_update not allowed by ACL"; };
  $("quillmar-update-stop").click();
  await settle();
  assert.equal(state.selfUpdate.stopping, false);
  assert.equal($("quillmar-update-stop").disabled, false);
  assert.equal($("quillmar-update-stop").textContent, "Stop download");
  assert.equal($("quillmar-update-error").textContent, "Command cancel_quillmar_update not allowed by ACL");
  // Not while verifying.
  shell.emit(EVENT, { phase: "verifying" });
  shell.calls.length = 0;
  $("quillmar-update-stop").click();
  await settle();
  assert.equal(shell.calls.length, 0);
});

test("the About section: the version, the offer or the last check, and Report a bug", async () => {
  let bugs = 0;
  let updates = 0;
  const check = { next: null };
  const draw = () => openSettings([feature.aboutSettingsSection({
    version: "0.8.0",
    onUpdate: () => { updates += 1; },
    onCheckUpdate: () => check.next(),
    onReportBug: () => { bugs += 1; },
  })]);
  document.body.append(Object.assign(document.createElement("dialog"), { id: "info-dialog" }));
  const dialog = document.getElementById("info-dialog");
  dialog.append(Object.assign(document.createElement("h2"), { id: "info-dialog-title" }),
    Object.assign(document.createElement("div"), { id: "info-dialog-body" }));
  const section = () => document.querySelector("#info-dialog-body .settings__section");
  const button = (text) => [...section().querySelectorAll("button")].find((b) => b.textContent === text);
  const note = () => section().querySelector("p.quiet")?.textContent ?? null;

  draw();
  assert.equal(section().querySelector("h3").textContent, "About");
  assert.equal(section().querySelector("p.data").textContent, "Quillmar 0.8.0");
  assert.equal(note(), null);
  assert.equal(section().querySelectorAll(".settings__hint").length, 0, "no empty hint line");
  button("Report a bug").click();
  assert.equal(bugs, 1);

  const cases = [
    { answer: () => Promise.reject("offline"), note: "Quillmar could not check for updates." },
    { answer: () => Promise.resolve(null), note: "This is the latest version." },
  ];
  for (const c of cases) {
    const pending = deferred();
    check.next = () => pending.promise;
    button("Check for updates").click();
    assert.equal(note(), "Checking…");
    assert.equal(button("Check for updates").getAttribute("aria-disabled"), "true");
    button("Check for updates").click();  // ignored while checking
    c.answer().then(pending.resolve, pending.reject);
    await settle();
    await settle();
    assert.equal(note(), c.note);
    assert.equal(button("Check for updates").hasAttribute("aria-disabled"), false);
  }
  // The outcome lives for the page's life: Settings opened again shows it.
  draw();
  assert.equal(note(), "This is the latest version.");

  // A check that finds a release shows it, with Update.
  check.next = async () => { update((s) => { s.selfUpdate = { ...s.selfUpdate, offer: OFFER }; }); return OFFER; };
  button("Check for updates").click();
  await settle();
  await settle();
  assert.equal(section().querySelector(".settings__row p").textContent, "Version 0.9.0 is available.");
  assert.equal(button("Check for updates"), undefined);
  button("Update").click();
  assert.equal(updates, 1);

  update((s) => { s.selfUpdate = { ...s.selfUpdate, offer: null }; });
  openSettings([feature.aboutSettingsSection({ version: null })]);
  assert.equal(section().querySelector("p.data").textContent, "Quillmar");
  assert.equal(note(), null, "after a check that found a release, the note is empty");
});
