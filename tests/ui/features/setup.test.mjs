// The setup screens' logic: the program rows, the primary action, the
// install wording and outcomes, "changed" in the dialog, the game a commit
// opens on, the two wording tables; and the view against a scripted shell:
// setup telemetry, the release status of the channel last asked for, an
// install that ends deferred, progress applied only for the running
// install, and one meter repaint per animation frame.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { installDom } from "../helpers/dom.mjs";
import { installStorage } from "../helpers/storage.mjs";
import { installFakeShell } from "../helpers/fake-shell.mjs";

installDom();
let storage = installStorage();
const { state } = await import("../../../ui/lib/store.js");
const { forgetUnsaved } = await import("../../../ui/lib/storage.js");
const rules = await import("../../../ui/features/setup/rules.js");
const { OTHER_WORDS, WINDOWS_WORDS, wordsFor } = await import("../../../ui/features/setup/wording.js");
const { initialRecord, setupView } = await import("../../../ui/features/setup/view.js");
const { installSettingsSection } = await import("../../../ui/features/setup/settings-section.js");

const MiB = 1024 * 1024;
const ROOT = "/games/mohaa";
const INSTALL = { root: ROOT, products: ["allied_assault", "spearhead"], playable: ["allied_assault", "spearhead"] };
const LINUX = OTHER_WORDS;

function inventory(installed = [], rebornBuild = { state: "absent" }) {
  return {
    original_installed: installed.includes("original"),
    openmohaa_installed: installed.includes("openmohaa"),
    reborn_installed: installed.includes("reborn"),
    reborn_current: rebornBuild.state === "current",
    reborn_build: rebornBuild,
    selected: null,
  };
}

function overview({ installed = [], engines = ["openmohaa", "reborn", "original"], resolved = null, supported = true,
  platform = "linux", rebornBuild } = {}) {
  return {
    capabilities: { platform, engines },
    inventory: inventory(installed, rebornBuild),
    resolved,
    selection_error: resolved === null ? "no engine is installed" : null,
    reborn: { version: "1.12", filename: "reborn.zip", size: 40 * MiB, sha256: "ab".repeat(32), supported },
  };
}

function available({ version = "v0.82.1", size = 30 * MiB, offerId = 0, build = { state: "absent" },
  activity = "confirmed_stopped", prerelease = false, channel = "stable" } = {}) {
  return {
    availability: "available",
    target: "linux_amd64",
    installed_build: build,
    activity: { state: activity, running: activity === "running" ? ["game"] : [] },
    package: { offer_id: offerId, channel, version, prerelease, asset_name: "openmohaa.zip", size,
      digest: `sha256:${"cd".repeat(32)}` },
  };
}

// A state record with the given fields over the initial one.
const record = (fields) => ({ ...initialRecord(), busy: false, candidate: INSTALL, game: "allied_assault", ...fields });
const dialogRecord = (fields) => record({
  mode: "change",
  current: { root: ROOT, engine: "openmohaa", game: "allied_assault", playable: "allied_assault,spearhead" },
  ...fields,
});

test("each program row's state text, first match wins", () => {
  const cases = [
    ["installed in the dialog, the session's folder and engine", dialogRecord({ overview: overview({ installed: ["openmohaa"] }) }),
      "openmohaa", "Installed \u00B7 in use"],
    ["installed in the dialog, another folder", dialogRecord({ candidate: { ...INSTALL, root: "/other" },
      overview: overview({ installed: ["openmohaa"] }) }), "openmohaa", "Installed"],
    ["installed on the first run", record({ overview: overview({ installed: ["reborn"] }) }), "reborn", "Installed"],
    ["original missing", record({ overview: overview() }), "original", "Not found"],
    ["Reborn not supported", record({ overview: overview({ supported: false }),
      storage: { status: "protected" } }), "reborn", "Needs Wine"],
    ["protected folder", record({ overview: overview(), storage: { status: "protected" } }), "reborn", "Needs a copy"],
    ["Reborn's package size", record({ overview: overview() }), "reborn", "40.0 MB download"],
    ["OpenMoHAA's offered size", record({ overview: overview(), openStatus: available() }), "openmohaa", "30.0 MB download"],
    ["OpenMoHAA without a release status", record({ overview: overview() }), "openmohaa", "Not installed"],
    ["OpenMoHAA unsupported here", record({ overview: overview(),
      openStatus: { availability: "unsupported", os: "linux", architecture: "sparc" } }), "openmohaa", "Not installed"],
  ];
  for (const [name, v, engine, text] of cases) assert.equal(rules.rowState(v, engine, LINUX), text, name);
  assert.equal(rules.rowState(record({ overview: overview({ supported: false }) }), "reborn", WINDOWS_WORDS),
    "Windows only");
});

test("the details of the Reborn and OpenMoHAA rows", () => {
  const reborn = [
    [{ state: "known_other", version: "Reborn 1.11" }, true,
      ["Reborn 1.11 is installed. Quillmar will not call it current."], "Install Reborn 1.12 (40.0 MB)"],
    [{ state: "unknown" }, true, ["Reborn files are present, but this version is unknown."], "Install Reborn 1.12 (40.0 MB)"],
    [{ state: "current" }, false, [LINUX.rebornUnsupportedDetail], "Reinstall this version (40.0 MB)"],
    [{ state: "absent" }, true, [], "Install Reborn 1.12 (40.0 MB)"],
  ];
  for (const [build, supported, notes, label] of reborn) {
    const o = overview({ installed: ["reborn"], rebornBuild: build, supported });
    assert.deepEqual(rules.rebornNotes(record({ overview: o }), LINUX), notes, build.state);
    assert.equal(rules.rebornButtonLabel(o), label, build.state);
  }

  const installedNotes = [
    [{ state: "absent" }, null],
    [{ state: "current" }, "This exact version is installed."],
    [{ state: "unknown" }, "OpenMoHAA is installed, but this version is unknown."],
    [{ state: "known_other", version: "v0.83.0", relation: "older" }, "v0.83.0 is installed, which is newer than this one."],
    [{ state: "known_other", version: "v0.82.1", relation: "same_version" },
      "v0.82.1 is installed, from a different release file."],
    [{ state: "known_other", version: "v0.80.0", relation: "newer" }, "v0.80.0 is installed."],
    [{ state: "known_other", version: "nightly", relation: "incomparable" }, "nightly is installed."],
  ];
  for (const [build, note] of installedNotes) {
    assert.equal(rules.openMohaaInstalledNote(available({ build })), note, JSON.stringify(build));
  }

  const running = "OpenMoHAA is running. Close it first \u2014 Quillmar will not replace files a running program is using.";
  assert.equal(rules.openMohaaRunningNote(available({ build: { state: "current" }, activity: "running" })), running);
  assert.equal(rules.openMohaaRunningNote(available({ build: { state: "absent" }, activity: "running" })), null,
    "nothing installed, nothing to close");
  assert.equal(rules.openMohaaRunningNote(available({ build: { state: "current" }, activity: "unknown" })), null);
});

