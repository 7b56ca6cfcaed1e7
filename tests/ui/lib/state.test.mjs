import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { installStorage } from "../helpers/storage.mjs";
import { forgetUnsaved } from "../../../ui/lib/storage.js";
import {
  state, createState, composeState, subscribe, notify, update, registerSavedScope, saved,
} from "../../../ui/lib/store.js";
import {
  initial as sectionsInitial, registerSection, sections, registeredSections, activeSection,
  showSection, resetSections,
} from "../../../ui/lib/sections.js";
import {
  STORAGE_KEYS, rememberInstall, recallInstall, rememberEngine, recallEngine, rememberGame,
  recallGame, migrateInstallationPreferences, defaultGame, playableGames, session,
  listIsForCurrentSession, generations, retireInFlight,
} from "../../../ui/lib/session.js";
import {
  preferences, setPreference, registerPreferences, reloadPreferences,
} from "../../../ui/lib/preferences.js";
import { CATALOG, GAMES, ENGINES, GAME_LABELS, ENGINE_LABELS, DEFAULT_GAME } from "../../../ui/lib/catalog.js";

let storage;
beforeEach(() => {
  storage = installStorage();
  forgetUnsaved();
  reloadPreferences();
});

composeState([sectionsInitial()]);

test("state parts compose once per key", () => {
  assert.deepEqual(Object.keys(createState([{ a: 1 }, { b: 2 }])), ["a", "b"]);
  assert.throws(() => createState([{ a: 1 }, { a: 2 }]), { message: "state.a is declared by two parts" });
  assert.equal(state.game, "allied_assault");
  assert.equal(state.section, "servers");
  assert.throws(() => composeState([{ fresh: 1 }, { install: {} }]),
    { message: "state.install is declared by two parts" });
  assert.equal("fresh" in state, false, "a refused composition adds nothing");
  assert.equal(state.install, null);
});

test("subscribers run in order, nested updates notify again, and unsubscribe works", () => {
  const seen = [];
  const stopA = subscribe(() => {
    seen.push("a");
    if (state.alertError === "first") update((s) => { s.alertError = "second"; });
  });
  const stopB = subscribe(() => seen.push("b"));
  update((s) => { s.alertError = "first"; });
  assert.deepEqual(seen, ["a", "a", "b", "b"]);
  stopA();
  stopB();
  notify();
  assert.equal(seen.length, 4);
  state.alertError = null;
});

test("saved scopes give an empty list until registered", () => {
  assert.deepEqual(saved("history"), []);
  registerSavedScope("history", () => [{ address: "1.2.3.4:12203" }]);
  assert.deepEqual(saved("history"), [{ address: "1.2.3.4:12203" }]);
});

test("sections: registry, visibility, active section and showing", () => {
  resetSections();
  let mapsVisible = true;
  const entered = [];
  registerSection({ id: "servers", label: "Servers", icon: "servers", enter: () => entered.push("servers") });
  registerSection({ id: "content", label: "Maps & mods", icon: "package", visible: () => mapsVisible,
    enter: () => entered.push("content") });
  registerSection({ id: "admin", label: "Admin", icon: "terminal" });
  assert.throws(() => registerSection({ id: "admin" }), { message: "section admin is registered twice" });

  let notifications = 0;
  const stop = subscribe(() => { notifications += 1; });

  assert.equal(showSection("content"), true);
  assert.equal(state.section, "content");
  assert.equal(notifications, 1);
  assert.equal(showSection("content"), true, "the section on screen is entered again");
  assert.equal(notifications, 1, "without a notification");
  assert.deepEqual(entered, ["content", "content"]);

  mapsVisible = false;
  assert.deepEqual(sections().map((s) => s.id), ["servers", "admin"]);
  assert.equal(registeredSections().length, 3);
  assert.equal(activeSection().id, "servers", "a hidden remembered section falls back to the first");
  assert.equal(state.section, "content", "and the remembered value stays");
  assert.equal(showSection("content"), false);
  assert.equal(showSection("nowhere"), false);
  assert.equal(notifications, 1);
  stop();

  resetSections();
  assert.equal(activeSection(), null);
  state.section = "servers";
});

