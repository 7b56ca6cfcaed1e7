// The setup screens on the real main page, with a fake backend that replays
// answers recorded from the native commands (tests/ui/fixtures/setup, made
// by record.mjs there): the remembered folder committed at once, kept on
// the card when protected, searched past when gone; a typed folder without
// game data; a failed second check; the OpenMoHAA install with progress,
// Stop, installed and deferred; the Reborn install in the dialog and
// Cancel; the copy of a protected folder, cancelled and copied; Escape while
// locked; the late release answer of a channel no longer chosen; one engine
// offered. Screenshots of the card, the dialog and both progress views are
// kept.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { artifactsFolder, launch, ORIGIN, REPO, pageContext } from "../helpers/browser.mjs";

const fixture = (folder, name) => JSON.parse(readFileSync(path.join(REPO, "tests/ui/fixtures", folder, name), "utf8"));
const FOLDER = fixture("setup", "folder.json");
const OPENMOHAA = fixture("setup", "openmohaa.json");
const REBORN = fixture("setup", "reborn.json");
const BROWSE = fixture("servers", "browse-full.json");
const INSTALL = FOLDER.install;
const ROOT = INSTALL.root;
const COPY = FOLDER.copied.installation;

// Overviews of the recorded folder with the installed engines changed. This
// build has no pinned Reborn package facts (its size is 0), so the checks
// give the package the size of a real one.
const REBORN_SIZE = 43515904;
function overviewWith(installed, resolved, changes = {}) {
  const base = FOLDER.overview;
  return {
    ...base,
    inventory: {
      ...base.inventory,
      original_installed: installed.includes("original"),
      openmohaa_installed: installed.includes("openmohaa"),
      reborn_installed: installed.includes("reborn"),
      ...changes.inventory,
    },
    resolved,
    selection_error: resolved === null ? base.selection_error ?? "no engine is installed" : null,
    capabilities: { ...base.capabilities, ...changes.capabilities },
    reborn: { ...base.reborn, size: REBORN_SIZE, ...changes.reborn },
  };
}
const READY = OPENMOHAA.overview_after;

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(artifactsFolder(), { recursive: true });
});
after(async () => { await browser?.close(); });

// Each command answers from `answers`: {value}, {error}, {hold: true} (the
// test answers it), or a list of those taken in turn (the last one stays).
function installBackend({ storage, answers, browse }) {
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  const backend = { calls: [], held: [], listeners: new Map(), answers };
  window.__backend = backend;
  const next = (name) => {
    const answer = backend.answers[name];
    if (!Array.isArray(answer)) return answer;
    return answer.length > 1 ? answer.shift() : answer[0];
  };
  window.__QUILLMAR__ = {
    Channel: class { constructor() { this.onmessage = () => {}; } close() {} },
    invoke: (name, args) => {
      backend.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {}, (key, value) =>
        (value && typeof value === "object" && "onmessage" in value ? "channel" : value))) });
      if (name === "browse_servers") {
        for (const message of browse.progress) args.onProgress.onmessage(message);
        return Promise.resolve(browse.payload);
      }
      const answer = next(name);
      if (answer === undefined) return Promise.reject(`Command ${name} not allowed by ACL`);
      if (answer.hold) return new Promise((resolve, reject) => backend.held.push({ name, args, resolve, reject }));
      if ("error" in answer) return Promise.reject(answer.error);
      return Promise.resolve(answer.value);
    },
    listen: async (event, handler) => {
      if (!backend.listeners.has(event)) backend.listeners.set(event, []);
      backend.listeners.get(event).push(handler);
      return () => {};
    },
    appVersion: async () => "0.8.0",
    openUrl: async () => {},
    setFocus: async () => {},
    requestAttention: async () => {},
  };
  backend.emit = (event, payload) => {
    for (const handler of backend.listeners.get(event) ?? []) handler({ event, id: 1, payload });
  };
  backend.take = (name) => {
    const index = backend.held.findIndex((call) => call.name === name);
    return index < 0 ? null : backend.held.splice(index, 1)[0];
  };
}