test("the install button's wording comes from the installed build's state and relation alone", () => {
  const cases = [
    [{ state: "absent" }, "Install v0.82.1 (30.0 MB)"],
    [{ state: "unknown" }, "Install v0.82.1 (30.0 MB)"],
    [{ state: "current" }, "Reinstall this version (30.0 MB)"],
    // The installed version's text plays no part: "v0.90" is newer as text, yet the relation says update.
    [{ state: "known_other", version: "v0.90", relation: "newer" }, "Update to v0.82.1 (30.0 MB)"],
    [{ state: "known_other", version: "v0.10", relation: "older" }, "Go back to v0.82.1 (30.0 MB)"],
    [{ state: "known_other", version: "v0.82.1", relation: "same_version" }, "Reinstall v0.82.1 (30.0 MB)"],
    [{ state: "known_other", version: "x", relation: "incomparable" }, "Install v0.82.1 (30.0 MB)"],
  ];
  for (const [build, label] of cases) assert.equal(rules.openMohaaButtonLabel(available({ build })), label, JSON.stringify(build));
  assert.equal(rules.openMohaaButtonLabel({ availability: "unsupported" }), null);
});

test("the note after an OpenMoHAA install", () => {
  const cases = [
    [{ outcome: "deferred", reason: "client_running" },
      "OpenMoHAA was running when the download finished, so nothing in the folder was changed. Close the game and try again."],
    [{ outcome: "deferred", reason: "client_state_unknown" },
      "Quillmar could not confirm OpenMoHAA was closed when the download finished, so nothing in the folder was changed. "
      + "Close the game and try again."],
    [{ outcome: "updated", files: 3, replaced: 2 }, "OpenMoHAA is now v0.82.1, and active."],
    [{ outcome: "installed", files: 3 }, "OpenMoHAA v0.82.1 is installed and active."],
  ];
  for (const [outcome, note] of cases) {
    assert.equal(rules.outcomeNote({ engine: "openmohaa", outcome, version: "v0.82.1" }), note, outcome.outcome);
  }
  assert.equal(rules.outcomeNote({ engine: "reborn" }), null);
  assert.equal(rules.outcomeNote(null), null);
});

test("the primary action, first matching row, on the first run and in the dialog", () => {
  const ready = overview({ installed: ["openmohaa"], resolved: "openmohaa" });
  const bare = overview();
  const cases = [
    ["dialog, folder missing", dialogRecord({ candidate: null, missing: ROOT }), "Choose a game folder", null],
    ["no overview yet", record({ overview: null }), "Choose a game program", null],
    ["nothing selected", record({ overview: bare, selected: null }), "Choose a game program", null],
    ["Reborn unsupported, even installed", record({ overview: overview({ installed: ["reborn"], supported: false }),
      selected: "reborn" }), "Choose an available program", null],
    ["installed, first run", record({ overview: ready, selected: "openmohaa" }), "Continue to servers", "commit"],
    ["installed, dialog, nothing changed", dialogRecord({ overview: ready, selected: "openmohaa" }), "No changes", null],
    ["installed, dialog, another folder", dialogRecord({ candidate: { ...INSTALL, root: "/other" }, overview: ready,
      selected: "openmohaa" }), "Use this folder", "commit"],
    ["installed, dialog, another game", dialogRecord({ overview: ready, selected: "openmohaa", game: "spearhead" }),
      "Use this folder", "commit"],
    ["installed, dialog, another engine", dialogRecord({ overview: overview({ installed: ["openmohaa", "reborn"] }),
      selected: "reborn" }), "Switch to Reborn", "commit"],
    ["original not installed", record({ overview: bare, selected: "original" }), "Choose an available program", null],
    ["protected folder", record({ overview: bare, selected: "reborn", storage: { status: "protected" } }),
      "Make a copy to install Reborn", null],
    ["no download size", record({ overview: bare, selected: "openmohaa" }), "OpenMoHAA can't be installed right now", null],
    ["install, first run", record({ overview: bare, selected: "openmohaa", openStatus: available() }),
      "Install OpenMoHAA (30.0 MB) and continue", "install"],
    ["install, dialog", dialogRecord({ overview: bare, selected: "reborn" }), "Install Reborn (40.0 MB) and switch", "install"],
  ];
  for (const [name, v, label, action] of cases) assert.deepEqual(rules.primaryAction(v), { label, action }, name);
});

