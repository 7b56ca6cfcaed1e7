// The join pane's logic: the cost of a join, whether the running map can
// be fetched, the primary button, the wording, the join source, the merge
// of install progress; the controller against a scripted shell with fake
// timers (the settle delay, stale answers, server-files failures, a stale
// join in the history, the Discord check) and the Discord switch.
import { test, beforeEach, afterEach, mock } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { installDom } from "../helpers/dom.mjs";
import { installStorage } from "../helpers/storage.mjs";
import { installFakeShell, removeFakeShell } from "../helpers/fake-shell.mjs";

installDom();
installStorage();
const { composeState, state, update } = await import("../../../ui/lib/store.js");
const { generations, retireInFlight } = await import("../../../ui/lib/session.js");
const { history } = await import("../../../ui/lib/bookmarks.js");
const { forgetUnsaved } = await import("../../../ui/lib/storage.js");
const { preferences, reloadPreferences } = await import("../../../ui/lib/preferences.js");
const servers = await import("../../../ui/features/servers/state.js");
const join = await import("../../../ui/features/join/index.js");
const { PREVIEW_SETTLE_MS } = await import("../../../ui/features/join/state.js");
const {
  currentMapFetchable, joinSource, mergeInstallProgress, primaryAction, selectedCandidateIds, shoppingTotals, withChoice,
  installItems,
} = await import("../../../ui/features/join/selectors.js");
const format = await import("../../../ui/features/join/format.js");
const sections = await import("../../../ui/features/join/sections.js");
const { changeDiscordPresence, syncDiscordPresence } = await import("../../../ui/features/join/presence.js");

const fixture = (name) => JSON.parse(readFileSync(new URL(`../fixtures/join/${name}`, import.meta.url), "utf8"));
const BROWSE = fixture("browse.json");
const PREVIEWS = fixture("previews.json");
const PROGRESS = fixture("progress.json");
const RESULTS = fixture("results.json");
const ROWS = BROWSE.servers;
const rowNamed = (name) => ROWS.find((row) => row.server.hostname === name);
const NEEDS = rowNamed("Custom Maps Night");
const FILES = rowNamed("Server Files Only");
const TWELVE = rowNamed("Twelve Players");
const WITH_LIST = rowNamed("Compatible With List");

composeState([servers.initial(), join.initial()]);
const INSTALL = { root: "/games/mohaa", playable: ["allied_assault", "spearhead"] };

let shell;
let pending;
const settle = () => new Promise((resolve) => setImmediate(resolve));

// A shell whose join commands wait until the test answers them.
function scriptedShell({ discord = () => false } = {}) {
  pending = { preview_join: [], install_server_files: [], install_and_launch: [] };
  const held = (name) => (args) => new Promise((resolve, reject) => pending[name].push({ args, resolve, reject }));
  return installFakeShell({
    preview_join: held("preview_join"),
    install_server_files: held("install_server_files"),
    install_and_launch: held("install_and_launch"),
    discord_running: () => discord(),
    set_discord_presence: () => null,
    track_event: () => null,
  });
}

const callsOf = (name) => shell.calls.filter((call) => call.name === name);

beforeEach(() => {
  installStorage();
  forgetUnsaved();
  reloadPreferences();
  retireInFlight();
  Object.assign(state, servers.initial(), join.initial(), {
    install: INSTALL, engine: "openmohaa", game: "allied_assault", servers: structuredClone(ROWS),
  });
  shell = scriptedShell();
  mock.timers.enable({ apis: ["setTimeout", "Date"], now: Date.parse("2026-03-01T09:00:00Z") });
});

afterEach(() => {
  mock.timers.reset();
  removeFakeShell();
});

// ---- what a join costs ----

