// The Servers section's logic: saved view choices, filters, sorts and ties,
// scopes with absent entries, the sweep and check reducers, the two
// controllers against a scripted backend, and the wording.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { installStorage } from "../helpers/storage.mjs";
import { forgetUnsaved } from "../../../ui/lib/storage.js";
import { composeState, state, subscribe, update } from "../../../ui/lib/store.js";
import { generations } from "../../../ui/lib/session.js";
import { reloadPreferences } from "../../../ui/lib/preferences.js";
import { FILTERS_KEY, initial, loadFilters, readSavedFilters, saveFilters } from "../../../ui/features/servers/state.js";
import {
  canRecheck, joinQuestionUnchanged, joinsDirectly, listIsStale, matchesFilters, modeChoices, playerTrend,
  readyToJoin, recheckUnavailableReason, scopeItems, sortRows,
} from "../../../ui/features/servers/selectors.js";
import {
  adoptBackgroundSweep, applyCheckNonResult, applyCheckedRow, beginBackground, beginForeground, failForeground,
  finishForeground, applyProgress, rememberReadyJoin,
} from "../../../ui/features/servers/reducers.js";
import { browseFailure } from "../../../ui/features/servers/api.js";
import {
  browseFailureWording, mapNeedBadge, nonResultReason, sweepProgressText,
} from "../../../ui/features/servers/format.js";
import { browse } from "../../../ui/features/servers/browse.js";
import { serverListSettingsSection } from "../../../ui/features/servers/settings-section.js";
import { installDom } from "../helpers/dom.mjs";
import { checks } from "../../../ui/features/servers/check.js";
import { drawPlan } from "../../../ui/features/servers/row-window.js";

const fixture = (name) => JSON.parse(readFileSync(new URL(`../fixtures/servers/${name}`, import.meta.url), "utf8"));
const FULL = fixture("browse-full.json");
const BEHIND = fixture("browse-behind.json");
const CHECKS = fixture("checks.json");
const ROWS = FULL.payload.servers;
const byName = (rows) => rows.map((row) => row.server.hostname);

function row(address, { hostname = address, clients = 0, bots = null, capacity = 20, trip = 50, mode = "TDM",
  map = "dm/mohdm1", verdict = "compatible", readiness = "playable", pr = null, players = [] } = {}) {
  return {
    address,
    server: {
      endpoint: { address: address.split(":")[0], query_port: 12300 }, hostname, current_map: map, game_type: mode,
      rotation: [map], map_checksum: null, pr_downloads: pr, occupancy: { clients_reported: clients, bots_reported: bots },
      client_capacity: capacity, players, status_round_trip: trip, game_version: "1.11", protocol: "8",
    },
    compatibility: { state: { state: verdict, count: 1 }, preflight: null, current_map: { readiness } },
  };
}

composeState([initial(), { joining: false, preview: null, previewProgress: null, previewError: null, choices: null, joinResult: null }]);
const INSTALL = { root: "/games/mohaa", playable: ["allied_assault", "spearhead"] };
const SESSION = { path: "/games/mohaa", engine: "openmohaa", game: "allied_assault" };

function resetState(extra = {}) {
  Object.assign(state, initial(), { install: INSTALL, engine: "openmohaa", game: "allied_assault", listSession: null,
    joining: false, preview: null, previewProgress: null, previewError: null, choices: null, joinResult: null }, extra);
}

let storage;
beforeEach(() => {
  storage = installStorage();
  forgetUnsaved();
  reloadPreferences();
  resetState();
});

// ---- saved view choices ----