test("what counts as a change in the dialog, and the game a commit opens on", () => {
  const o = overview({ installed: ["openmohaa", "reborn"] });
  const changes = [
    ["same everything", {}, false],
    ["another folder", { candidate: { ...INSTALL, root: "/other" } }, true],
    ["another engine", { selected: "reborn" }, true],
    ["another game", { game: "spearhead" }, true],
    ["the folder plays more games now", { candidate: { ...INSTALL, playable: ["allied_assault", "spearhead", "breakthrough"] } },
      true],
    ["no candidate", { candidate: null }, false],
  ];
  for (const [name, fields, expected] of changes) {
    assert.equal(rules.changed(dialogRecord({ overview: o, selected: "openmohaa", ...fields })), expected, name);
  }

  const games = [
    ["dialog: the session's game when the folder plays it", dialogRecord({ game: "spearhead" }), "allied_assault"],
    ["dialog: the view's game when the folder lost the session's",
      dialogRecord({ candidate: { ...INSTALL, playable: ["spearhead"] }, game: "spearhead" }), "spearhead"],
    ["first run: the view's game", record({ game: "spearhead" }), "spearhead"],
    ["first run: the folder's default game", record({ game: null }), "allied_assault"],
  ];
  for (const [name, v, game] of games) assert.equal(rules.commitGame(v), game, name);
  assert.equal(rules.opensOnHint(record({})), "Opens on Allied Assault. Switch to Spearhead from the title bar.");
  assert.equal(rules.opensOnHint(record({ candidate: { ...INSTALL, playable: ["allied_assault"] } })), null);
});

test("the two wording tables differ only in the texts that name the system", () => {
  assert.equal(wordsFor("windows"), WINDOWS_WORDS);
  for (const platform of ["linux", "macos", "unsupported", null]) assert.equal(wordsFor(platform), OTHER_WORDS, String(platform));
  assert.deepEqual(WINDOWS_WORDS, {
    descriptions: {
      original: "The game program you already have, unchanged.",
      openmohaa: "Open-source rebuild of the game, made for modern Windows and still updated.",
      reborn: "The original game with community fixes. Windows only.",
    },
    rebornUnsupported: "Windows only",
    rebornUnsupportedDetail: "This legacy Reborn package supports Windows only.",
    unavailable: "Not on this computer",
    unavailableHint: null,
    runnerCannot: "Can't start here",
    runnerCannotDetail: "This computer cannot start the game's 32-bit programs.",
    protectedNote: "Windows protects this game folder, so maps and game programs can't be installed into it. ",
  });
  assert.deepEqual(OTHER_WORDS, {
    descriptions: {
      original: "The game program you already have, unchanged.",
      openmohaa: "Open-source rebuild of the game, native on Linux and still updated.",
      reborn: "The original game with community fixes. Runs through Wine.",
    },
    rebornUnsupported: "Needs Wine",
    rebornUnsupportedDetail: "This legacy Reborn package runs only through Wine, which Quillmar did not find.",
    unavailable: "Needs Wine",
    unavailableHint: "Install Wine from your system's software centre or package manager (the \u201Cwine\u201D package), "
      + "then open Quillmar again.",
    runnerCannot: "Wine can't start it",
    runnerCannotDetail: "This Wine cannot start 32-bit Windows programs, and the game's programs are 32-bit. Install "
      + "Wine's 32-bit part (on Debian and Ubuntu, the \u201Cwine32\u201D package), then open Quillmar again.",
    protectedNote: "Your system protects this game folder, so maps and game programs can't be installed into it. ",
  });
});

test("the Settings section shows the session and opens the dialog", () => {
  Object.assign(state, { install: { root: "\\\\?\\C:\\Games\\MOHAA", playable: ["allied_assault"] }, game: "spearhead" });
  let opened = 0;
  const node = installSettingsSection({ engine: "OpenMoHAA", onChangeInstall: () => { opened += 1; } })();
  assert.equal(node.querySelector("h3").textContent, "Game and engine");
  assert.equal(node.querySelector(".settings__value").textContent, "Spearhead \u00B7 OpenMoHAA");
  assert.equal(node.querySelector(".settings__hint").textContent, "C:\\Games\\MOHAA");
  node.querySelector("button").click();
  assert.equal(opened, 1);
  Object.assign(state, { install: null, game: "allied_assault" });
});

// ---- the view against a scripted shell ----

const settle = async () => {
  for (let i = 0; i < 20; i += 1) await new Promise((resolve) => setImmediate(resolve));
};

let shell;
let held;
let answers;
let frames;

// Commands answer from `answers` (a value or a function of the arguments);
// a command named in `hold` waits until the test settles it.
function scripted(hold = []) {
  held = [];
  const handlers = {};
  const names = ["detect_install", "identify_install", "pick_install_folder", "engine_overview", "select_engine",
    "openmohaa_status", "install_openmohaa", "cancel_openmohaa_install", "install_reborn", "cancel_reborn_install",
    "installation_storage", "pick_copy_destination", "copy_game_installation", "cancel_game_installation_copy",
    "track_event", "check_windows_runner"];
  for (const name of names) {
    handlers[name] = (args) => {
      if (hold.includes(name)) return new Promise((resolve, reject) => held.push({ name, args, resolve, reject }));
      const answer = answers[name];
      if (answer instanceof Error) throw answer.message;
      return typeof answer === "function" ? answer(args) : answer ?? null;
    };
  }
  shell = installFakeShell(handlers);
  return shell;
}

const take = (name) => {
  const index = held.findIndex((call) => call.name === name);
  assert.ok(index >= 0, `${name} is not waiting`);
  return held.splice(index, 1)[0];
};
const callsOf = (name) => shell.calls.filter((call) => call.name === name).map((call) => call.args);
const tracked = () => callsOf("track_event").map((args) => args.event);

function mount(callbacks = {}) {
  document.body.replaceChildren();
  const root = document.createElement("div");
  const dialog = document.createElement("dialog");
  dialog.append(Object.assign(document.createElement("div"), { className: "dialog__body" }),
    Object.assign(document.createElement("div"), { className: "dialog__foot" }));
  dialog.children[0].setAttribute("data-setup-body", "");
  dialog.children[1].setAttribute("data-setup-foot", "");
  document.body.append(root, dialog);
  frames = [];
  const ready = [];
  const view = setupView({
    root, dialog, onReady: () => ready.push({ ...state }), requestFrame: (callback) => frames.push(callback), ...callbacks,
  });
  return { view, root, dialog, ready, $: (selector) => document.querySelector(selector) };
}