test("shopping totals count exact matches and picked candidates, and the server's own list apart", () => {
  const needs = PREVIEWS.needs;
  const b = needs.catalogue.resolutions[1];
  const table = [
    ["no preview", null, new Map(), { size: 0, count: 0, pending: 0, serverFiles: 0, retryServerFiles: false, checksServerFiles: false }],
    ["exact, choice open", needs, new Map(), { size: 15728640, count: 1, pending: 1, serverFiles: 0, retryServerFiles: false, checksServerFiles: false }],
    ["choice picked", needs, new Map([[b.wanted.name, 2202]]), { size: 15728640 + 7340032, count: 2, pending: 0, serverFiles: 0, retryServerFiles: false, checksServerFiles: false }],
    ["a pick that is not among the choices", needs, new Map([[b.wanted.name, 9999]]), { size: 15728640, count: 1, pending: 1, serverFiles: 0, retryServerFiles: false, checksServerFiles: false }],
    ["no source adds nothing", PREVIEWS.blocked, new Map(), { size: 0, count: 0, pending: 0, serverFiles: 0, retryServerFiles: false, checksServerFiles: false }],
    ["list pending", PREVIEWS.server_files, new Map(), { size: 0, count: 0, pending: 0, serverFiles: 3, retryServerFiles: false, checksServerFiles: true }],
    ["list did not answer", PREVIEWS.list_offline, new Map(), { size: 0, count: 0, pending: 0, serverFiles: 0, retryServerFiles: true, checksServerFiles: true }],
  ];
  for (const [why, preview, choices, expected] of table) assert.deepEqual(shoppingTotals(preview, choices), expected, why);
});

test("the running map is fetchable by its key, and unknown while the server's own files are open", () => {
  const needs = PREVIEWS.needs;
  const withB = new Map([["obj/custom_b", 2201]]);
  const table = [
    [null, "dm/custom_a", new Map(), "unknown"],
    [needs, "  ", new Map(), "unknown"],
    [needs, "dm/custom_a", new Map(), "yes"],
    [needs, " MAPS\\DM\\Custom_A.bsp", new Map(), "yes"],
    [needs, "obj/custom_b", new Map(), "choose"],
    [needs, "obj/custom_b", withB, "yes"],
    [needs, "obj/obj_team2", new Map(), "unknown"],
    [PREVIEWS.blocked, "dm/rare_map", new Map(), "no"],
    [PREVIEWS.server_files, "obj/obj_team4", new Map(), "unknown"],
    [{ ...PREVIEWS.blocked, trovanex: { url: "http://x", entries: [], pending: 2, non_result: null } }, "dm/rare_map", new Map(), "unknown"],
    [{ ...PREVIEWS.blocked, trovanex: PREVIEWS.list_offline.trovanex }, "dm/rare_map", new Map(), "unknown"],
  ];
  for (const [preview, map, choices, expected] of table) {
    assert.equal(currentMapFetchable(preview, map, choices), expected, `${map} ${JSON.stringify([...choices])}`);
  }
});

test("the primary button's label is the consent it records", () => {
  const totals = (extra) => ({ size: 0, count: 0, pending: 0, serverFiles: 0, retryServerFiles: false, ...extra });
  const table = [
    [totals({ serverFiles: 1 }), "needs_maps", false, "Get 1 server file", "server_files"],
    [totals({ serverFiles: 3, count: 2, size: 10 }), "cant_tell", false, "Get 3 server files", "server_files"],
    [totals({ retryServerFiles: true, count: 1 }), "needs_maps", false, "Retry server files", "server_files"],
    [totals({ count: 1, size: 15728640 }), "needs_maps", false, "Get 15.0 MB & join", "join"],
    [totals(), "compatible", false, "Join", "join"],
    [totals(), "cant_tell", false, "Join", "join"],
    [totals(), "needs_maps", false, "Join anyway", "join"],
    [totals(), "no_source", false, "Join anyway", "join"],
    [totals({ serverFiles: 2 }), "needs_maps", true, "Working\u2026", "server_files"],
  ];
  for (const [given, tag, joining, label, action] of table) {
    const chosen = primaryAction(given, { state: tag, count: 1 }, joining);
    assert.equal(chosen.label, label);
    assert.equal(chosen.action, action, label);
    assert.equal(chosen.acceptIncomplete, tag !== "compatible", label);
  }
});