test("saved view choices read back with their rules, and the search text is never kept", () => {
  const cases = [
    [{ maxPing: 100 }, (r) => assert.equal(r.filters.maxPing, null, "100 is not an offered ceiling")],
    [{ maxPing: 150 }, (r) => assert.equal(r.filters.maxPing, 150)],
    [{ modes: ["tdm", 3, null, "obj"] }, (r) => assert.deepEqual(r.filters.modes, ["tdm", "obj"])],
    [{ ready: "true" }, (r) => assert.equal(r.filters.ready, false)],
    [{ ready: true }, (r) => assert.equal(r.filters.ready, true)],
    [{ sort: { direction: "asc" } }, (r) => assert.equal("sort" in r, false)],
    [{ sort: { column: "ping" } }, (r) => assert.deepEqual(r.sort, { column: "ping", direction: "asc" })],
    [{ scope: "favourites" }, (r) => assert.equal(r.scope, "favorites")],
    [{ scope: "everything" }, (r) => assert.equal("scope" in r, false)],
    [{ showAbsent: 1, showEmpty: "", detailCollapsed: "yes" },
      (r) => assert.deepEqual([r.showAbsent, r.showEmpty, r.detailCollapsed], [true, false, true])],
    [{ query: "kept?" }, (r) => assert.equal(r.filters.query, "")],
  ];
  for (const [stored, check] of cases) check(readSavedFilters(stored));
  assert.deepEqual(readSavedFilters(null), {});
  assert.deepEqual(readSavedFilters([1, 2]), {});

  storage.setItem(FILTERS_KEY, "{corrupt");
  loadFilters();
  assert.equal(state.scope, "all");
  state.filters = { query: "omaha", maxPing: 80, modes: ["tdm"], ready: true };
  state.scope = "history";
  saveFilters();
  const written = JSON.parse(storage.getItem(FILTERS_KEY));
  assert.equal(written.query, "");
  assert.equal(written.maxPing, 80);
  assert.equal(written.scope, "history");
  storage.failWrites = true;
  assert.doesNotThrow(() => saveFilters());
});

// ---- filters and order ----

test("filters: search fields and players, ceiling, modes and ready", () => {
  const omaha = ROWS.find((r) => r.server.hostname.includes("Omaha"));
  const snipers = ROWS.find((r) => r.server.hostname.includes("Stalingrad"));
  const noTrip = row("1.2.3.4:1", { trip: null });
  const full = row("1.2.3.5:1", { clients: 20, capacity: 20 });
  const table = [
    [omaha, { query: "  OMAHA " }, true],
    [omaha, { query: "203.0.113.10" }, true],
    [omaha, { query: "obj_team2" }, true],
    [omaha, { query: "objective" }, true],
    [omaha, { query: "<img" }, true, "a player's name matches"],
    [omaha, { query: "stalingrad" }, false],
    [snipers, { maxPing: 80 }, false],
    [noTrip, { maxPing: 80 }, true, "no round trip is never hidden by the ceiling"],
    [snipers, { modes: ["tdm"] }, true],
    [snipers, { modes: ["objective"] }, false],
    [snipers, { ready: true }, false, "needs maps"],
    [full, { ready: true }, false, "full"],
    [omaha, { ready: true }, true],
  ];
  for (const [subject, filters, expected, why] of table) {
    assert.equal(matchesFilters(subject, filters), expected, why ?? JSON.stringify(filters));
  }
  assert.equal(readyToJoin(row("a:1", { clients: 19, capacity: 20 })), true);
});

test("joining directly needs a compatible row, or a can't-tell one without a missing map, and never a content list", () => {
  const table = [
    [{ verdict: "compatible" }, true],
    [{ verdict: "compatible", pr: "http://x/list" }, false],
    [{ verdict: "compatible", pr: "" }, true],
    [{ verdict: "needs_maps" }, false],
    [{ verdict: "cant_tell", readiness: "unknown" }, true],
    [{ verdict: "cant_tell", readiness: "missing" }, false],
    [{ verdict: "cant_tell", readiness: "playable", pr: "http://x/list" }, false],
  ];
  for (const [options, expected] of table) assert.equal(joinsDirectly(row("a:1", options)), expected, JSON.stringify(options));
});

test("sort keys and ties: players then round trip then name; missing modes last; missing round trips largest", () => {
  const rows = [
    row("a:1", { hostname: "bravo", clients: 5, trip: 90 }),
    row("b:1", { hostname: "alpha", clients: 5, trip: 90 }),
    row("c:1", { hostname: "charlie", clients: 5, trip: 20, mode: "" }),
    row("d:1", { hostname: "Delta", clients: null, trip: null, mode: "obj" }),
    row("e:1", { hostname: "echo", clients: 9, trip: 200, mode: "ffa" }),
  ];
  const order = (sort) => sortRows(rows, sort).map((r) => r.server.hostname);
  assert.deepEqual(order({ column: "clients", direction: "desc" }), ["echo", "charlie", "alpha", "bravo", "Delta"]);
  assert.deepEqual(order({ column: "clients", direction: "asc" }), ["Delta", "charlie", "alpha", "bravo", "echo"]);
  assert.deepEqual(order({ column: "ping", direction: "asc" }), ["charlie", "alpha", "bravo", "echo", "Delta"]);
  assert.deepEqual(order({ column: "mode", direction: "asc" }).at(-1), "charlie");
  assert.deepEqual(order({ column: "mode", direction: "desc" }).at(-1), "charlie", "a missing mode sorts after every text");
  assert.deepEqual(order({ column: "name", direction: "asc" }), ["alpha", "bravo", "charlie", "Delta", "echo"]);
  const history = new Map([["a:1", { lastLaunchedAt: "2026-03-01T10:00:00Z" }], ["e:1", { lastLaunchedAt: "2026-03-02T10:00:00Z" }]]);
  assert.deepEqual(sortRows(rows, { column: "launched", direction: "desc" }, history).slice(0, 2).map((r) => r.address), ["e:1", "a:1"]);
});