test("catalogue lists the games and engines as the native side spells them", () => {
  assert.deepEqual(GAMES, ["allied_assault", "spearhead", "breakthrough"]);
  assert.deepEqual(ENGINES, ["original", "openmohaa", "reborn"]);
  assert.equal(DEFAULT_GAME, "allied_assault");
  assert.equal(GAME_LABELS.breakthrough, "Breakthrough");
  assert.equal(ENGINE_LABELS.original, "Original game");
  assert.ok(Object.isFrozen(CATALOG) && Object.isFrozen(GAMES) && Object.isFrozen(ENGINE_LABELS));
  assert.deepEqual(JSON.parse(JSON.stringify(CATALOG)), CATALOG, "plain JSON data");
});

test("session memory per folder, with unknown ids read as null", () => {
  rememberInstall("C:\\Games\\MOHAA");
  rememberEngine("C:\\Games\\MOHAA", "openmohaa");
  rememberGame("C:\\Games\\MOHAA", "spearhead");
  assert.equal(storage.getItem(STORAGE_KEYS.install), "C:\\Games\\MOHAA");
  assert.equal(recallInstall(), "C:\\Games\\MOHAA");
  assert.equal(recallEngine("C:\\Games\\MOHAA"), "openmohaa");
  assert.equal(recallGame("C:\\Games\\MOHAA"), "spearhead");
  assert.equal(recallEngine("D:\\Other"), null);

  storage.setItem(STORAGE_KEYS.engines, JSON.stringify({ "C:\\Games\\MOHAA": "quake3" }));
  assert.equal(recallEngine("C:\\Games\\MOHAA"), null);
  storage.setItem(STORAGE_KEYS.games, "{not json");
  assert.equal(recallGame("C:\\Games\\MOHAA"), null);
  rememberGame("D:\\Other", "breakthrough");
  assert.equal(storage.getItem(STORAGE_KEYS.games), "{not json", "a corrupt map is never overwritten");
});

test("a failed write keeps the choice for the run", () => {
  storage.failWrites = true;
  rememberEngine("/games/mohaa", "reborn");
  rememberInstall("/games/mohaa");
  assert.equal(recallEngine("/games/mohaa"), "reborn");
  assert.equal(recallInstall(), "/games/mohaa");
  assert.equal(storage.map.size, 0);
  storage.failWrites = false;
  storage.failReads = true;
  assert.equal(recallEngine("/games/mohaa"), "reborn");
});

test("unreadable storage gives the defaults", () => {
  storage.failReads = true;
  assert.equal(recallInstall(), null);
  assert.equal(recallEngine("/x"), null);
  assert.equal(preferences().pingGood, 80);
  assert.equal(setPreference("pingGood", 50), true);
  assert.equal(preferences().pingGood, 50);
});

test("migrating to a copy moves the choices and the remembered folder", () => {
  rememberEngine("/old", "openmohaa");
  rememberGame("/old", "spearhead");
  rememberEngine("/other", "original");
  migrateInstallationPreferences("/old", "/copy", "reborn", null);
  assert.deepEqual(JSON.parse(storage.getItem(STORAGE_KEYS.engines)), { "/other": "original", "/copy": "reborn" });
  assert.deepEqual(JSON.parse(storage.getItem(STORAGE_KEYS.games)), {});
  assert.equal(recallInstall(), "/copy");
});

test("the game a session opens on", () => {
  const install = { root: "/g", playable: ["spearhead", "breakthrough"] };
  const cases = [
    ["remembered and playable", "breakthrough", install, "breakthrough"],
    ["remembered but no longer playable", "allied_assault", install, "spearhead"],
    ["nothing playable", "spearhead", { root: "/g", playable: [] }, "allied_assault"],
    ["no installation", null, null, "allied_assault"],
  ];
  for (const [name, remembered, given, expected] of cases) {
    storage.clear();
    forgetUnsaved();
    if (remembered) rememberGame("/g", remembered);
    assert.equal(defaultGame(given), expected, name);
  }
  assert.deepEqual(playableGames(null), []);
});