test("state names, explanations and the fold's wording", () => {
  const names = [
    [{ state: "compatible" }, "Compatible", null],
    [{ state: "needs_maps", count: 1, shopping_list: null }, "Needs 1 map", "This server's map list includes maps you do not have. Quillmar can download them before you join."],
    [{ state: "needs_maps", count: 3 }, "Needs 3 maps", "This server's map list includes maps you do not have. Quillmar can download them before you join."],
    [{ state: "no_source", count: 1 }, "No download for 1 map", "This map is in no catalogue Quillmar can reach. You can play until the map list reaches it, then you are dropped."],
    [{ state: "no_source", count: 2 }, "No download for 2 maps", "These maps are in no catalogue Quillmar can reach. You can play until the map list reaches them, then you are dropped."],
    [{ state: "cant_tell" }, "Map list not published", null],
    [null, "Map list not published", null],
  ];
  for (const [verdict, name, explanation] of names) {
    assert.equal(join.stateName(verdict), name);
    assert.equal(join.stateExplanation(verdict), explanation, name);
  }
  assert.deepEqual([null, 0, 1, 2].map(format.downloadsText),
    ["not published", "the server sends no files", "the server sends missing files", "the server sends missing files"]);
  assert.deepEqual([null, 0, -5].map(format.checksumText),
    ["not published, so maps are matched by name only", "published", "published"]);
  const limits = [[0, 150, "up to 150 ms"], [0, 0, null], [null, null, null], [50, 150, "50 to 150 ms"],
    [50, 0, "at least 50 ms"], ["fast", 90, "up to 90 ms"]];
  for (const [min, max, expected] of limits) assert.equal(format.pingLimitText(min, max), expected, `${min} ${max}`);
  assert.deepEqual([1, 2, 0, null].map(format.reservedText), ["1 slot held back", "2 slots held back", null, null]);
  assert.equal(format.pricingText({ index: -1, of: 0, map: "" }), "checking downloads\u2026");
  assert.equal(format.pricingText({ index: 1, of: 4, map: "dm/x" }), "looking up dm/x \u00B7 2/4");
  assert.deepEqual([{ index: -1, of: 0 }, { index: 0, of: 3 }, { index: 2, of: 3 }].map(format.pricingPercent), [0, 33, 100]);
});

test("the gone view's headline, first matching case", () => {
  const reason = (group) => `did not answer ${group.stage}`;
  const table = [
    [{ status: "checking" }, "Checking\u2026", "Asking 1.2.3.4:5 again."],
    [{ status: "failed", error: "no route" }, "The check did not run", "The check could not run. no route"],
    [{ status: "absent", otherGame: "spearhead" }, "Runs Spearhead", "It answered for Spearhead. Switch this session to Spearhead to join it."],
    [{ status: "absent", otherGame: "breakthrough" }, "Runs Breakthrough", "It answered for Breakthrough, which this game folder cannot run."],
    [{ status: "absent", movedTo: "1.2.3.4:9" }, "Answers at another address", "It now publishes 1.2.3.4:9 as its game address, which is in the list."],
    [{ status: "absent", nonResult: { stage: "the game query" } }, "Did not answer", "This server did not answer the game query."],
    [{ status: "absent" }, "Did not answer", "This server is offline."],
  ];
  for (const [check, headline, detail] of table) {
    assert.deepEqual(format.goneWording(check, "1.2.3.4:5", INSTALL.playable, reason), { headline, detail });
  }
});