beforeEach(() => {
  storage = installStorage();
  forgetUnsaved();
  Object.assign(state, { install: null, engine: null, game: "allied_assault", rememberedInstall: null });
  answers = {
    detect_install: null,
    engine_overview: overview({ installed: ["openmohaa"], resolved: "openmohaa" }),
    installation_storage: { status: "writable" },
    openmohaa_status: available({ build: { state: "current" } }),
    select_engine: overview({ installed: ["openmohaa"], resolved: "openmohaa" }),
    track_event: null,
  };
});

test("setup telemetry is sent only on a first run that began without a remembered folder", async () => {
  const cases = [
    ["nothing remembered: the search finds the folder", null, INSTALL, { status: "writable" },
      [{ event: "setup_folder_found", method: "automatic" }]],
    ["nothing remembered: a protected folder", null, INSTALL, { status: "protected", folders: [ROOT], source_bytes: 10,
      suggested_destination: null }, [{ event: "setup_folder_found", method: "automatic" }, { event: "setup_folder_protected" }]],
    ["a remembered folder that is protected", ROOT, INSTALL, { status: "protected", folders: [ROOT], source_bytes: 10,
      suggested_destination: null }, []],
  ];
  for (const [name, remembered, found, status, events] of cases) {
    scripted();
    state.rememberedInstall = remembered;
    Object.assign(answers, { detect_install: found, installation_storage: status });
    const { view, ready } = mount();
    await view.detect();
    await settle();
    assert.deepEqual(tracked(), events, name);
    assert.equal(ready.length, 0, `${name}: the card stays`);
  }

  // A typed folder that is the wrong one is told apart from one that
  // cannot be read, in the player's words with the detection's text as the
  // detail (and no alert); then the dialog.
  const rejections = [
    ["no main, mainta, or maintt data directory found in \\\\?\\/tmp/empty", "not_a_game",
      "That folder holds no Medal of Honor game files."],
    ["install path is not a directory: /tmp/empty", "not_a_game", "There is no folder at that path."],
    ["could not inspect /tmp/empty", "unreadable", "That folder could not be read."],
  ];
  let view;
  let $;
  for (const [rejection, reason, lede] of rejections) {
    scripted();
    state.rememberedInstall = null;
    answers.detect_install = (args) => {
      if (args.selectedPath === null) return null;
      throw rejection;
    };
    ({ view, $ } = mount());
    await view.detect();
    const field = $("#setup-path");
    field.value = "/tmp/empty";
    field.dispatchEvent(new window.Event("input"));
    $("#setup-path-use").click();
    await settle();
    assert.deepEqual(tracked(), [{ event: "setup_folder_rejected", method: "typed", reason }], rejection);
    assert.equal($("#setup-error").textContent, "");
    assert.equal($("#setup-refusal-detail").textContent, rejection.replace("\\\\?\\", ""));
    assert.equal($("#setup-lede").textContent, lede);
    assert.equal($("#setup-use-parent"), null);
  }

  state.install = INSTALL;
  state.engine = "openmohaa";
  answers.identify_install = INSTALL;
  answers.pick_install_folder = "/tmp/other";
  await view.change();
  await settle();
  $("#change-folder-change").click();
  await settle();
  assert.equal(tracked().length, 1, "the dialog sends none");
});

test("a release-status answer for a channel no longer chosen is dropped", async () => {
  scripted(["openmohaa_status"]);
  answers.detect_install = INSTALL;
  answers.engine_overview = overview({ resolved: "openmohaa" });
  const { view, $ } = mount();
  const detecting = view.detect();
  await settle();
  take("openmohaa_status").resolve(available({ offerId: 0 }));
  await detecting;
  await settle();
  assert.equal($("#setup-primary").textContent, "Install OpenMoHAA (30.0 MB) and continue");

  const channel = (value) => {
    $("#setup-channel").value = value;
    $("#setup-channel").dispatchEvent(new window.Event("change"));
  };
  // The player picks the preview channel and goes back to stable before
  // either answer arrives; the preview answers come last.
  channel("preview");
  await settle();
  channel("stable");
  await settle();
  const late = take("openmohaa_status");
  const latest = take("openmohaa_status");
  assert.deepEqual([late.args.channel, latest.args.channel], ["preview", "stable"]);
  latest.resolve(available({ offerId: 3, version: "v0.82.1" }));
  await settle();
  late.resolve(available({ offerId: 1, version: "v0.83.0-rc1", prerelease: true, channel: "preview", size: 31 * MiB }));
  await settle();
  assert.equal($("#setup-release-version").textContent, "v0.82.1");
  assert.equal($("#setup-release-error"), null);
  assert.equal($("#setup-primary").textContent, "Install OpenMoHAA (30.0 MB) and continue");

  answers.install_openmohaa = null;
  $("#setup-primary").click();
  await settle();
  assert.deepEqual(callsOf("install_openmohaa"), [{ path: ROOT, offerId: 3 }], "the offer of the channel on screen");
});

test("an OpenMoHAA install that ends deferred remembers nothing and leaves the primary action as it was", async () => {
  scripted(["install_openmohaa"]);
  Object.assign(answers, { detect_install: INSTALL, engine_overview: overview({ resolved: "openmohaa" }),
    openmohaa_status: available() });
  const { view, $, ready } = mount();
  await view.detect();
  await settle();
  const before = $("#setup-primary").textContent;
  $("#setup-primary").click();
  await settle();
  assert.equal($("#setup-primary"), null, "the progress takes the button's place");
  take("install_openmohaa").resolve({
    package: available().package, outcome: { outcome: "deferred", reason: "client_running" },
    activity: { state: "running", running: ["game"] }, installed_build: { state: "absent" },
  });
  await settle();
  assert.equal($("#setup-primary").textContent, before);
  assert.equal($("#setup-outcome").textContent,
    "OpenMoHAA was running when the download finished, so nothing in the folder was changed. Close the game and try again.");
  assert.equal(callsOf("openmohaa_status").length, 2, "the release status is read again");
  assert.deepEqual(callsOf("select_engine"), []);
  assert.equal(storage.getItem("quillmar.engines"), null);
  assert.equal(storage.getItem("quillmar.install"), null);
  assert.equal(ready.length, 0);
});