test("the list is current only for the same folder, engine and game", () => {
  state.install = { root: "/g", playable: ["allied_assault"] };
  state.engine = "original";
  state.game = "allied_assault";
  assert.equal(listIsForCurrentSession(), false, "before the first sweep");
  state.listSession = session();
  assert.equal(listIsForCurrentSession(), true);
  state.engine = "openmohaa";
  assert.equal(listIsForCurrentSession(), false);
  state.engine = "original";
  state.install = null;
  assert.equal(listIsForCurrentSession(), false);
  assert.throws(() => session());
  state.listSession = null;
});

test("generations retire results in flight", () => {
  const preview = generations.preview.next();
  const check = generations.check.current();
  assert.ok(generations.preview.isCurrent(preview));
  assert.ok(generations.check.isCurrent(check));
  const otherCheck = generations.check.current();
  assert.ok(generations.check.isCurrent(check) && generations.check.isCurrent(otherCheck),
    "two checks joining one list do not retire each other");
  retireInFlight();
  assert.equal(generations.preview.isCurrent(preview), false);
  assert.equal(generations.check.isCurrent(check), false);
});

test("preferences: stored values pass their rules or read as defaults", () => {
  const cases = [
    ["pingGood 70 reads as the default", { pingGood: 70 }, "pingGood", 80],
    ["pingFair 200 is a choice", { pingFair: 200 }, "pingFair", 200],
    ["a boolean stored as text", { refreshOnFocus: "no" }, "refreshOnFocus", true],
    ["closeToTray true", { closeToTray: true }, "closeToTray", true],
  ];
  for (const [name, stored, key, expected] of cases) {
    storage.setItem("quillmar.preferences", JSON.stringify(stored));
    reloadPreferences();
    assert.equal(preferences()[key], expected, name);
  }
  for (const corrupt of ["{oops", "[1,2]", "null", "7"]) {
    storage.setItem("quillmar.preferences", corrupt);
    reloadPreferences();
    assert.deepEqual(preferences(), {
      pingGood: 80, pingFair: 150, refreshOnFocus: true, closeToTray: false,
      trayChosen: false, trayNoticeShown: false, menuNoticeShown: false,
    }, corrupt);
  }
});

test("setPreference refuses unknown names and values, and writes the known settings", () => {
  storage.setItem("quillmar.preferences", JSON.stringify({ pingGood: 100, stale: 1 }));
  assert.equal(setPreference("pingGood", 90), false);
  assert.equal(setPreference("volume", 3), false);
  assert.equal(preferences().pingGood, 100);
  assert.equal(setPreference("pingFair", 120), true);
  const written = JSON.parse(storage.getItem("quillmar.preferences"));
  assert.equal(written.pingFair, 120);
  assert.equal(written.pingGood, 100);
  assert.equal("stale" in written, false);

  storage.failWrites = true;
  assert.equal(setPreference("closeToTray", true), true);
  assert.equal(preferences().closeToTray, true, "a failed write keeps the choice for the run");
});

test("features register their own settings", () => {
  storage.setItem("quillmar.preferences", JSON.stringify({ cooldownMinutes: 30, alertStyle: "loud" }));
  preferences();
  registerPreferences({ cooldownMinutes: 10, alertStyle: "popup" },
    { alertStyle: (value) => ["popup", "toast"].includes(value) });
  assert.equal(preferences().cooldownMinutes, 30);
  assert.equal(preferences().alertStyle, "popup");
  assert.equal(setPreference("cooldownMinutes", "many"), false);
  registerPreferences({ cooldownMinutes: 15 }, { cooldownMinutes: (value) => value === 15 });
  assert.equal(preferences().cooldownMinutes, 15, "a later registration takes the later rule");
});