test("the join source: the origin for its own address, else the list's scope", () => {
  const origin = { address: "a:1", source: "alert" };
  const table = [
    [origin, "a:1", "favorites", "alert"],
    [origin, "b:1", "favorites", "favorites"],
    [null, "a:1", "all", "server_list"],
    [null, "a:1", "watching", "watching"],
    [null, "a:1", "history", "history"],
    [null, "a:1", "elsewhere", "server_list"],
  ];
  for (const [given, address, scope, expected] of table) assert.equal(joinSource(given, address, scope), expected);
});

test("install progress merges by file name in arrival order; numbers and a reason stay as last shown", () => {
  assert.equal(mergeInstallProgress(null, PROGRESS.install[0]), null, "no run: ignored");
  let run = { items: new Map() };
  for (const message of [...PROGRESS.install, ...PROGRESS.install_done]) run = mergeInstallProgress(run, message);
  const items = installItems(run);
  assert.deepEqual(items.map((item) => item.filename), ["custom_a.pk3", "custom_b_v2.pk3"]);
  assert.deepEqual(items[0], { map: "dm/custom_a", filename: "custom_a.pk3", phase: "installed", received: 7864320,
    total: 15728640, reason: null });
  assert.equal(items[1].phase, "failed");
  assert.equal(items[1].reason, "archive does not contain wanted map obj/custom_b");
  assert.equal(items[1].received, 262144, "a failure without numbers keeps them");
  const states = [
    [{ phase: undefined }, { text: "waiting" }],
    [{ phase: "downloading", received: 7864320, total: 15728640 }, { text: "7.5 MB / 15.0 MB", percent: 50 }],
    [{ phase: "downloading", received: 30, total: 20 }, { text: "30 B / 20 B", percent: 100 }],
    [{ phase: "downloading", received: 262144, total: null }, { text: "256 KB", percent: null }],
    [{ phase: "confirming" }, { text: "checking the file" }],
    [{ phase: "installed" }, { text: "installed" }],
    [{ phase: "failed", reason: "x" }, { text: "failed" }],
  ];
  for (const [item, expected] of states) assert.deepEqual(format.installItemState(item), expected, JSON.stringify(item));
});

test("a changed pick keeps the map's first place among the picked ids", () => {
  let choices = new Map();
  choices = withChoice(choices, "obj/b", 1);
  choices = withChoice(choices, "obj/a", 2);
  const before = choices;
  choices = withChoice(choices, "obj/b", 3);
  assert.deepEqual(selectedCandidateIds(choices), [3, 2]);
  assert.deepEqual(selectedCandidateIds(before), [1, 2], "the earlier map is not changed in place");
});

// ---- the controller ----

function controller(extra = {}) {
  const told = { showPane: 0, focusJoin: [], filesChanged: 0 };
  const built = join.joinController({
    showPane: () => { told.showPane += 1; },
    focusJoin: (address) => told.focusJoin.push(address),
    onFilesChanged: () => { told.filesChanged += 1; },
    ...extra,
  });
  return { built, told };
}

test("twenty selections within the settle delay price only the last, with the meter at once on each", async () => {
  const { built } = controller();
  const addresses = ROWS.filter((row) => row !== TWELVE).map((row) => row.address);
  for (let i = 0; i < 20; i += 1) {
    built.select(addresses[i % addresses.length]);
    assert.deepEqual(state.previewProgress, { index: -1, of: 0, map: "" });
    mock.timers.tick(10);
  }
  const last = addresses[19 % addresses.length];
  await settle();
  assert.equal(callsOf("preview_join").length, 0);
  mock.timers.tick(PREVIEW_SETTLE_MS);
  await settle();
  assert.deepEqual(callsOf("preview_join").map((call) => call.args.address), [last]);
  assert.deepEqual(callsOf("preview_join")[0].args.session, { path: "/games/mohaa", engine: "openmohaa", game: "allied_assault" });
  const events = callsOf("track_event").map((call) => call.args.event);
  assert.equal(events.length, 20);
  assert.deepEqual(events[0], { event: "server_selected", ready: false });
});