test("mode choices count each spelling once, keep ticked modes at zero, and order by count", () => {
  const choices = modeChoices(ROWS, ["ctf"]);
  assert.deepEqual(choices.map((c) => [c.key, c.label, c.count]),
    [["objective", "Objective", 3], ["tdm", "TDM", 2], ["free-for-all", "Free-For-All", 1], ["ctf", "ctf", 0]]);
});

// ---- scopes ----

test("All folds servers with no players (bots do not count) unless asked, and never while searching", () => {
  resetState({ servers: ROWS });
  let view = scopeItems(state);
  assert.deepEqual(view.items.at(-1), { kind: "fold", address: "fold", count: 2, bots: 1 });
  assert.equal(view.items.filter((i) => i.kind === "live").length, 4);
  state.showEmpty = true;
  assert.equal(scopeItems(state).items.some((i) => i.kind === "fold"), false);
  state.showEmpty = false;
  state.filters = { ...state.filters, query: "harbour" };
  view = scopeItems(state);
  assert.deepEqual(view.items.map((i) => i.kind), ["live"]);
});

test("saved scopes keep live entries that pass the filters and show absent ones behind a disclosure", () => {
  const entries = [
    { address: "203.0.113.10:12203", queryPort: 12300, hostname: "Omaha" },
    { address: "192.0.2.99:12203", queryPort: 12300, hostname: "Saved Fav" },
    { address: "192.0.2.98:12203", queryPort: 12300, hostname: "Old Haunt" },
  ];
  resetState({ servers: ROWS, scope: "favorites" });
  let view = scopeItems(state, { entries });
  assert.deepEqual(view.items.map((i) => i.kind), ["live", "disclosure"]);
  assert.deepEqual([view.present, view.saved, view.absent], [1, 3, 2]);
  state.showAbsent = true;
  view = scopeItems(state, { entries });
  assert.deepEqual(view.items.map((i) => i.kind), ["live", "disclosure", "absent", "absent"]);
  state.filters = { ...state.filters, query: "haunt" };
  view = scopeItems(state, { entries });
  assert.deepEqual(view.items.map((i) => [i.kind, i.address]), [["disclosure", "absent"], ["absent", "192.0.2.98:12203"]],
    "absent entries match by remembered name and address only");
  state.scope = "watching";
  state.filters = { ...state.filters, query: "" };
  view = scopeItems(state, { entries });
  assert.deepEqual(view.items.map((i) => i.kind), ["live", "watched", "watched"], "Watching appends its absent entries");
});

// ---- wording ----