const BASE = {
  track_event: { value: null },
  detect_install: { value: null },
  identify_install: { value: INSTALL },
  engine_overview: { value: READY },
  installation_storage: { value: FOLDER.storage_writable },
  openmohaa_status: { value: OPENMOHAA.status_after },
  select_engine: { value: OPENMOHAA.selected },
  cancel_openmohaa_install: { value: null },
  cancel_reborn_install: { value: null },
  cancel_game_installation_copy: { value: null },
  pick_copy_destination: { value: FOLDER.destination },
  app_log_files: { value: { current: "/logs/quillmar.log", previous: "/logs/quillmar.previous.log" } },
  telemetry_status: { value: { available: false, shared: false } },
  start_at_login: { value: false },
};

async function open({ storage = {}, answers = {}, viewport = { width: 1100, height: 900 } } = {}) {
  const context = await pageContext(browser, { viewport, reducedMotion: "reduce", timezoneId: "UTC", locale: "en-GB" });
  await context.route(`${ORIGIN}/ui/features/landed.js`, (route) => route.fulfill({
    path: path.join(REPO, "tests", "ui", "pages", "setup-features.js"),
    contentType: "text/javascript; charset=utf-8",
  }));
  await context.addInitScript(installBackend, { storage, answers: { ...BASE, ...answers }, browse: BROWSE });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(`${ORIGIN}/ui/index.html`);
  await page.waitForFunction(() => window.__backend.calls.some((call) => call.name === "detect_install"));
  return { context, page, problems };
}

const shot = (page, name) => page.screenshot({ path: path.join(artifactsFolder(), `setup-${name}.png`) });
const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
const calls = (page, name) => page.evaluate((wanted) => window.__backend.calls.filter((call) => call.name === wanted)
  .map((call) => call.args), name);
const setupEvents = async (page) => (await calls(page, "track_event")).map((args) => args.event)
  .filter((event) => event.event.startsWith("setup_"));
const primary = (page, prefix = "setup") => page.$eval(`#${prefix}-primary`, (button) =>
  ({ label: button.textContent, disabled: button.disabled }));
const storageOf = (page) => page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
const shown = (page, id) => page.$eval(`#${id}`, (node) => !node.classList.contains("hidden"));
const answer = (page, name, value) => page.evaluate(([wanted, given]) => { window.__backend.answers[wanted] = given; },
  [name, value]);

async function settle(page, name, value, { fail = false } = {}) {
  await page.waitForFunction((wanted) => window.__backend.held.some((call) => call.name === wanted), name);
  await page.evaluate(({ wanted, result, failing }) => {
    const call = window.__backend.take(wanted);
    if (failing) call.reject(result);
    else call.resolve(result);
  }, { wanted: name, result: value, failing: fail });
}

const emit = (page, event, payloads) => page.evaluate(([name, list]) => {
  for (const payload of list) window.__backend.emit(name, payload);
}, [event, payloads]);

async function untilText(page, selector, expected) {
  await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === want, [selector, expected]);
}