test("a compatible row is not priced and a double-click joins it at once; one with its own list is priced (mend)", async () => {
  const { built, told } = controller();
  built.select(TWELVE.address);
  assert.equal(state.previewProgress, null);
  mock.timers.tick(PREVIEW_SETTLE_MS * 2);
  await settle();
  assert.equal(callsOf("preview_join").length, 0);
  assert.deepEqual(callsOf("track_event").at(-1).args.event, { event: "server_selected", ready: true });
  built.activate(TWELVE.address);
  await settle();
  assert.equal(callsOf("install_and_launch").length, 1);
  assert.equal(callsOf("install_and_launch")[0].args.acceptIncomplete, false);
  assert.equal(state.installRun, null, "nothing to fetch: no download list");
  assert.equal(state.joining, true);
  pending.install_and_launch[0].resolve(RESULTS.launched_home);
  await settle();

  // A compatible row that publishes its own download list: the join would
  // refuse while that list is missing, so it is priced like any other.
  update((s) => { s.detailCollapsed = true; });
  built.select(WITH_LIST.address);
  assert.deepEqual(state.previewProgress, { index: -1, of: 0, map: "" });
  built.activate(WITH_LIST.address);
  assert.equal(callsOf("install_and_launch").length, 1, "not joined at once");
  assert.equal(told.showPane, 1);
  assert.deepEqual(told.focusJoin, [WITH_LIST.address]);
  mock.timers.tick(PREVIEW_SETTLE_MS);
  await settle();
  assert.deepEqual(callsOf("preview_join").map((call) => call.args.address), [WITH_LIST.address]);
  pending.preview_join[0].resolve(PREVIEWS.compatible_list);
  await settle();
  const totals = shoppingTotals(state.preview, state.choices);
  assert.equal(primaryAction(totals, state.preview.assessment.state).label, "Get 1 server file");
  const done = shoppingTotals(PREVIEWS.compatible_list_done, new Map());
  assert.equal(primaryAction(done, PREVIEWS.compatible_list_done.assessment.state).label, "Join");
});

test("stale preview answers and progress are dropped; a failure shows its text without the long-path prefix", async () => {
  const { built } = controller();
  built.select(NEEDS.address);
  mock.timers.tick(PREVIEW_SETTLE_MS);
  await settle();
  const first = pending.preview_join[0];
  first.args.onProgress.onmessage(PROGRESS.preview[0]);
  assert.deepEqual(state.previewProgress, PROGRESS.preview[0]);
  built.select(FILES.address);
  first.args.onProgress.onmessage(PROGRESS.preview[1]);
  assert.deepEqual(state.previewProgress, { index: -1, of: 0, map: "" }, "progress of the old selection is dropped");
  first.resolve(PREVIEWS.needs);
  await settle();
  assert.equal(state.preview, null, "the old answer is dropped");
  mock.timers.tick(PREVIEW_SETTLE_MS);
  await settle();
  pending.preview_join[1].reject("Quillmar could not read \\\\?\\C:\\Games\\MOHAA\\main");
  await settle();
  assert.equal(state.previewProgress, null);
  assert.equal(state.previewError, "Quillmar could not read C:\\Games\\MOHAA\\main");
});