test("non-result reasons, failure wording, progress quarters and map-need badges", () => {
  const reasons = [
    [{ stage: "endpoint_deduplication", reason: "duplicate_endpoint" }, "is the same server registered twice"],
    [{ stage: "host_port", reason: "missing_host_port" }, "did not publish a game port"],
    [{ stage: "get_status", reason: "timeout" }, "did not answer the game query"],
    [{ stage: "game_spy_status", reason: "timeout" }, "did not answer the server-list query"],
    [{ stage: "get_status", reason: "network" }, "was unreachable for the game query"],
    [{ stage: "host_port", reason: "malformed" }, "answered the server-list query with a reply Quillmar could not read"],
    [{ stage: "get_status", reason: "gremlins" }, "gremlins at the game query"],
  ];
  for (const [group, words] of reasons) assert.equal(nonResultReason(group), words);

  assert.deepEqual(browseFailureWording({ kind: "no_network", detail: "d" }).title, "Quillmar could not reach the network");
  const refused = browseFailureWording({ kind: "master_refused", detail: "master refused the request: Busy" });
  assert.deepEqual([refused.title, refused.detail],
    ["The master server refused to send its list", "master refused the request: Busy"]);
  assert.match(refused.remedy, /master key/);
  const other = browseFailureWording({ kind: "something_new", detail: "x" });
  assert.deepEqual([other.title, other.remedy, other.detail], ["The server list could not be built", null, "x"]);
  assert.deepEqual(browseFailure({ kind: "maps_unreadable", detail: "bad" }), { kind: "maps_unreadable", detail: "bad" });
  assert.deepEqual(browseFailure("server list state is unavailable"),
    { kind: "internal", detail: "server list state is unavailable" });
  assert.equal(browseFailure({ message: "boom" }).kind, "internal");

  const progress = [
    [{ probed: 0, inspected: 0 }, "Getting the server list. Contacting the master server."],
    [{ probed: 10, inspected: 120 }, "Checking 120 servers."],
    [{ probed: 30, inspected: 120 }, "A quarter of the servers checked."],
    [{ probed: 60, inspected: 120 }, "Half of the servers checked."],
    [{ probed: 120, inspected: 120 }, "Three quarters of the servers checked."],
  ];
  for (const [counts, words] of progress) assert.equal(sweepProgressText(counts), words);

  assert.deepEqual(mapNeedBadge({ state: { state: "needs_maps", count: 1 } }),
    { kind: "download", count: 1, title: "Needs 1 map. Quillmar downloads them when you join." });
  assert.equal(mapNeedBadge({ state: { state: "no_source", count: 3 } }).title, "No download found for 3 maps.");
  assert.equal(mapNeedBadge({ state: { state: "compatible" } }), null);
});

test("staleness and trends", () => {
  const now = Date.parse("2026-03-01T10:00:00Z");
  const at = (minutes) => ({ browse: { finishedAt: new Date(now - minutes * 60000).toISOString() } });
  assert.equal(listIsStale(at(4), now), false);
  assert.equal(listIsStale(at(6), now), true);
  assert.equal(listIsStale({ browse: { finishedAt: null } }, now), false);
  const counts = new Map([["a:1", 3], ["b:1", 5]]);
  assert.deepEqual(playerTrend(row("a:1", { clients: 5 }), counts), { direction: "up", previous: 3 });
  assert.deepEqual(playerTrend(row("b:1", { clients: 2 }), counts), { direction: "down", previous: 5 });
  assert.equal(playerTrend(row("b:1", { clients: 5 }), counts), null);
  assert.equal(playerTrend(row("c:1", { clients: 5 }), counts), null);
  assert.equal(playerTrend(row("a:1", { clients: null }), counts), null);
});

// ---- reducers ----

test("a foreground sweep streams rows, and on failure falls back only to this session's list", () => {
  resetState({ servers: ROWS, listSession: SESSION, browse: { ...initial().browse, completedAt: "09:10", finishedAt: "2026-03-01T09:10:00Z" } });
  let fallback = beginForeground(state, SESSION, { sameSession: true });
  assert.equal(state.servers.length, 0);
  assert.equal(state.previousCounts.get("203.0.113.10:12203"), 18);
  for (const message of FULL.progress.slice(0, 3)) applyProgress(state, message, { appendRow: true });
  assert.equal(state.servers.length, 2);
  assert.equal(state.browse.probed, 3);
  failForeground(state, { kind: "internal", detail: "x" }, fallback);
  assert.equal(state.servers.length, 2, "rows that streamed stay");
  assert.equal(state.staleAt, null);

  resetState({ servers: ROWS, listSession: SESSION, browse: { ...initial().browse, completedAt: "09:10", finishedAt: "2026-03-01T09:10:00Z" } });
  state.summary = FULL.payload.summary;
  fallback = beginForeground(state, SESSION, { sameSession: true });
  failForeground(state, { kind: "master_unreachable", detail: "x" }, fallback);
  assert.equal(state.servers.length, ROWS.length);
  assert.equal(state.summary, FULL.payload.summary);
  assert.equal(state.staleAt, "09:10");
  assert.equal(state.browse.finishedAt, "2026-03-01T09:10:00Z");

  resetState({ servers: ROWS, listSession: { ...SESSION, game: "spearhead" } });
  fallback = beginForeground(state, SESSION, { sameSession: false });
  failForeground(state, { kind: "master_unreachable", detail: "x" }, fallback);
  assert.deepEqual([state.servers.length, state.staleAt, state.previousCounts.size], [0, null, 0]);

  resetState();
  beginForeground(state, SESSION, { sameSession: false });
  finishForeground(state, FULL.payload, new Date("2026-03-01T09:00:00Z"));
  assert.equal(state.servers.length, ROWS.length);
  assert.equal(state.skippedPackages.length, 1);
  assert.equal(state.browse.finishedAt, "2026-03-01T09:00:00.000Z");
  assert.deepEqual(state.listSession, SESSION);

  beginForeground(state, SESSION, { sameSession: true });
  finishForeground(state, fixture("browse-remembered.json").payload);
  assert.equal(state.masterUnavailable, "master server timed out", "the list came from the remembered endpoints");
});