test("a remembered folder that still plays with its engine is committed at once, without setup events", async () => {
  const { context, page, problems } = await open({
    storage: { "quillmar.install": ROOT, "quillmar.engines": JSON.stringify({ [ROOT]: "openmohaa" }) },
    answers: { detect_install: { value: INSTALL } },
  });
  await page.waitForSelector("#shell:not(.hidden)");
  assert.equal(await shown(page, "setup-root"), false);
  assert.deepEqual(await calls(page, "detect_install"), [{ selectedPath: ROOT }]);
  assert.deepEqual(await calls(page, "engine_overview"), [{ path: ROOT, savedEngine: "openmohaa" }]);
  assert.deepEqual(await calls(page, "select_engine"), [{ path: ROOT, engine: "openmohaa" }]);
  await page.waitForFunction(() => window.__backend.calls.some((call) => call.name === "browse_servers"));
  const tracked = (await calls(page, "track_event")).map((args) => args.event.event);
  assert.deepEqual(tracked.filter((name) => name.startsWith("setup_") || name === "first_run_completed"), []);
  await page.waitForSelector("#servers-list tbody tr");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a remembered folder that is protected keeps the card, priced for a copy, with no setup event", async () => {
  const { context, page, problems } = await open({
    storage: { "quillmar.install": ROOT, "quillmar.engines": JSON.stringify({ [ROOT]: "openmohaa" }) },
    answers: { detect_install: { value: INSTALL }, installation_storage: { value: FOLDER.storage_protected } },
  });
  await page.waitForSelector("#setup-storage.setup-storage--protected");
  await page.waitForSelector("#setup-primary");
  assert.equal(await shown(page, "setup-root"), true);
  assert.equal(await shown(page, "shell"), false);
  const note = await text(page, "#setup-storage");
  assert.match(note, /^Your system protects this game folder, so maps and game programs can't be installed into it\. The original stays unchanged\./);
  assert.match(note, /Copies to \/home\/player\/Games\/MOHAA$/);
  assert.match(await text(page, "#setup-copy"), /^Make a copy \(\d/);
  assert.equal(await page.$("#setup-lede"), null, "the lede gives way to the protected note");
  assert.deepEqual(await calls(page, "select_engine"), []);
  assert.deepEqual(await setupEvents(page), []);
  await shot(page, "first-run-protected");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a remembered folder that is gone is searched past; nothing found; a typed folder without game data", async () => {
  const { context, page, problems } = await open({
    storage: { "quillmar.install": "/games/Gone" },
    answers: { detect_install: [{ error: "install path is not a directory: /games/Gone" }, { value: null },
      { error: FOLDER.not_a_game }] },
  });
  await untilText(page, "#setup-title", "Where is your game?");
  assert.deepEqual(await calls(page, "detect_install"), [{ selectedPath: "/games/Gone" }, { selectedPath: null }]);
  assert.equal(await text(page, "#setup-lede"),
    "Nothing was found in the usual places. Show Quillmar the folder once and it remembers it.");
  assert.equal(await page.isDisabled("#setup-path-use"), true, "a blank field cannot be used");
  await shot(page, "first-run-nothing-found");

  await page.fill("#setup-path", "/mnt/Downloads");
  await page.press("#setup-path", "Enter");
  // The wrong folder is told apart from an unreadable one; the detection's text is the detail.
  await untilText(page, "#setup-lede", "That folder holds no Medal of Honor game files.");
  assert.equal(await text(page, "#setup-refusal-detail"), FOLDER.not_a_game);
  assert.equal(await shown(page, "setup-error"), false);
  assert.match(FOLDER.not_a_game, /^no main, mainta, or maintt data directory found in \/mnt\/Downloads/);
  assert.deepEqual((await calls(page, "detect_install")).at(-1), { selectedPath: "/mnt/Downloads" });
  assert.deepEqual(await setupEvents(page), [], "a folder was remembered at start");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a candidate, then a second check that fails keeps it and its programs", async () => {
  const { context, page, problems } = await open({
    answers: {
      detect_install: [{ value: null }, { value: INSTALL }, { error: FOLDER.not_a_game }],
      engine_overview: { value: overviewWith(["openmohaa"], "openmohaa") },
      pick_install_folder: [{ value: ROOT }, { value: "/mnt/Downloads" }],
    },
  });
  await untilText(page, "#setup-title", "Where is your game?");
  await page.click("#setup-browse");
  await untilText(page, "#setup-title", "Two things before the server list");
  await page.waitForSelector("#setup-programs");
  assert.equal(await text(page, "#setup-folder-path"), ROOT);
  assert.equal(await text(page, "#setup-lede"), "Check the folder and pick how to run the game.");
  assert.deepEqual(await page.$$eval(".setup-folder__games .chip", (chips) => chips.map((chip) => chip.textContent)),
    ["Allied Assault", "Spearhead"]);
  assert.deepEqual(await primary(page), { label: "Continue to servers", disabled: false });
  assert.equal(await text(page, "#setup-opens-on"), "Opens on Allied Assault. Switch to Spearhead from the title bar.");
  await shot(page, "first-run-candidate");

  await page.click("#setup-folder-change");
  await untilText(page, "#setup-error", "That folder holds no Medal of Honor game files.");
  assert.equal(await text(page, "#setup-refusal-detail"), FOLDER.not_a_game);
  // The picker names no game before a folder is found, and the found folder's after.
  assert.deepEqual(await calls(page, "pick_install_folder"), [{ game: null }, { game: "allied_assault" }]);
  assert.equal(await text(page, "#setup-folder-path"), ROOT);
  assert.ok(await page.$("#setup-programs"));
  assert.deepEqual(await setupEvents(page), [
    { event: "setup_folder_found", method: "browsed" },
    { event: "setup_folder_rejected", method: "browsed", reason: "not_a_game" },
  ]);
  assert.deepEqual(problems, []);
  await context.close();
});

test("OpenMoHAA: progress, Stop, then installed and the server list; and a deferred install", async () => {
  const bare = overviewWith([], "openmohaa");
  const { context, page, problems } = await open({
    answers: {
      detect_install: [{ value: INSTALL }, { value: OPENMOHAA.install_after }],
      engine_overview: [{ value: bare }, { value: OPENMOHAA.overview_after }],
      openmohaa_status: [{ value: OPENMOHAA.status }, { value: OPENMOHAA.status }, { value: OPENMOHAA.status_after }],
      install_openmohaa: { hold: true },
    },
  });
  const size = OPENMOHAA.status.package.size;
  await page.waitForFunction(() => document.getElementById("setup-primary")?.textContent.startsWith("Install OpenMoHAA"));
  assert.match((await primary(page)).label, /^Install OpenMoHAA \(\d[\d.]* (B|KB)\) and continue$/);
  assert.equal(await text(page, "#setup-release-version"), OPENMOHAA.status.package.version);

  await page.click("#setup-primary");
  await page.waitForSelector("#setup-install-progress");
  assert.equal(await text(page, "#setup-install-progress [data-meter-text=install]"), "Preparing download");
  await emit(page, "quillmar://openmohaa-install", [{ received: Math.floor(size / 2), total: size }]);
  await page.waitForFunction(() => document.querySelector("#setup-install-progress .meter__fill").style.width === "50%"
    || document.querySelector("#setup-install-progress .meter__fill").style.width.startsWith("49"));
  assert.equal(await page.isDisabled("#setup-folder-change"), true, "locked while installing");
  await shot(page, "install-progress");
  await page.click("#setup-install-stop");
  await untilText(page, "#setup-install-stop", "Stopping\u2026");
  assert.equal(await page.isDisabled("#setup-install-stop"), true);
  assert.equal((await calls(page, "cancel_openmohaa_install")).length, 1);
  await settle(page, "install_openmohaa", { kind: "cancelled", detail: "the OpenMoHAA download was cancelled" }, { fail: true });
  await untilText(page, "#setup-error", "the OpenMoHAA download was cancelled");
  assert.equal((await primary(page)).disabled, false);

  await page.click("#setup-primary");
  await page.waitForSelector("#setup-install-progress");
  await emit(page, "quillmar://openmohaa-install", OPENMOHAA.install_events);
  await settle(page, "install_openmohaa", OPENMOHAA.installed);
  await page.waitForSelector("#shell:not(.hidden)");
  assert.deepEqual((await calls(page, "engine_overview")).at(-1), { path: ROOT, savedEngine: "openmohaa" });
  assert.deepEqual(await calls(page, "select_engine"), [{ path: ROOT, engine: "openmohaa" }]);
  const kept = await storageOf(page);
  assert.equal(kept["quillmar.install"], ROOT);
  assert.deepEqual(JSON.parse(kept["quillmar.engines"]), { [ROOT]: "openmohaa" });
  assert.deepEqual(problems, []);
  await context.close();

  // Deferred: nothing remembered, nothing committed, the same primary action.
  const second = await open({
    answers: {
      detect_install: { value: INSTALL },
      engine_overview: { value: bare },
      openmohaa_status: { value: OPENMOHAA.status },
      install_openmohaa: { value: { ...OPENMOHAA.installed, outcome: { outcome: "deferred", reason: "client_state_unknown" },
        installed_build: { state: "absent" } } },
    },
  });
  await second.page.waitForFunction(() => document.getElementById("setup-primary")?.textContent.startsWith("Install"));
  const before = await primary(second.page);
  await second.page.click("#setup-primary");
  await second.page.waitForSelector("#setup-outcome");
  assert.equal(await text(second.page, "#setup-outcome"), "Quillmar could not confirm OpenMoHAA was closed when the "
    + "download finished, so nothing in the folder was changed. Close the game and try again.");
  assert.deepEqual(await primary(second.page), before);
  assert.deepEqual(await calls(second.page, "select_engine"), []);
  assert.equal((await storageOf(second.page))["quillmar.engines"], undefined);
  assert.equal(await shown(second.page, "shell"), false);
  assert.deepEqual(second.problems, []);
  await second.context.close();
});

// Opens the change dialog over a session committed from a remembered folder.
async function openDialog(answers, viewport = undefined) {
  const opened = await open({
    viewport,
    storage: { "quillmar.install": ROOT, "quillmar.engines": JSON.stringify({ [ROOT]: "openmohaa" }),
      "quillmar.games": JSON.stringify({ [ROOT]: "allied_assault" }) },
    answers: { detect_install: { value: INSTALL }, ...answers },
  });
  await opened.page.waitForSelector("#shell:not(.hidden)");
  await opened.page.click("#game-switch");
  await opened.page.click(".menu__item:has-text('Change folder or engine')");
  await opened.page.waitForFunction(() => document.getElementById("setup-dialog").open);
  return opened;
}

test("Reborn installed in the dialog, then Cancel leaves the session's engine; Escape refused while locked", async () => {
  const both = overviewWith(["openmohaa", "reborn"], "openmohaa",
    { inventory: { reborn_build: { state: "known_other", version: "Reborn 1.11" } } });
  const { context, page, problems } = await openDialog({
    engine_overview: { value: both },
    install_reborn: { hold: true },
  });
  await page.waitForSelector("#change-programs");
  assert.deepEqual(await primary(page, "change"), { label: "No changes", disabled: true });
  assert.equal(await text(page, "[data-engine=openmohaa] .setup-program__state"), "Installed \u00B7 in use");
  await page.check("#change-engine-reborn");
  assert.deepEqual(await primary(page, "change"), { label: "Switch to Reborn", disabled: false });
  assert.equal(await text(page, "#change-again"), "Quillmar searches the server list again after the switch.");
  assert.match(await text(page, "[data-engine=reborn]"), /Reborn 1\.11 is installed\. Quillmar will not call it current\./);
  await shot(page, "dialog");

  await page.click("#change-reborn-install");
  await page.waitForSelector("#change-install-progress");
  await emit(page, "quillmar://reborn-install", [{ received: 1024, total: null }]);
  await untilText(page, "#change-install-progress .setup-progress__row .quiet", "Quillmar switches when it's done.");
  assert.equal(await page.isDisabled("#change-cancel"), true);
  assert.equal(await page.isDisabled("#change-primary"), true);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.getElementById("setup-dialog").open), true, "Escape is refused");

  await answer(page, "engine_overview", { value: overviewWith(["openmohaa", "reborn"], "reborn",
    { inventory: { reborn_build: { state: "current" }, reborn_current: true } }) });
  await settle(page, "install_reborn", { engine: "reborn", inventory: both.inventory });
  await untilText(page, "[data-engine=reborn] .setup-ok", "Reborn is installed and active.");
  assert.equal(await page.isDisabled("#change-cancel"), false);
  await page.click("#change-cancel");
  await page.waitForFunction(() => !document.getElementById("setup-dialog").open);
  assert.equal(await text(page, "#game-switch-engine"), "OpenMoHAA");
  assert.deepEqual(JSON.parse((await storageOf(page))["quillmar.engines"]), { [ROOT]: "openmohaa" });
  assert.deepEqual(await calls(page, "select_engine"), [{ path: ROOT, engine: "openmohaa" }], "only the first run's");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a protected folder is copied: progress, Cancel copy, then copied with the choices moved to the copy", async () => {
  const { context, page, problems } = await open({
    storage: { "quillmar.engines": JSON.stringify({ [ROOT]: "openmohaa" }), "quillmar.games": JSON.stringify({ [ROOT]: "spearhead" }) },
    answers: {
      detect_install: { value: INSTALL },
      engine_overview: [{ value: overviewWith(["openmohaa"], "openmohaa") }, { value: FOLDER.copy_overview }],
      installation_storage: [{ value: FOLDER.storage_protected }, { value: FOLDER.storage_writable }],
      copy_game_installation: { hold: true },
    },
  });
  await page.waitForSelector("#setup-copy");
  assert.deepEqual(await setupEvents(page), [
    { event: "setup_folder_found", method: "automatic" }, { event: "setup_folder_protected" }]);
  await page.click("#setup-copy-destination");
  await page.waitForFunction((want) => document.getElementById("setup-storage").textContent.endsWith(want),
    FOLDER.destination);
  await page.click("#setup-copy");
  await page.waitForSelector("[data-meter=copy]");
  const total = FOLDER.storage_protected.source_bytes;
  assert.match(await text(page, "[data-meter-text=copy]"), /^0 B of /);
  await emit(page, "quillmar://installation-copy", FOLDER.copy_events.slice(0, 3));
  await page.waitForFunction((want) => document.querySelector("[data-meter=copy]").getAttribute("aria-valuenow") === want,
    String(Math.round((FOLDER.copy_events[2].copied_bytes / total) * 100)));
  assert.equal(await page.isDisabled("#setup-folder-change"), true);
  await shot(page, "copy-progress");
  await page.click("#setup-copy-cancel");
  await untilText(page, "#setup-copy-cancel", "Stopping\u2026");
  await settle(page, "copy_game_installation", { outcome: "cancelled" });
  await untilText(page, "#setup-error", "The copy was cancelled. The incomplete copy was removed.");
  assert.equal(await text(page, "#setup-folder-path"), ROOT);

  await page.click("#setup-copy");
  await emit(page, "quillmar://installation-copy", FOLDER.copy_events);
  await settle(page, "copy_game_installation", FOLDER.copied);
  await untilText(page, "#setup-folder-path", COPY.root);
  assert.equal(await text(page, "#setup-lede"), "The copy is ready. The original game folder was not changed.");
  assert.deepEqual((await calls(page, "copy_game_installation")).at(-1),
    { sourcePath: ROOT, destinationPath: FOLDER.destination });
  const kept = await storageOf(page);
  assert.equal(kept["quillmar.install"], COPY.root);
  assert.deepEqual(JSON.parse(kept["quillmar.engines"]), { [COPY.root]: "openmohaa" });
  assert.deepEqual(JSON.parse(kept["quillmar.games"]), { [COPY.root]: "spearhead" });
  assert.deepEqual(problems, []);
  await context.close();
});