test("progress events reach only the running install, and a burst repaints the meter once per frame", async () => {
  scripted(["install_reborn"]);
  Object.assign(answers, { detect_install: INSTALL, engine_overview: overview({ resolved: "reborn" }) });
  const { view, $ } = mount();
  await view.detect();
  await settle();
  shell.emit("quillmar://reborn-install", { received: 5, total: 10 });
  assert.equal(frames.length, 0, "no install runs yet");

  $("#setup-primary").click();
  await settle();
  const figure = () => $("#setup-install-progress [data-meter-text=install]").textContent;
  const width = () => $("#setup-install-progress .meter__fill").style.width;
  assert.equal(figure(), "Preparing download");
  const total = 128 * MiB;
  for (let received = 0; received <= total; received += 32 * 1024) {
    shell.emit("quillmar://reborn-install", { received, total });
    shell.emit("quillmar://openmohaa-install", { received: 1, total: 2 });
    shell.emit("quillmar://installation-copy", { copied_bytes: 1, total_bytes: 2, copied_files: 1, total_files: 2 });
  }
  assert.equal(frames.length, 1, "one frame asked for the whole burst");
  assert.equal(figure(), "Preparing download", "nothing painted before the frame");
  frames.shift()();
  assert.equal(figure(), "128 MB of 128 MB");
  assert.equal(width(), "100%");
  shell.emit("quillmar://reborn-install", { received: 64 * MiB, total });
  assert.equal(frames.length, 1, "the next event asks for the next frame");
  frames.shift()();
  assert.equal(figure(), "64.0 MB of 128 MB");
  assert.equal(width(), "50%");

  take("install_reborn").reject("Reborn download was cancelled");
  await settle();
  assert.equal($("#setup-error").textContent, "Reborn download was cancelled");
  assert.equal($("#setup-primary").disabled, false, "a failed install never leaves the view locked");
  shell.emit("quillmar://reborn-install", { received: 1, total });
  assert.equal(frames.length, 0, "the install has ended");
});

test("the card draws the Linux words until an overview names the platform", async () => {
  scripted(["engine_overview"]);
  Object.assign(answers, { detect_install: INSTALL, installation_storage: { status: "protected", folders: [ROOT],
    source_bytes: 3 * MiB, suggested_destination: "/home/p/MOHAA" } });
  const { view, $ } = mount();
  const detecting = view.detect();
  await settle();
  assert.match($("#setup-storage").textContent, /^Your system protects this game folder/);
  take("engine_overview").resolve(overview({ platform: "windows", supported: false, resolved: "reborn" }));
  await detecting;
  await settle();
  assert.match($("#setup-storage").textContent, /^Windows protects this game folder/);
  assert.equal($("[data-engine=reborn] .setup-program__state").textContent, "Windows only");
  assert.equal($("[data-engine=reborn] .setup-program__description").textContent,
    "The original game with community fixes. Windows only.");
});

// The overview of a build without the Reborn package's facts, as the
// native side answers it: no size, no digest, not supported, not packaged.
function unpackaged(fields = {}) {
  const o = overview(fields);
  return { ...o, reborn: { ...o.reborn, size: 0, sha256: "", supported: false, packaged: false } };
}

test("a build without the Reborn package offers no install, and a Reborn folder still runs", () => {
  const detail = "This Quillmar build carries no Reborn package, so it cannot install Reborn.";
  const absent = unpackaged();
  const present = unpackaged({ installed: ["reborn"], rebornBuild: { state: "unknown" } });
  const noWine = unpackaged({ engines: ["openmohaa"] });
  const cases = [
    // [what, record, row state, notes, primary action]
    ["not installed", record({ overview: absent, selected: "reborn" }), "Not in this build", [detail],
      { label: "Choose an available program", action: null }],
    ["not installed, protected folder", record({ overview: absent, selected: "reborn", storage: { status: "protected" } }),
      "Not in this build", [detail], { label: "Choose an available program", action: null }],
    ["installed, first run", record({ overview: present, selected: "reborn" }), "Installed",
      ["Reborn files are present, but this version is unknown.", detail],
      { label: "Continue to servers", action: "commit" }],
    ["installed, dialog", dialogRecord({ overview: present, selected: "reborn" }), "Installed",
      ["Reborn files are present, but this version is unknown.", detail],
      { label: "Switch to Reborn", action: "commit" }],
    ["no Wine: the host's reason first", record({ overview: noWine, selected: "reborn" }), "Needs Wine",
      [LINUX.rebornUnsupportedDetail], { label: "Choose an available program", action: null }],
  ];
  for (const [name, v, row, notes, primary] of cases) {
    assert.equal(rules.rowState(v, "reborn", LINUX), row, name);
    assert.deepEqual(rules.rebornNotes(v, LINUX), notes, name);
    assert.deepEqual(rules.primaryAction(v), primary, name);
    assert.equal(rules.downloadSize(v, "reborn"), null, name);
  }
  assert.equal(rules.engineAvailable(present, "reborn"), true);
  assert.equal(rules.engineAvailable(absent, "reborn"), false);
  assert.equal(rules.rebornPackaged(overview()), true, "an overview without the key is a packaged build's");
});