test("adopting a background sweep keeps protected rows, and a cancelled one leaves everything", () => {
  const omaha = "203.0.113.10:12203";
  resetState({ servers: ROWS, selected: omaha, preview: { p: 1 }, checks: new Map([["203.0.113.12:12203", { status: "checking" }]]) });
  beginBackground(state);
  const before = state.servers;
  assert.equal(adoptBackgroundSweep(state, fixture("browse-behind-stopped.json").payload), false);
  assert.equal(state.servers, before);
  assert.equal(state.selected, omaha);
  assert.deepEqual(state.preview, { p: 1 });

  resetState({ servers: ROWS, selected: omaha, joining: true, checks: new Map([["203.0.113.12:12203", { status: "checking" }]]) });
  beginBackground(state);
  assert.deepEqual([...state.browse.protectedAddresses].sort(), ["203.0.113.10:12203", "203.0.113.12:12203"]);
  adoptBackgroundSweep(state, BEHIND.payload);
  const adopted = new Map(state.servers.map((r) => [r.address, r]));
  assert.equal(adopted.get(omaha).server.occupancy.clients_reported, 18, "the joined row keeps its own figures");
  assert.ok(adopted.has("192.0.2.44:12203"));
  assert.equal(adopted.has("198.51.100.9:12203"), false);
  assert.equal(state.previousCounts.get(omaha), 18);
  assert.ok(state.checks.has("203.0.113.12:12203"));

  resetState({ servers: ROWS, selected: "198.51.100.9:12203", preview: { p: 1 } });
  beginBackground(state);
  assert.equal(adoptBackgroundSweep(state, BEHIND.payload), false);
  assert.deepEqual([state.selected, state.preview], [null, null], "a selection no longer listed is cleared");

  resetState({ servers: ROWS, selected: omaha });
  beginBackground(state);
  assert.equal(adoptBackgroundSweep(state, BEHIND.payload), false, "same map and compatibility");
  resetState({ servers: ROWS, selected: "203.0.113.11:12203" });
  const changed = structuredClone(BEHIND.payload);
  changed.servers.find((r) => r.address === "203.0.113.11:12203").compatibility.state = { state: "compatible" };
  beginBackground(state);
  assert.equal(adoptBackgroundSweep(state, changed), true);
});

test("a checked row replaces its old one; a moved port records the old address as moved; a non-result drops it", () => {
  const bunker = "203.0.113.12:12203";
  resetState({ servers: ROWS, checkedAt: new Map([[bunker, "x"]]) });
  applyCheckedRow(state, bunker, CHECKS.same.row, null, new Date("2026-03-01T09:00:00Z"));
  assert.equal(state.servers.filter((r) => r.address === bunker).length, 1);
  assert.equal(state.servers.at(-1).address, bunker);
  assert.equal(state.previousCounts.get(bunker), 7);
  assert.equal(state.checks.has(bunker), false);

  resetState({ servers: ROWS, checkedAt: new Map([[bunker, "x"]]) });
  applyCheckedRow(state, bunker, CHECKS.moved.row, { hostname: "Bazooka Bunker", queryPort: 12300 });
  assert.equal(state.servers.some((r) => r.address === bunker), false);
  assert.equal(state.servers.filter((r) => r.address === "203.0.113.12:12210").length, 1);
  assert.deepEqual([state.checks.get(bunker).status, state.checks.get(bunker).movedTo], ["absent", "203.0.113.12:12210"]);
  assert.deepEqual([...state.checkedAt.keys()], ["203.0.113.12:12210"]);

  resetState({ servers: ROWS });
  applyCheckNonResult(state, bunker, CHECKS.other, null);
  assert.equal(state.servers.some((r) => r.address === bunker), false);
  assert.equal(state.checks.get(bunker).otherGame, "spearhead");
});