test("the release status of the channel last chosen wins over a late answer", async () => {
  const { context, page, problems } = await open({
    answers: {
      detect_install: { value: INSTALL },
      engine_overview: { value: overviewWith([], "openmohaa") },
      openmohaa_status: [{ value: OPENMOHAA.status }, { hold: true }],
      install_openmohaa: { hold: true },
    },
  });
  await page.waitForSelector("#setup-release-version");
  await page.selectOption("#setup-channel", "preview");
  await page.selectOption("#setup-channel", "stable");
  await page.waitForFunction(() => window.__backend.held.filter((call) => call.name === "openmohaa_status").length === 2);
  const stable = { ...OPENMOHAA.status, package: { ...OPENMOHAA.status.package, offer_id: 2 } };
  const preview = { ...OPENMOHAA.status, package: { ...OPENMOHAA.status.package, offer_id: 1, channel: "preview",
    version: "v0.83.0-rc1", prerelease: true } };
  // The stable answer first, the preview one after it; each is taken in
  // before the next step (a task later).
  await page.evaluate(async ([late, latest]) => {
    const [first, second] = window.__backend.held.splice(0, 2);
    second.resolve(latest);
    await new Promise((resolve) => setTimeout(resolve, 0));
    first.resolve(late);
    await new Promise((resolve) => setTimeout(resolve, 0));
  }, [preview, stable]);
  assert.equal(await text(page, "#setup-release-version"), OPENMOHAA.status.package.version);
  await page.click("#setup-primary");
  await page.waitForFunction(() => window.__backend.held.some((call) => call.name === "install_openmohaa"));
  assert.deepEqual(await calls(page, "install_openmohaa"), [{ path: ROOT, offerId: 2 }]);
  assert.deepEqual(problems, []);
  await context.close();
});