test("server files: progress merges while the run lasts; failures read as \"map: reason\"; the new preview replaces the old", async () => {
  const { built, told } = controller();
  built.select(FILES.address);
  mock.timers.tick(PREVIEW_SETTLE_MS);
  await settle();
  pending.preview_join[0].resolve(PREVIEWS.server_files);
  await settle();
  update((s) => { s.choices = new Map([["x", 1]]); });
  shell.emit("quillmar://install", PROGRESS.server_files[0]);
  assert.equal(state.installRun, null, "no run: the event is ignored");
  built.getServerFiles(FILES);
  await settle();
  assert.equal(state.joining, true);
  assert.deepEqual(callsOf("install_server_files")[0].args.address, FILES.address);
  for (const message of PROGRESS.server_files) shell.emit("quillmar://install", message);
  assert.deepEqual(installItems(state.installRun).map((item) => [item.filename, item.phase]),
    [["zz_models.pk3", "downloading"], ["zz_sounds.pk3", "failed"], ["zz_textures.pk3", "installed"]]);
  pending.install_server_files[0].resolve(RESULTS.server_files);
  await settle();
  assert.equal(told.filesChanged, 1);
  assert.equal(state.joining, false);
  assert.equal(state.installRun, null);
  assert.equal(state.preview, RESULTS.server_files.preview);
  assert.deepEqual([...state.choices], []);
  assert.equal(state.joinError, "zz_models: download size 10 differs from published size 20 "
    + "zz_sounds: Trovanex download returned HTTP 404");
  shell.emit("quillmar://install", PROGRESS.server_files[0]);
  assert.equal(state.installRun, null, "after the run: ignored");

  built.getServerFiles(FILES);
  await settle();
  pending.install_server_files[1].reject("This server does not publish a server download list.");
  await settle();
  assert.equal(state.joinError, "This server does not publish a server download list.");
  assert.equal(state.joining, false);
});

test("a join sends the picks in first-pick order with its source; a stale answer is not drawn but its launch is recorded", async () => {
  const { built, told } = controller();
  update((s) => { s.scope = "favorites"; });
  built.select(NEEDS.address);
  mock.timers.tick(PREVIEW_SETTLE_MS);
  await settle();
  pending.preview_join[0].resolve(PREVIEWS.needs);
  await settle();
  update((s) => { s.choices = withChoice(withChoice(s.choices, "obj/custom_b", 2201), "obj/custom_b", 2202); });
  built.getAndJoin(NEEDS, true);
  await settle();
  assert.deepEqual(callsOf("install_and_launch")[0].args, {
    session: { path: "/games/mohaa", engine: "openmohaa", game: "allied_assault" },
    address: NEEDS.address, selectedCandidateIds: [2202], acceptIncomplete: true, source: "favorites",
  });
  assert.deepEqual(state.installRun, { items: new Map() }, "files to fetch: the list shows");

  // The game switches while the join runs: every token retires.
  retireInFlight();
  pending.install_and_launch[0].resolve(RESULTS.launched_installed);
  await settle();
  assert.equal(state.joinResult, null, "a stale answer is not drawn");
  assert.equal(state.joining, true, "only the switch resets the flag");
  assert.deepEqual(history().map((entry) => [entry.address, entry.launches]), [[NEEDS.address, 1]]);
  assert.equal(told.filesChanged, 1);

  // From outside the list: the origin's source, kept through a refresh.
  update((s) => { s.joining = false; });
  built.select(TWELVE.address, "alert");
  built.select(TWELVE.address);
  built.getAndJoin(TWELVE, false);
  await settle();
  assert.equal(callsOf("install_and_launch")[1].args.source, "alert");
  pending.install_and_launch[1].resolve(RESULTS.launched_home);
  await settle();
  assert.equal(state.joinResult.address, TWELVE.address);
  assert.equal(state.joinResult.outcome.process_id, 4242);
  assert.deepEqual(history().map((entry) => [entry.address, entry.launches]), [[TWELVE.address, 1], [NEEDS.address, 1]]);

  built.getAndJoin(TWELVE, false);
  await settle();
  pending.install_and_launch[2].reject("This server is no longer in the current list. Refresh and try again.");
  await settle();
  assert.equal(state.joinError, "This server is no longer in the current list. Refresh and try again.");
  assert.equal(state.joining, false);
});

test("a clean launch on a compatible server leaves the row ready and clears the preview", async () => {
  const { built } = controller();
  built.select(NEEDS.address);
  mock.timers.tick(PREVIEW_SETTLE_MS);
  await settle();
  pending.preview_join[0].resolve(PREVIEWS.needs);
  await settle();
  built.getAndJoin(NEEDS, true);
  await settle();
  pending.install_and_launch[0].resolve(RESULTS.launched_installed);
  await settle();
  const row = state.servers.find((known) => known.address === NEEDS.address);
  assert.equal(row.compatibility.state.state, "compatible");
  assert.equal(state.preview, null);
  assert.equal(state.joinResult.outcome.launch, "launched");
});