test("a ready join is remembered only when it launched compatibly without failures", () => {
  const assessment = { state: { state: "compatible" }, preflight: null, current_map: { readiness: "playable" } };
  const snipers = ROWS.find((r) => r.address === "203.0.113.11:12203");
  const table = [
    [{ assessment, failures: [], outcome: { launch: "launched", process_id: 4 } }, true],
    [{ assessment, failures: [{ map: "m", reason: "r" }], outcome: { launch: "launched", process_id: 4 } }, false],
    [{ assessment, failures: [], outcome: { launch: "refused", reason: "no" } }, false],
    [{ assessment: { ...assessment, state: { state: "needs_maps", count: 1 } }, failures: [], outcome: { launch: "launched" } }, false],
  ];
  for (const [result, expected] of table) {
    resetState({ servers: ROWS, preview: { p: 1 } });
    assert.equal(rememberReadyJoin(state, snipers, result), expected);
    const now = state.servers.find((r) => r.address === snipers.address);
    assert.equal(now.compatibility.state.state, expected ? "compatible" : "needs_maps");
    assert.equal(state.preview === null, expected);
  }
});

test("a re-check is refused while a join or a foreground sweep runs, or while that server is being checked", () => {
  const table = [
    [{ joining: true }, "Wait for the current join to finish"],
    [{ browse: { running: true, background: false } }, "Wait for the server list refresh to finish"],
    [{ browse: { running: true, background: true } }, null],
    [{ checks: new Map([["a:1", { status: "checking" }]]) }, "This server is already being refreshed"],
    [{ checks: new Map([["a:1", { status: "failed" }]]) }, null],
  ];
  for (const [given, reason] of table) {
    resetState(given);
    assert.equal(recheckUnavailableReason("a:1"), reason);
    assert.equal(canRecheck("a:1"), reason === null);
  }
  const base = row("a:1", { map: "dm/mohdm1" });
  assert.equal(joinQuestionUnchanged(base, structuredClone(base)), true);
  const moved = structuredClone(base);
  moved.server.rotation = ["dm/mohdm1", "dm/mohdm2"];
  assert.equal(joinQuestionUnchanged(base, moved), false);
});

// ---- controllers against a scripted backend ----

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((ok, fail) => { resolve = ok; reject = fail; });
  return { promise, resolve, reject };
}

// Frames that come only when the test says so.
function manualFrames() {
  const asked = [];
  return {
    requestFrame: (callback) => asked.push(callback),
    asked: () => asked.length,
    run: () => { for (const callback of asked.splice(0)) callback(); },
  };
}

// Counts the store's notifications from here on.
function notifications() {
  let count = 0;
  const stop = subscribe(() => { count += 1; });
  return { count: () => count, stop };
}

test("refresh streams a recorded sweep, and Stop asks once and ignores a failed cancel", async () => {
  const reply = deferred();
  let sent = null;
  let cancels = 0;
  const frames = manualFrames();
  const controller = browse({
    api: {
      browseServers: (session, onProgress, background) => { sent = { session, onProgress, background }; return reply.promise; },
      cancelBrowse: async () => { cancels += 1; throw new Error("gone"); },
    },
    requestFrame: frames.requestFrame,
  });
  const running = controller.refresh();
  assert.equal(state.browse.running, true);
  assert.deepEqual(sent.session, SESSION);
  assert.equal(sent.background, false);
  await controller.refresh();
  // Every message of a frame comes to one store update with one copy of the list.
  const seen = notifications();
  for (const message of FULL.progress) sent.onProgress(message);
  assert.deepEqual([state.servers.length, seen.count(), frames.asked()], [0, 0, 1], "nothing before the frame");
  frames.run();
  assert.deepEqual([state.servers.length, seen.count(), state.browse.probed], [6, 1, FULL.progress.at(-1).probed]);
  seen.stop();
  // What arrived after the last frame is applied with the sweep's end; a
  // message after the end is dropped.
  sent.onProgress({ ...FULL.progress.at(-1), row: { ...FULL.progress.at(-1).row, address: "198.51.100.1:12203" } });
  await controller.stop();
  assert.equal(state.browse.stopping, true);
  assert.equal(cancels, 1);
  const done = controller.finished();
  reply.resolve({ ...FULL.payload, cancelled: true });
  await running;
  await done;
  assert.equal(state.browse.running, false);
  assert.equal(state.browse.cancelled, true);
  assert.deepEqual(state.listSession, SESSION);
  sent.onProgress({ ...FULL.progress.at(-1), row: { ...FULL.progress.at(-1).row, address: "198.51.100.2:12203" } });
  frames.run();
  assert.deepEqual(state.servers, FULL.payload.servers, "the sweep's answer is the list");

  // A sweep that fails keeps the rows that came in its last frame.
  const failing = deferred();
  const lost = browse({ api: { browseServers: (session, onProgress) => { sent = { onProgress }; return failing.promise; } },
    requestFrame: frames.requestFrame });
  const failed = lost.refresh();
  for (const message of FULL.progress.slice(0, 3)) sent.onProgress(message);
  failing.reject({ kind: "internal", detail: "x" });
  await failed;
  assert.deepEqual([state.servers.length, state.browse.probed, state.browse.running], [2, 3, false]);
  frames.run();
  assert.equal(state.servers.length, 2, "the frame asked before the end adds nothing");
});