test("one engine offered with the resolved engine outside the offer: that engine is selected", async () => {
  const only = overviewWith(["openmohaa"], "original", { capabilities: { engines: ["openmohaa"] } });
  const { context, page, problems } = await open({
    answers: { detect_install: { value: INSTALL }, engine_overview: { value: only } },
  });
  await page.waitForSelector("#setup-programs");
  assert.deepEqual(await page.$$eval("#setup-programs .setup-program", (rows) => rows.map((row) => row.dataset.engine)),
    ["openmohaa"]);
  assert.equal(await page.isChecked("#setup-engine-openmohaa"), true);
  assert.deepEqual(await primary(page), { label: "Continue to servers", disabled: false });
  await page.click("#setup-primary");
  await page.waitForSelector("#shell:not(.hidden)");
  assert.deepEqual(await calls(page, "select_engine"), [{ path: ROOT, engine: "openmohaa" }]);
  assert.deepEqual(problems, []);
  await context.close();
});

test("the Reborn install's failure shows its text", async () => {
  const { context, page, problems } = await open({
    answers: {
      detect_install: { value: INSTALL },
      engine_overview: { value: overviewWith([], "reborn") },
      install_reborn: { error: REBORN.unreachable },
    },
  });
  await page.waitForFunction(() => document.getElementById("setup-primary")?.textContent.startsWith("Install Reborn"));
  await page.click("#setup-primary");
  await untilText(page, "#setup-error", REBORN.unreachable);
  assert.equal((await primary(page)).disabled, false);
  assert.deepEqual(problems, []);
  await context.close();
});