test("Discord is asked at most once per 10 s; a refusal reads as not running", async () => {
  let answer = () => true;
  shell = scriptedShell({ discord: () => answer() });
  const { built } = controller();
  const seen = () => callsOf("discord_running").length;
  await built.checkDiscord();
  assert.equal(seen(), 1);
  assert.equal(state.discordRunning, true);
  built.select(TWELVE.address);
  mock.timers.tick(9_999);
  await built.checkDiscord();
  assert.equal(seen(), 1, "within 10 s of the last check");
  mock.timers.tick(1);
  answer = () => { throw "Command discord_running not found"; };
  await built.checkDiscord();
  assert.equal(seen(), 2);
  assert.equal(state.discordRunning, false);
  answer = () => "yes";
  mock.timers.tick(10_000);
  built.select(NEEDS.address);
  await settle();
  assert.equal(seen(), 3, "a selection checks too");
  assert.equal(state.discordRunning, false, "only exactly true counts");
});

test("the Discord switch saves the preference and tells the shell; a refusal is ignored", async () => {
  assert.equal(preferences().discordPresence, false);
  syncDiscordPresence();
  changeDiscordPresence(true);
  assert.equal(preferences().discordPresence, true);
  assert.deepEqual(JSON.parse(localStorage.getItem("quillmar.preferences")).discordPresence, true);
  assert.deepEqual(callsOf("set_discord_presence").map((call) => call.args), [{ enabled: false }, { enabled: true }]);
  installFakeShell({});
  changeDiscordPresence(false);
  await settle();
  assert.equal(preferences().discordPresence, false);
  removeFakeShell();
  assert.doesNotThrow(() => syncDiscordPresence(), "outside the program nothing is told");
});

test("the launched state lasts while the game runs: cleared at its end, or said to have ended at once", async () => {
  const { built } = controller();
  const exited = (seconds) => shell.emit("quillmar://game-exited",
    { game: "allied_assault", engine: "openmohaa", played: seconds < 60 ? "under_a_minute" : "over_ten_minutes", seconds });
  exited(700);
  assert.equal(state.joinResult, null, "an end with nothing launched changes nothing");

  built.getAndJoin(TWELVE, false);
  await settle();
  pending.install_and_launch[0].resolve(RESULTS.launched_home);
  await settle();
  assert.equal(state.joinResult.outcome.launch, "launched");
  exited(1200);
  assert.equal(state.joinResult, null, "a game that ran leaves the pane to the server's details");

  built.getAndJoin(TWELVE, false);
  await settle();
  pending.install_and_launch[1].resolve(RESULTS.launched_home);
  await settle();
  exited(3);
  assert.deepEqual(state.joinResult.ended, { seconds: 3 });
  const section = sections.outcomeSection(state.joinResult);
  assert.equal(section.querySelector(".label").textContent, "Ended");
  assert.equal(section.querySelector("h3").textContent, "The game closed right after it started");
  assert.match(section.querySelector(".verdict-note").textContent, /^Allied Assault ended 3 seconds after it started, so it most likely never reached the server\./);
  assert.doesNotMatch(section.textContent, /The game is starting/);

  // Wine refusing the program at once: the end arrives before the join's answer.
  mock.timers.tick(5000);
  built.getAndJoin(TWELVE, false);
  await settle();
  exited(0);
  pending.install_and_launch[2].resolve(RESULTS.launched_home);
  await settle();
  assert.deepEqual(state.joinResult.ended, { seconds: 0 });
  assert.match(sections.outcomeSection(state.joinResult).textContent, /Allied Assault ended at once/);
});