test("a background sweep appends nothing while it runs, and asks the pane again when the selected row's map changed", async () => {
  resetState({ servers: ROWS, listSession: SESSION, selected: "203.0.113.11:12203" });
  const reselected = [];
  const reply = deferred();
  let sent = null;
  const frames = manualFrames();
  const controller = browse({
    onReselect: (address) => reselected.push(address),
    api: { browseServers: (session, onProgress, background) => { sent = { onProgress, background }; return reply.promise; }, cancelBrowse: async () => {} },
    requestFrame: frames.requestFrame,
  });
  const running = controller.refreshBehind();
  assert.equal(sent.background, true);
  for (const message of BEHIND.progress) sent.onProgress(message);
  frames.run();
  assert.equal(state.servers.length, ROWS.length, "rows are not appended behind the list");
  assert.equal(state.browse.probed, 9);
  const payload = structuredClone(BEHIND.payload);
  payload.servers.find((r) => r.address === "203.0.113.11:12203").server.current_map = "dm/mohdm7";
  reply.resolve(payload);
  await running;
  assert.equal(state.browse.background, false);
  assert.deepEqual(reselected, ["203.0.113.11:12203"]);

  const failing = deferred();
  const again = browse({ api: { browseServers: () => failing.promise, cancelBrowse: async () => {} } });
  state.browse.completedAt = "09:00";
  const pending = again.refreshBehind();
  failing.reject({ kind: "no_network", detail: "down" });
  await pending;
  assert.equal(state.staleAt, "09:00");
  assert.equal(state.servers.length, 6, "the list on screen stays");
});

test("checks run one after another, and a foreground sweep retires the answers still to come", async () => {
  resetState({ servers: ROWS, listSession: SESSION });
  const asked = [];
  const replies = [];
  const controller = checks({
    api: { checkServer: (session, address, queryPort) => { const d = deferred(); asked.push([address, queryPort]); replies.push(d); return d.promise; } },
  });
  const entries = [{ address: "192.0.2.99:12203", queryPort: 12300 }, { address: "192.0.2.98:12203", queryPort: 12301 }];
  const pending = controller.check(entries);
  await Promise.resolve();
  assert.deepEqual(asked, [["192.0.2.99:12203", 12300]], "never two at once");
  assert.equal(state.checks.get("192.0.2.99:12203").status, "checking");
  replies[0].resolve(CHECKS.favourite);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(asked.length, 2);
  generations.check.next();
  replies[1].resolve(CHECKS.timeout);
  assert.equal((await pending).address, "192.0.2.99:12203");
  assert.equal(state.checks.has("192.0.2.98:12203"), true);
  assert.equal(state.checks.get("192.0.2.98:12203").status, "checking", "the retired answer is dropped");
  assert.ok(state.servers.some((r) => r.address === "192.0.2.99:12203"));
});