// Whether a node lies wholly inside the window.
const inView = (page, selector) => page.$eval(selector, (node) => {
  const box = node.getBoundingClientRect();
  return box.width > 0 && box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
});

test("an engine update in the dialog keeps its progress and Stop in view, then says it is done and offers only Close", async () => {
  const older = { ...OPENMOHAA.status_after, installed_build: { state: "known_other", relation: "newer", version: "v0.81.0" } };
  const { context, page, problems } = await openDialog({
    openmohaa_status: { value: older },
    install_openmohaa: { hold: true },
    detect_install: [{ value: INSTALL }, { value: INSTALL }],
  }, { width: 920, height: 620 });
  await page.waitForSelector("#change-openmohaa-install");
  assert.match(await text(page, "#change-openmohaa-install"), /^Update to v0\.82\.1 /);
  assert.deepEqual(await primary(page, "change"), { label: "No changes", disabled: true });
  await page.click("#change-openmohaa-install");
  await page.waitForSelector("#change-install-progress");
  const size = older.package.size;
  await emit(page, "quillmar://openmohaa-install", [{ received: Math.floor(size / 3), total: size }]);
  await page.waitForFunction(() => document.querySelector("#change-install-progress .meter__fill").style.width !== "");
  assert.equal(await inView(page, "#change-install-progress [data-meter-text=install]"), true, "the progress line");
  assert.equal(await inView(page, "#change-install-stop"), true, "its Stop");
  await shot(page, "dialog-update-920");

  await answer(page, "openmohaa_status", { value: OPENMOHAA.status_after });
  await settle(page, "install_openmohaa", { ...OPENMOHAA.installed, outcome: { outcome: "updated", files: 2 } });
  await untilText(page, "#change-done", "OpenMoHAA is now v0.82.1, and active.");
  assert.deepEqual(await primary(page, "change"), { label: "Close", disabled: false });
  assert.equal(await page.$("#change-cancel"), null, "no Cancel that reads as undoing the update");
  assert.equal(await inView(page, "#change-primary"), true);
  await page.click("#change-primary");
  await page.waitForFunction(() => !document.getElementById("setup-dialog").open);
  assert.deepEqual(await calls(page, "select_engine"), [{ path: ROOT, engine: "openmohaa" }], "only the first run's");
  assert.deepEqual(problems, []);
  await context.close();
});