test("the Reborn row of a build without the package has no price and no install button", async () => {
  scripted();
  const present = unpackaged({ installed: ["openmohaa", "reborn"], resolved: "openmohaa",
    rebornBuild: { state: "unknown" } });
  Object.assign(answers, { detect_install: INSTALL, engine_overview: present });
  const { view, $ } = mount();
  await view.detect();
  await settle();
  $("#setup-engine-reborn, [data-engine=reborn] input[type=radio]").click();
  await settle();
  const row = $("[data-engine=reborn]");
  assert.equal(row.querySelector(".setup-program__state").textContent, "Installed");
  assert.match(row.textContent, /carries no Reborn package/);
  assert.equal([...row.querySelectorAll("button")].length, 0, "no install or reinstall button");
  assert.doesNotMatch(document.body.textContent, /\(0 B\)/);
});

test("a Reborn this build cannot install is told, not offered; a row's description chooses it", async () => {
  scripted();
  Object.assign(answers, { detect_install: INSTALL,
    engine_overview: unpackaged({ installed: ["openmohaa", "original"], resolved: "openmohaa" }) });
  const { view, $ } = mount();
  await view.detect();
  await settle();
  const reborn = $("[data-engine=reborn]");
  assert.equal(reborn.querySelector(".setup-program__state").textContent, "Not in this build");
  assert.equal(reborn.querySelectorAll("input, button").length, 0, "nothing to choose or press");
  assert.match(reborn.textContent, /carries no Reborn package, so it cannot install Reborn\./);
  assert.ok($("[data-engine=openmohaa] input[type=radio]").checked);

  // The original program's description, not its head: the row is chosen.
  $("[data-engine=original] .setup-program__description").click();
  await settle();
  assert.ok($("[data-engine=original] input[type=radio]").checked);
  assert.ok($("[data-engine=original]").classList.contains("setup-program--selected"));
});

test("the change dialog: a folder gone missing, Cancel; then a switch of engine committed through onApply", async () => {
  scripted();
  const applied = [];
  const { view, dialog, $ } = mount({ onApply: (...args) => applied.push(args) });
  const session = { ...INSTALL, root: ROOT };
  Object.assign(state, { install: session, engine: "openmohaa", game: "spearhead", rememberedInstall: null });
  answers.identify_install = new Error("install path is not a directory: \\\\?\\/games/mohaa");
  await view.change();
  await settle();
  assert.ok(dialog.hasAttribute("open"));
  assert.match($("#change-folder").textContent, /^Quillmar cannot find the game in this folder any more\./);
  assert.equal($("#change-primary").textContent, "Choose a game folder");
  assert.equal($("#change-primary").disabled, true);
  assert.match(document.querySelector("[data-setup-body]").textContent, /Choose the game folder first\./);
  $("#change-cancel").click();
  assert.equal(dialog.hasAttribute("open"), false);
  assert.deepEqual(applied, []);
  assert.equal(storage.getItem("quillmar.install"), null, "Cancel remembers nothing");

  answers.identify_install = session;
  answers.engine_overview = overview({ installed: ["openmohaa", "reborn"], resolved: "openmohaa" });
  answers.select_engine = overview({ installed: ["openmohaa", "reborn"], resolved: "reborn" });
  await view.change();
  await settle();
  assert.equal($("#change-primary").textContent, "No changes");
  $("#change-engine-reborn").click();
  assert.equal($("#change-primary").textContent, "Switch to Reborn");
  assert.equal($("#change-again").textContent, "Quillmar searches the server list again after the switch.");
  $("#change-primary").click();
  await settle();
  assert.deepEqual(callsOf("select_engine"), [{ path: ROOT, engine: "reborn" }]);
  assert.deepEqual(applied, [[session, "reborn", "spearhead"]], "the session's game, which the folder still plays");
  assert.equal(dialog.hasAttribute("open"), false);
  assert.equal(storage.getItem("quillmar.install"), ROOT);
  assert.deepEqual(JSON.parse(storage.getItem("quillmar.engines")), { [ROOT]: "reborn" });
  assert.deepEqual(JSON.parse(storage.getItem("quillmar.games")), { [ROOT]: "spearhead" });
  assert.deepEqual(tracked(), [], "the dialog sends no setup events");
  Object.assign(state, { install: null, engine: null, game: "allied_assault", rememberedInstall: null });
});