test("a rejected check is recorded as failed and the row stays; a moved server's selection clears the pane", async () => {
  const bunker = "203.0.113.12:12203";
  resetState({ servers: ROWS, selected: bunker, preview: { p: 1 } });
  const answers = [Promise.reject("Quillmar could not read the address x: invalid"), Promise.resolve(CHECKS.moved)];
  answers[0].catch(() => {});
  const controller = checks({ api: { checkServer: () => answers.shift() } });
  await controller.check({ address: bunker, queryPort: 12300 });
  assert.deepEqual(state.checks.get(bunker), { status: "failed", error: "Quillmar could not read the address x: invalid",
    dropped: { hostname: "Bazooka Bunker", queryPort: 12300 } });
  assert.ok(state.servers.some((r) => r.address === bunker));
  const preview = generations.preview.current();
  await controller.check({ address: bunker, queryPort: 12300 });
  assert.equal(state.preview, null);
  assert.equal(generations.preview.current(), preview + 1);
  assert.equal(state.checks.get(bunker).movedTo, "203.0.113.12:12210");
  assert.equal(state.checks.get(bunker).dropped.hostname, "Bazooka Bunker");
});

test("favourites missing from a completed list are checked once per completion, only with the absent block open", async () => {
  const favourites = [{ address: "203.0.113.10:12203", queryPort: 12300 }, { address: "192.0.2.99:12203", queryPort: 12300 }];
  resetState({ servers: ROWS, scope: "favorites", showAbsent: false, browse: { ...initial().browse, finishedAt: "2026-03-01T09:00:00Z" } });
  const asked = [];
  const controller = checks({ savedFavorites: () => favourites, api: { checkServer: async (s, address) => { asked.push(address); return CHECKS.favourite; } } });
  controller.autoCheckFavorites();
  assert.deepEqual(asked, []);
  update((s) => { s.showAbsent = true; });
  controller.autoCheckFavorites();
  controller.autoCheckFavorites();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(asked, ["192.0.2.99:12203"]);
  assert.equal(state.autoCheckedAt, "2026-03-01T09:00:00Z");
});

test("the Server list settings offer the refresh toggle and the two ping bands", () => {
  installDom();
  const changes = [];
  const node = serverListSettingsSection()({ change: (name, value) => changes.push([name, value]) });
  assert.equal(node.querySelector("h3").textContent, "Server list");
  assert.equal(node.querySelector("label[for='refresh-on-focus']").textContent,
    "Refresh a list older than 5 minutes when I come back to Quillmar");
  const options = (id) => [...node.querySelectorAll(`#${id} option`)].map((o) => [o.textContent, o.selected]);
  assert.deepEqual(options("ping-good"), [["50 ms", false], ["80 ms", true], ["100 ms", false]]);
  assert.deepEqual(options("ping-fair"), [["120 ms", false], ["150 ms", true], ["200 ms", false]]);
  const fair = node.querySelector("#ping-fair");
  fair.value = "200";
  fair.dispatchEvent(new window.Event("change"));
  const toggle = node.querySelector("#refresh-on-focus");
  toggle.checked = false;
  toggle.dispatchEvent(new window.Event("change"));
  assert.deepEqual(changes, [["pingFair", 200], ["refreshOnFocus", false]]);
});


test("a frame draws the rows of the view, keeps the margin's rows already drawn and adds at most its budget", () => {
  const keys = Array.from({ length: 20 }, (_, i) => `k${i}`);
  const tall = () => 10;
  const view = { top: 50, bottom: 80 };
  const drawnOf = (indexes) => (index) => indexes.includes(index);
  const cases = [
    ["nothing drawn: the view and the budget, nearest first on both sides", view, [], 3, [4, 10, false]],
    ["the margin drawn already is kept whole for free", view, [3, 4, 8, 9], 0, [3, 10, true]],
    ["a gap in what is drawn stops the growth once the budget is spent", view, [9], 0, [5, 8, false]],
    ["a large budget completes the margin", view, [], 100, [3, 10, true]],
    ["a view past the end (the list got shorter) covers the last rows, with its margin", { top: 500, bottom: 530 }, [], 100, [13, 20, true]],
  ];
  for (const [name, seen, drawn, budget, [first, end, complete]] of cases) {
    const plan = drawPlan(keys, tall, seen, 20, drawnOf(drawn), budget);
    assert.deepEqual([plan.first, plan.end, plan.complete], [first, end, complete], name);
    assert.deepEqual([plan.before, plan.after], [first * 10, (20 - end) * 10], name);
  }
  const none = drawPlan([], tall, view, 20, () => false, 8);
  assert.deepEqual([none.first, none.end, none.complete], [0, 0, true], "an empty list");
});