test("at the smallest window the first-run card keeps its primary action and the install progress in view", async () => {
  const bare = overviewWith([], "openmohaa");
  const { context, page, problems } = await open({
    viewport: { width: 920, height: 620 },
    answers: {
      detect_install: [{ value: INSTALL }, { value: OPENMOHAA.install_after }],
      engine_overview: [{ value: bare }, { value: OPENMOHAA.overview_after }],
      openmohaa_status: { value: { ...OPENMOHAA.status, package: { ...OPENMOHAA.status.package, size: 2_000_000 } } },
      install_openmohaa: { hold: true },
    },
  });
  await page.waitForFunction(() => document.getElementById("setup-primary")?.textContent.startsWith("Install OpenMoHAA"));
  const scrolls = await page.$eval("#setup-root", (root) => root.scrollHeight > root.clientHeight);
  assert.equal(scrolls, true, "the card is taller than the window");
  assert.equal(await inView(page, "#setup-primary"), true, "the primary action");
  await shot(page, "card-920");
  await page.click("#setup-primary");
  await page.waitForSelector("#setup-install-progress");
  await emit(page, "quillmar://openmohaa-install", [{ received: 262_144, total: 2_000_000 }]);
  await untilText(page, "#setup-install-progress [data-meter-text=install]", "256 KB of 1.9 MB");
  for (const selector of ["#setup-install-progress [data-meter-text=install]", "#setup-install-stop"]) {
    assert.equal(await inView(page, selector), true, selector);
    const inside = await page.$eval(selector, (node) => {
      const card = node.closest(".setup-card").getBoundingClientRect();
      const box = node.getBoundingClientRect();
      return box.left >= card.left && box.right <= card.right;
    });
    assert.equal(inside, true, `${selector} inside the card`);
  }
  await shot(page, "card-920-progress");
  assert.deepEqual(problems, []);
  await context.close();
});