// The card is never a dead end: an engine this computer does not run is
// shown with why and how to get it; a failed release check says what
// failed and offers Try again; a folder without the game's packages says so.
test("the card names a missing Wine, a failed release check with Try again, and missing game files", async () => {
  scripted();
  const bare = {
    ...overview({ engines: ["openmohaa"], resolved: null }),
    unavailable: [
      { engine: "reborn", reason: "Reborn needs Wine, which Quillmar did not find" },
      { engine: "original", reason: "The original game needs Wine, which Quillmar did not find" },
    ],
    missing_packages: ["main"],
  };
  const failures = [
    { kind: "unreachable", detail: "GitHub request failed" },
    { kind: "unreachable", detail: "GitHub returned HTTP 403" },
  ];
  Object.assign(answers, {
    detect_install: INSTALL,
    engine_overview: bare,
    installation_storage: { status: "writable" },
    openmohaa_status: () => { throw failures.shift() ?? { kind: "release_metadata", detail: "malformed GitHub release response" }; },
  });
  const { view, $ } = mount();
  await view.detect();
  await settle();
  const rows = [...document.querySelectorAll(".setup-program")].map((row) => [row.dataset.engine,
    row.querySelector(".setup-program__state").textContent, row.querySelector("input").disabled]);
  assert.deepEqual(rows, [["openmohaa", "Not installed", false], ["reborn", "Needs Wine", true],
    ["original", "Needs Wine", true]]);
  const original = $("[data-engine=original]").textContent;
  assert.match(original, /The original game needs Wine, which Quillmar did not find\./);
  assert.match(original, /Install Wine from your system's software centre or package manager/);
  assert.equal($("#setup-engine-openmohaa").checked, true, "the one engine offered is chosen");

  assert.equal($("#setup-release-error").textContent, "Quillmar could not reach the network to check OpenMoHAA's releases.");
  assert.equal($("#setup-release-detail").textContent, "GitHub request failed");
  $("#setup-release-retry").click();
  await settle();
  assert.equal(callsOf("openmohaa_status").length, 2);
  assert.equal($("#setup-release-error").textContent, "The code host refused the release check (GitHub returned HTTP 403).");
  $("#setup-release-retry").click();
  await settle();
  assert.equal($("#setup-release-error").textContent, "Release details could not be checked right now.");

  assert.equal($("#setup-folder-missing").textContent, "The game's files are missing here: main holds none of its "
    + "packages (pak0.pk3 and the others). Choose the folder of your installed game.");
});

// An engine record that could not be read is named with what was done
// about it; one that could not be set aside offers Try again, which asks
// for the overview again.
test("the card names a damaged engine record, what was done, and Try again where it stays", async () => {
  scripted();
  const record = `${ROOT}/.quillmar-engines/state.json`;
  const stuck = {
    ...overview({ installed: ["reborn"], resolved: "reborn" }),
    damaged_state: { path: record, problem: "unsupported engine state format 2", set_aside: null,
      failure: `filesystem operation failed at ${record}: Read-only file system` },
  };
  const mended = {
    ...overview({ installed: ["reborn"], resolved: "reborn" }),
    damaged_state: { path: record, problem: "unsupported engine state format 2", set_aside: `${record}.bad`,
      failure: null },
  };
  const overviews = [stuck, mended];
  Object.assign(answers, {
    detect_install: INSTALL,
    engine_overview: () => overviews.shift() ?? overview({ installed: ["reborn"], resolved: "reborn" }),
    installation_storage: { status: "writable" },
    openmohaa_status: available(),
  });
  const { view, $ } = mount();
  await view.detect();
  await settle();
  assert.equal($("#setup-folder-state p").textContent, `Quillmar cannot read this folder's engine record ${record} `
    + `(unsupported engine state format 2) and could not move it aside (filesystem operation failed at ${record}: `
    + "Read-only file system). Move or delete that file, then choose Try again.");
  $("#setup-folder-state-retry").click();
  await settle();
  assert.equal(callsOf("engine_overview").length, 2);
  assert.equal($("#setup-folder-state p").textContent, `Quillmar could not read this folder's engine record ${record} `
    + `(unsupported engine state format 2), so it moved the file to ${record}.bad and rebuilt the record from the `
    + "game's programs.");
  assert.equal($("#setup-folder-state-retry"), null);
  assert.deepEqual(rules.damagedStateNote(overview()), null, "an overview without the key says nothing");
});

// A Wine that cannot start the game's 32-bit programs is found out once, at
// the card: the original game says so and gives way to OpenMoHAA, unless
// the player chose it.
test("a Wine that cannot start 32-bit programs: the original game says so and OpenMoHAA is preselected", async () => {
  for (const starts of [false, true]) {
    scripted();
    Object.assign(answers, {
      detect_install: INSTALL,
      engine_overview: overview({ installed: ["original"], resolved: "original" }),
      installation_storage: { status: "writable" },
      openmohaa_status: available(),
      check_windows_runner: { runner: "/usr/bin/wine", starts_32bit: starts, detail: starts ? "" : "the runner ended with status 1" },
    });
    const { view, $ } = mount();
    await view.detect();
    await settle();
    const original = $("[data-engine=original]");
    if (starts) {
      assert.equal($("#setup-engine-original").checked, true);
      assert.equal(original.querySelector(".setup-program__state").textContent, "Installed");
      assert.equal($("#setup-runner-original"), null);
      continue;
    }
    assert.equal($("#setup-engine-openmohaa").checked, true, "OpenMoHAA is preselected");
    assert.equal(original.querySelector(".setup-program__state").textContent, "Wine can't start it");
    assert.match($("#setup-runner-original").textContent, /^This Wine cannot start 32-bit Windows programs/);
    assert.match($("#setup-primary").textContent, /^Install OpenMoHAA/);
    // The player may still choose it; a later load keeps that and asks Wine no more.
    $("#setup-engine-original").click();
    await settle();
    assert.equal($("#setup-engine-original").checked, true);
    assert.equal(callsOf("check_windows_runner").length, 1);
  }

  // Where OpenMoHAA cannot be installed either (offline), no row is
  // preselected, and the card lets the player go on without a program.
  scripted();
  Object.assign(answers, {
    detect_install: INSTALL,
    engine_overview: overview({ installed: ["original"], resolved: "original" }),
    installation_storage: { status: "writable" },
    openmohaa_status: () => { throw { kind: "unreachable", detail: "GitHub request failed" }; },
    check_windows_runner: { runner: "/usr/bin/wine", starts_32bit: false, detail: "the runner ended with status 0" },
  });
  const { view, $ } = mount();
  await view.detect();
  await settle();
  assert.deepEqual([...document.querySelectorAll("input[name=engine-choice]:checked")], []);
  assert.equal($("[data-engine=original] .setup-program__state").textContent, "Wine can't start it");
  assert.equal($("#setup-primary").textContent, "Choose a game program");
  assert.equal($("#setup-go-on").textContent, "Continue without a game program");
});

// Offline and without Wine no program can be set up: the card says so and
// lets the player go on to the servers with the folder alone, remembering
// no engine, so that the next start shows the card again. Not while the
// release check is still out, and never on a folder without the game.
test("when no game program can be set up now, the card says so and lets the player go on", async () => {
  const offline = (fields = {}) => ({
    ...overview({ engines: ["openmohaa"], resolved: null }),
    unavailable: [
      { engine: "reborn", reason: "Reborn needs Wine, which Quillmar did not find" },
      { engine: "original", reason: "The original game needs Wine, which Quillmar did not find" },
    ],
    ...fields,
  });
  const unreachable = () => { throw { kind: "unreachable", detail: "GitHub request failed" }; };
  const cases = [
    ["offline, without Wine", offline(), unreachable, true],
    ["offline, OpenMoHAA installed", offline({ inventory: inventory(["openmohaa"]) }), unreachable, false],
    ["online, without Wine", offline(), available(), false],
    ["offline, a folder without the game's packages", offline({ missing_packages: ["main"] }), unreachable, false],
  ];
  for (const [name, bare, status, offered] of cases) {
    scripted();
    Object.assign(answers, {
      detect_install: INSTALL, engine_overview: bare, installation_storage: { status: "writable" },
      openmohaa_status: status,
    });
    const { view, $ } = mount();
    await view.detect();
    await settle();
    assert.equal($("#setup-go-on") !== null, offered, name);
    if (name.endsWith("packages")) {
      assert.deepEqual({ label: $("#setup-primary").textContent, disabled: $("#setup-primary").disabled },
        { label: "Choose a game folder", disabled: true }, name);
      assert.equal(document.querySelector(".setup-step").className, "setup-step setup-step--now", "the folder is not ticked");
    }
  }

  // Not before the release check has answered.
  scripted(["openmohaa_status"]);
  Object.assign(answers, { detect_install: INSTALL, engine_overview: offline(), installation_storage: { status: "writable" } });
  const { view, $, ready } = mount();
  await view.detect();
  await settle();
  assert.equal($("#setup-go-on"), null, "the release check is still out");
  take("openmohaa_status").reject({ kind: "unreachable", detail: "GitHub request failed" });
  await settle();
  assert.equal($("#setup-primary").textContent, "OpenMoHAA can't be installed right now");
  assert.equal($("#setup-primary").disabled, true);
  assert.equal($("#setup-without").textContent, "No game program can be set up right now. You can still use the server "
    + "list, Admin and Settings, and this card comes back at the next start. To join a game, set up a program with "
    + "\u201CChange folder or engine\u2026\u201D in the title bar's game menu.");
  assert.equal($("#setup-go-on").textContent, "Continue without a game program");
  $("#setup-go-on").click();
  assert.equal(ready.length, 1);
  assert.deepEqual([ready[0].install, ready[0].engine, ready[0].game], [INSTALL, "openmohaa", "allied_assault"]);
  assert.deepEqual(callsOf("select_engine"), [], "nothing in the folder changes");
  assert.equal(storage.getItem("quillmar.install"), ROOT);
  assert.equal(storage.getItem("quillmar.engines"), null, "no engine is remembered");
  Object.assign(state, { install: null, engine: null, game: "allied_assault" });

  // The next start finds the remembered folder and shows the card again.
  scripted();
  state.rememberedInstall = ROOT;
  Object.assign(answers, { detect_install: INSTALL, engine_overview: offline(), openmohaa_status: unreachable });
  const again = mount();
  await again.view.detect();
  await settle();
  assert.equal(again.ready.length, 0, "the card comes back");
  assert.ok(again.$("#setup-go-on"));
  state.rememberedInstall = null;
});

// The game's data folder picked in place of the game folder: said so, with
// the folder above it offered, which is then checked.
test("a data folder picked in place of the game folder offers the folder above it", async () => {
  for (const [picked, parent] of [["/games/mohaa/main/", "/games/mohaa"], ["/games/mohaa/MAINTA", "/games/mohaa"],
    ["/main", "/"]]) {
    scripted();
    answers.detect_install = (args) => {
      if (args.selectedPath === null) return null;
      if (args.selectedPath === parent) return INSTALL;
      throw `no main, mainta, or maintt data directory found in ${picked.replace(/\/$/, "")}`;
    };
    answers.pick_install_folder = picked;
    const { view, $ } = mount();
    await view.detect();
    await settle();
    $("#setup-browse").click();
    await settle();
    const name = picked.replace(/\/$/, "").split("/").at(-1);
    assert.equal($("#setup-lede").textContent,
      `That is the game's ${name} folder, which is inside the game folder. Pick the folder above it.`, picked);
    assert.equal($("#setup-refusal .setup-refusal__path").textContent, parent);
    assert.match($("#setup-refusal-detail").textContent, /^no main, mainta, or maintt data directory found in /);
    assert.deepEqual(tracked().at(-1), { event: "setup_folder_rejected", method: "browsed", reason: "not_a_game" });
    $("#setup-use-parent").click();
    await settle();
    assert.deepEqual(callsOf("detect_install").at(-1), { selectedPath: parent });
    assert.equal($("#setup-folder-path").textContent, ROOT, picked);
    assert.equal($("#setup-refusal"), null);
  }
});

// Wine is asked only where a Wine engine is at stake: a folder that holds
// neither the original game nor Reborn asks nothing until one is chosen.
test("the runner is checked only once a Wine engine is at stake", async () => {
  scripted();
  Object.assign(answers, {
    detect_install: INSTALL,
    engine_overview: overview({ installed: ["openmohaa"], resolved: "openmohaa" }),
    installation_storage: { status: "writable" },
    openmohaa_status: available(),
    check_windows_runner: { runner: "/usr/bin/wine", starts_32bit: false, detail: "the runner ended with status 0" },
  });
  const { view, $ } = mount();
  await view.detect();
  await settle();
  assert.equal(callsOf("check_windows_runner").length, 0);
  $("#setup-engine-openmohaa").click();
  await settle();
  assert.equal(callsOf("check_windows_runner").length, 0);
  $("#setup-engine-reborn").click();
  await settle();
  assert.equal(callsOf("check_windows_runner").length, 1);
  assert.equal($("[data-engine=original] .setup-program__state").textContent, "Wine can't start it");
  $("#setup-engine-original").click();
  await settle();
  assert.equal(callsOf("check_windows_runner").length, 1, "asked once a run");
});