// What of the card shows below or under its sticky footer, at the top of
// its scroll and at its end: whether the footer is the card's last part and
// reaches its bottom, and the points of the footer's box where something
// else of the card is drawn.
const FOOTER_FACTS = () => {
  const card = document.querySelector(".setup-card");
  const footer = document.getElementById("setup-footer");
  const look = () => {
    const box = footer.getBoundingClientRect();
    const cardBox = card.getBoundingClientRect();
    const uncovered = [];
    for (let x = box.left + 4; x < box.right - 4; x += 24) {
      for (let y = Math.max(0, box.top + 2); y < Math.min(innerHeight, box.bottom - 2); y += 8) {
        const hit = document.elementFromPoint(x, y);
        if (hit && card.contains(hit) && !footer.contains(hit)) uncovered.push(hit.id || hit.className || hit.tagName);
      }
    }
    return { uncovered: [...new Set(uncovered)], inView: box.bottom <= innerHeight + 0.5,
      gap: Math.round(cardBox.bottom - parseFloat(getComputedStyle(card).borderBottomWidth) - box.bottom) };
  };
  const root = document.getElementById("setup-root");
  root.scrollTop = 0;
  const top = look();
  root.scrollTop = root.scrollHeight;
  const end = look();
  return { last: card.lastElementChild === footer, top, end, scrolls: root.scrollHeight > root.clientHeight };
};

test("the card's footer covers nothing: offline without Wine, at 1280×800 and 920×620", async () => {
  const offline = {
    ...overviewWith([], null, { capabilities: { engines: ["openmohaa"] } }),
    unavailable: [
      { engine: "reborn", reason: "Reborn needs Wine, which Quillmar did not find" },
      { engine: "original", reason: "The original game needs Wine, which Quillmar did not find" },
    ],
  };
  for (const [width, height] of [[1280, 800], [920, 620]]) {
    const { context, page, problems } = await open({
      viewport: { width, height },
      answers: {
        detect_install: { value: INSTALL },
        engine_overview: { value: offline },
        openmohaa_status: { error: { kind: "unreachable", detail: "GitHub request failed" } },
      },
    });
    await page.waitForSelector("#setup-go-on");
    assert.deepEqual(await primary(page), { label: "OpenMoHAA can't be installed right now", disabled: true });
    const facts = await page.evaluate(FOOTER_FACTS);
    assert.equal(facts.last, true, "the footer is the card's last part");
    for (const where of ["top", "end"]) {
      assert.deepEqual(facts[where].uncovered, [], `${width}×${height}, ${where}: drawn over the footer`);
      assert.equal(facts[where].inView, true, `${width}×${height}, ${where}: the footer in view`);
    }
    assert.equal(facts.end.gap, 0, `${width}×${height}: nothing of the card below the footer`);
    await page.evaluate(() => { document.getElementById("setup-root").scrollTop = 0; });
    await shot(page, `card-without-program-${width}`);
    assert.equal(await inView(page, "#setup-go-on"), true, "the way on");
    assert.deepEqual(problems, []);
    await context.close();
  }
});
