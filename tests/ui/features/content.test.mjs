// The Maps & mods section's logic: the selectors as tables, the wording of
// sizes and live lines, and the controller against a scripted shell (stale
// pages, Played now during a sweep, install steps, cancel and failure,
// removal, the screenshot queue and how many screenshots it keeps).
import { test, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { installDom } from "../helpers/dom.mjs";
import { installStorage } from "../helpers/storage.mjs";
import { installFakeShell, removeFakeShell } from "../helpers/fake-shell.mjs";

installDom();
installStorage();
const { composeState, state, subscribe } = await import("../../../ui/lib/store.js");
const servers = await import("../../../ui/features/servers/state.js");
const content = await import("../../../ui/features/content/state.js");
const {
  installShare, installedKey, liveSummary, playedMaps, queryKey, runningOn, visibleItems,
} = await import("../../../ui/features/content/selectors.js");
const { contentController } = await import("../../../ui/features/content/controller.js");
const { liveText, sizesText } = await import("../../../ui/features/content/format.js");
const { scrollToKeep } = await import("../../../ui/features/content/viewer.js");

const fixture = (name) => JSON.parse(readFileSync(new URL(`../fixtures/content/${name}`, import.meta.url), "utf8"));
const MAPS = fixture("maps-page.json");
const MODS = fixture("mods-page.json");
const PLAYED = fixture("played.json");
const INSTALLED = fixture("installed.json");
const ROWS = fixture("browse.json").servers;
const STEPS = fixture("install-steps.json");
const OUTCOMES = fixture("outcomes.json");
const MB = 1024 * 1024;
const INSTALL = { root: "/games/mohaa", playable: ["allied_assault"] };
const SESSION = { path: "/games/mohaa", engine: "openmohaa", game: "allied_assault" };
const byId = (id) => [...MAPS.entries, ...MODS.entries].find((item) => item.id === id);

composeState([servers.initial(), content.initial()]);

let shell;
let held;
const settle = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setImmediate(resolve));
};

// Every catalogue command waits until the test answers it.
function scriptedShell() {
  held = [];
  const hold = (name) => (args) => new Promise((resolve, reject) => held.push({ name, args, resolve, reject }));
  const names = ["browse_catalogue", "catalogue_played_now", "catalogue_image", "install_catalogue_item",
    "installed_content", "remove_installed_item"];
  return installFakeShell({
    ...Object.fromEntries(names.map((name) => [name, hold(name)])),
    cancel_catalogue_install: () => null,
  });
}

async function take(name, predicate = () => true) {
  await settle();
  const index = held.findIndex((call) => call.name === name && predicate(call.args));
  assert.ok(index >= 0, `a held ${name} call`);
  return held.splice(index, 1)[0];
}

async function heldOf(name) {
  await settle();
  return held.filter((call) => call.name === name);
}
const callsOf = (name) => shell.calls.filter((call) => call.name === name).map((call) => call.args);

beforeEach(() => {
  installStorage();
  Object.assign(state, servers.initial(), content.initial(), {
    install: INSTALL, engine: "openmohaa", game: "allied_assault", servers: structuredClone(ROWS),
  });
  shell = scriptedShell();
});

afterEach(() => removeFakeShell());

// Reads the Installed list (asked on the first ensureLoaded) and answers it.
async function started(controller, { page = MAPS } = {}) {
  controller.ensureLoaded();
  (await take("installed_content")).resolve(structuredClone(INSTALLED));
  (await take("browse_catalogue")).resolve(structuredClone(page));
  await settle();
}

// ---- selectors ----

test("runningOn matches map keys and puts the busiest first; liveSummary adds them up", () => {
  const cases = [
    [byId(101), ["Eastern <b>Front</b>", "Winter Front"], { servers: 2, players: 26 }],
    [byId(103), ["Hedgerow"], { servers: 1, players: 1 }],
    [byId(102), [], { servers: 0, players: 0 }],
    [byId(105), [], { servers: 0, players: 0 }],
  ];
  for (const [item, names, summary] of cases) {
    const rows = runningOn(item, ROWS);
    assert.deepEqual(rows.map((row) => row.server.hostname), names, item.title);
    assert.deepEqual(liveSummary(rows), summary, item.title);
  }
  assert.equal(liveText({ servers: 2, players: 26 }), "2 servers \u00B7 26 players");
  assert.equal(liveText({ servers: 1, players: 1 }), "1 server \u00B7 1 player");
});

test("playedMaps names each map once as first written, busiest first, ties by key", () => {
  const row = (map, players) => ({ server: { current_map: map, occupancy: { clients_reported: players } } });
  const cases = [
    [ROWS, ["dm/stalingrad_winter", "obj/obj_team2", "dm/bocage_hedges", "obj/rail_yard"]],
    [[row(" dm/b ", 3), row("dm/a", 3), row("DM/B.bsp", 0), row("  ", 9), row(null, 9)], ["dm/a", "dm/b"]],
    [[row("obj/z", 0), row("obj/y", 0)], ["obj/y", "obj/z"]],
    [[], []],
  ];
  for (const [rows, names] of cases) assert.deepEqual(playedMaps(rows), names);
});

test("Played now filters by search and mode and orders by each sort, ties by downloads", () => {
  const items = structuredClone(MAPS.entries);
  const cases = [
    [{ sort: "played" }, [101, 103, 102, 104, 105, 106]],
    [{ sort: "popular" }, [101, 102, 103, 104, 105, 106]],
    [{ sort: "newest" }, [104, 101, 102, 106, 103, 105]],
    [{ sort: "name" }, [103, 104, 105, 102, 106, 101]],
    [{ sort: "bogus" }, [101, 103, 102, 104, 105, 106]],
    [{ sort: "played", query: " DM/ " }, [101, 103]],
    [{ sort: "played", query: "rail" }, [106]],
    [{ sort: "popular", mode: "objective" }, [102, 106]],
    [{ sort: "popular", mode: "liberation", query: "cross" }, [104]],
  ];
  for (const [change, ids] of cases) {
    Object.assign(state.content, { tab: "maps", playedNow: true, items, query: "", mode: null }, change);
    assert.deepEqual(visibleItems().map((item) => item.id), ids, JSON.stringify(change));
  }
  // Without Played now the catalogue's own order and filter stand.
  Object.assign(state.content, { playedNow: false, query: "zzz", mode: "objective" });
  assert.deepEqual(visibleItems().map((item) => item.id), items.map((item) => item.id));
  // Installed rows filter on title and file name, without case.
  Object.assign(state.content, { tab: "installed", query: "PK3" });
  state.content.installed.items = INSTALLED.items;
  assert.equal(visibleItems().length, 3);
  state.content.query = "desert";
  assert.deepEqual(visibleItems().map((entry) => entry.filename), ["dm_desert_fort.pk3"]);
});

test("installShare adds the installs in flight up", () => {
  const cases = [
    [[], null],
    [[{ received: 5 * MB, total: 10 * MB }, { received: 15 * MB, total: 30 * MB }], 0.5],
    [[{ received: 0, total: 0 }], 0],
    [[{ received: 3, total: 0 }, { received: 1, total: 0 }], 0],
  ];
  for (const [installs, share] of cases) {
    state.content.installs = new Map(installs.map((install, index) => [index, { ...install, confirming: false }]));
    assert.equal(installShare(), share);
  }
});

test("queryKey and installedKey name the question", () => {
  const base = { tab: "maps", query: "  stalin ", sort: "newest", mode: "deathmatch", playedNow: false };
  const cases = [
    [base, ["/games/mohaa", "openmohaa", "allied_assault", "maps", "stalin", "newest", "deathmatch"]],
    [{ ...base, tab: "mods" }, ["/games/mohaa", "openmohaa", "allied_assault", "mods", "stalin", "newest", null]],
    [{ ...base, playedNow: true }, ["/games/mohaa", "openmohaa", "allied_assault", "maps", "played", playedMaps(ROWS)]],
    [{ ...base, tab: "mods", playedNow: true }, ["/games/mohaa", "openmohaa", "allied_assault", "mods", "stalin", "newest", null]],
  ];
  for (const [question, key] of cases) assert.deepEqual(JSON.parse(queryKey(SESSION, question, ROWS)), key);
  assert.deepEqual(JSON.parse(installedKey(SESSION)), ["/games/mohaa", "openmohaa", "allied_assault"]);
});

test("sizes in flight share their unit when they can", () => {
  const cases = [
    [19.7 * MB, 31.8 * MB, "19.7 of 31.8 MB"],
    [512 * 1024, 31.8 * MB, "512 KB of 31.8 MB"],
    [0, 31.8 * MB, "0 B of 31.8 MB"],
    [200, 900, "200 of 900 B"],
  ];
  for (const [received, total, text] of cases) assert.equal(sizesText(received, total), text);
});

test("scrollToKeep keeps the point under the pointer, never scrolling before the start", () => {
  const cases = [
    // fraction, start, size, pointer, offset
    [0.5, 0, 1024, 300, 212],
    [0.75, 0, 1024, 500, 268],
    [0, 0, 1024, 40, 0],
    [1, 0, 1024, 800, 224],
    [0.1, 0, 1024, 400, 0],
    [0.5, 120, 768, 200, 304],
  ];
  for (const [fraction, start, size, pointer, offset] of cases) {
    assert.equal(scrollToKeep(fraction, start, size, pointer), offset, JSON.stringify([fraction, start, size, pointer]));
  }
});

// ---- the controller ----

test("the first render reads Installed and page 0; a stale page is dropped but its tab count kept", async () => {
  const controller = contentController();
  // The shell renders on every change and each render calls ensureLoaded.
  const unsubscribe = subscribe(() => controller.ensureLoaded());
  controller.ensureLoaded();
  controller.ensureLoaded();
  assert.equal((await heldOf("installed_content")).length, 1);
  assert.equal((await heldOf("browse_catalogue")).length, 1);
  assert.deepEqual(callsOf("browse_catalogue")[0],
    { session: SESSION, kind: "map", search: "", sort: "popular", mode: null, page: 0 });
  // Typed while the unfiltered page was on its way.
  controller.search("stal");
  const stale = await take("browse_catalogue", (args) => args.search === "");
  stale.resolve(structuredClone(MAPS));
  await settle();
  assert.deepEqual(state.content.totals, { maps: 130, mods: null });
  assert.deepEqual(state.content.items, []);
  assert.equal(state.content.loading, true);
  (await take("browse_catalogue")).resolve({ entries: [byId(101)], total: 1, page: 0, has_more: false });
  await settle();
  assert.deepEqual(state.content.items.map((item) => item.id), [101]);
  assert.equal(state.content.total, 1);
  assert.equal(state.content.selected, 101);
  assert.deepEqual(state.content.totals, { maps: 130, mods: null }, "a searched total is no tab count");
  controller.ensureLoaded();
  assert.equal((await heldOf("browse_catalogue")).length, 0, "the answer is for the current question");
  controller.setSort("newest");
  controller.setMode("objective");
  assert.deepEqual(callsOf("browse_catalogue").map((args) => [args.search, args.sort, args.mode]),
    [["", "popular", null], ["stal", "popular", null], ["stal", "newest", null], ["stal", "newest", "objective"]],
    "each change asks once");
  unsubscribe();
});

test("paging appends new ids only; a failed page keeps what was loaded", async () => {
  const controller = contentController();
  await started(controller);
  controller.loadMore();
  controller.loadMore();
  assert.equal((await heldOf("browse_catalogue")).length, 1, "one page at a time");
  (await take("browse_catalogue", (args) => args.page === 1)).resolve(fixture("maps-page-1.json"));
  await settle();
  assert.deepEqual(state.content.items.map((item) => item.id), [101, 102, 103, 104, 105, 106, 107]);
  assert.equal(state.content.hasMore, false);
  controller.loadMore();
  assert.equal((await heldOf("browse_catalogue")).length, 0);
  controller.refresh();
  assert.equal(state.content.items.length, 0, "a new question empties the list");
  (await take("browse_catalogue")).reject("the map catalogue did not answer in time");
  await settle();
  assert.equal(state.content.error, "the map catalogue did not answer in time");
  assert.equal(state.content.loading, false);
});

test("Played now asks with the played maps and waits for a running sweep", async () => {
  const controller = contentController();
  await started(controller);
  controller.togglePlayedNow();
  assert.equal(state.content.sort, "played");
  assert.deepEqual(callsOf("catalogue_played_now").at(-1),
    { session: SESSION, maps: playedMaps(ROWS), fresh: false });
  (await take("catalogue_played_now")).resolve(structuredClone(PLAYED));
  await settle();
  assert.deepEqual(state.content.items.map((item) => item.id), [101, 103, 106]);
  assert.equal(state.content.total, 3);
  // A sweep brings servers one by one: the list stays as it is.
  state.browse.running = true;
  state.servers = [...state.servers, { address: "198.51.100.9:12203", server: { current_map: "dm/canal_town",
    occupancy: { clients_reported: 30 } } }];
  controller.ensureLoaded();
  assert.equal((await heldOf("catalogue_played_now")).length, 0);
  state.browse.running = false;
  controller.ensureLoaded();
  assert.equal(callsOf("catalogue_played_now").at(-1).maps[0], "dm/canal_town");
  // Searching and sorting filter on the page.
  controller.search("rail");
  controller.setSort("name");
  assert.equal((await heldOf("browse_catalogue")).length, 0);
  controller.refresh();
  assert.equal(callsOf("catalogue_played_now").at(-1).fresh, true);
  controller.togglePlayedNow();
  assert.equal(state.content.sort, "popular");
});

test("going to Mods with Most played orders by downloads; Installed reads its list", async () => {
  const controller = contentController();
  await started(controller);
  controller.togglePlayedNow();
  controller.setTab("mods");
  assert.equal(state.content.sort, "popular");
  assert.equal(state.content.selected, null);
  controller.ensureLoaded();
  assert.equal(callsOf("browse_catalogue").at(-1).kind, "mod");
  controller.setTab("installed");
  assert.equal((await heldOf("installed_content")).length, 1);
  controller.setTab("bogus");
  assert.equal(state.content.tab, "installed");
});

test("an install follows its steps; a total of 0 keeps the old one; success marks Installed stale", async () => {
  const controller = contentController();
  await started(controller);
  const item = state.content.items[0];
  const done = controller.install(item);
  assert.equal(await controller.install(item), false, "one install per entry");
  assert.equal(await controller.install(state.content.items[1]), false, "installed entries do not install");
  assert.deepEqual(state.content.installs.get(101), { received: 0, total: MAPS.entries[0].file.size, confirming: false });
  const call = (await take("install_catalogue_item"));
  assert.deepEqual(JSON.parse(JSON.stringify(call.args)).id, 101);
  const channel = call.args.onProgress;
  channel.onmessage(STEPS[1]);
  assert.equal(installShare(), STEPS[1].received / STEPS[1].total);
  channel.onmessage(STEPS[2]);
  assert.deepEqual(state.content.installs.get(101), { received: 25 * MB, total: MAPS.entries[0].file.size, confirming: false });
  channel.onmessage(STEPS[3]);
  assert.equal(state.content.installs.get(101).confirming, true);
  call.resolve(OUTCOMES.install);
  assert.equal(await done, true);
  assert.equal(state.content.items[0].state, "installed");
  assert.equal(state.content.installs.size, 0);
  assert.equal(state.content.installed.loadedFor, null);
  channel.onmessage(STEPS[1]);
  assert.equal(state.content.installs.size, 0, "a late step is dropped");
});

test("a cancel leaves no failure; a failure is kept until the next try", async () => {
  const controller = contentController();
  await started(controller);
  const item = state.content.items[0];
  let done = controller.install(item);
  controller.cancel(item);
  assert.deepEqual(callsOf("cancel_catalogue_install"), [{ id: 101 }]);
  (await take("install_catalogue_item")).reject("cancelled");
  assert.equal(await done, false);
  assert.equal(state.content.failures.size, 0);
  assert.equal(state.content.installs.size, 0);
  controller.cancel(item);
  assert.equal(callsOf("cancel_catalogue_install").length, 1, "nothing to cancel");
  done = controller.install(item);
  (await take("install_catalogue_item")).reject("moh-db returned HTTP 404");
  assert.equal(await done, false);
  assert.equal(state.content.failures.get(101), "moh-db returned HTTP 404");
  done = controller.install(item);
  assert.equal(state.content.failures.has(101), false);
  (await take("install_catalogue_item")).resolve(OUTCOMES.install);
  await done;
});

test("install and join joins at once when the map is here, after an install otherwise", async () => {
  const controller = contentController();
  await started(controller);
  const joined = [];
  const join = (row) => joined.push(row.address);
  await controller.installAndJoin(byId(104), ROWS[0], join);
  assert.deepEqual(joined, [ROWS[0].address]);
  const pending = controller.installAndJoin(state.content.items[0], ROWS[1], join);
  (await take("install_catalogue_item")).reject("moh-db returned HTTP 500");
  await pending;
  assert.equal(joined.length, 1);
  const next = controller.installAndJoin(state.content.items[0], ROWS[1], join);
  (await take("install_catalogue_item")).resolve(OUTCOMES.install);
  await next;
  assert.deepEqual(joined, [ROWS[0].address, ROWS[1].address]);
});

test("a removal updates both lists; a refusal stays with its file", async () => {
  const controller = contentController();
  await started(controller);
  assert.equal(state.content.installed.selected, "obj_omaha_dawn.pk3");
  const removing = controller.remove(state.content.items[1]);
  assert.ok(state.content.installed.removing.has("obj_omaha_dawn.pk3"));
  controller.remove(INSTALLED.items[0]);
  assert.equal((await heldOf("remove_installed_item")).length, 1, "one removal per file");
  const call = (await take("remove_installed_item"));
  assert.deepEqual(call.args, { session: SESSION, filename: "obj_omaha_dawn.pk3" });
  call.resolve({ filename: "OBJ_omaha_dawn.pk3", state: "available" });
  await removing;
  assert.deepEqual(state.content.installed.items.map((entry) => entry.filename), ["zz_OldSkins.PK3", "dm_desert_fort.pk3"]);
  assert.equal(state.content.installed.totalSize, INSTALLED.items[1].size + INSTALLED.items[2].size);
  assert.equal(state.content.installed.selected, "zz_oldskins.pk3");
  assert.equal(state.content.items[1].state, "available");
  assert.equal(state.content.installed.removing.size, 0);
  const refused = controller.remove(INSTALLED.items[1]);
  (await take("remove_installed_item")).reject("This file changed since Quillmar installed it, so Quillmar left it in place.");
  await refused;
  assert.equal(state.content.installed.items.length, 2);
  assert.equal(state.content.installed.failures.get("zz_oldskins.pk3"),
    "This file changed since Quillmar installed it, so Quillmar left it in place.");
});

test("the remove confirmation says when the game's own file comes back", async () => {
  const { confirmRemove } = await import("../../../ui/features/content/parts.js");
  const dialog = document.createElement("dialog");
  dialog.id = "info-dialog";
  dialog.append(Object.assign(document.createElement("h2"), { id: "info-dialog-title" }),
    Object.assign(document.createElement("div"), { id: "info-dialog-body" }));
  document.body.append(dialog);
  const body = () => document.querySelector("#info-dialog-body p").textContent;
  const controller = { remove() {} };
  const plain = INSTALLED.items[2];
  confirmRemove(plain, plain.title, controller);
  assert.equal(body(), "Quillmar deletes dm_desert_fort.pk3 from your game folder. You can install it again from Maps & mods.");
  const server = { ...plain, id: 0, title: "Pak", filename: "pak0.pk3", page_url: null, restores_original: true };
  const putsBack = "Quillmar deletes pak0.pk3 from your game folder and puts back the game's own file that it replaced.";
  confirmRemove(server, server.title, controller);
  assert.equal(body(), putsBack);
  // A catalogue entry of that name asks its row in Installed.
  state.content.installed.items = [server];
  confirmRemove({ id: 9, title: "Pak", file: { filename: "PAK0.pk3" } }, "Pak", controller);
  assert.equal(body(), putsBack.replace("pak0.pk3", "PAK0.pk3"));
  dialog.remove();
  const { removeNote } = await import("../../../ui/features/content/format.js");
  assert.equal(removeNote(false), "Remove deletes this file from your game folder, after checking it is still the one Quillmar wrote.");
  assert.equal(removeNote(true), `${removeNote(false)} The game's own file that it replaced comes back.`);
});

test("forget asks both lists again", async () => {
  const controller = contentController();
  await started(controller);
  controller.forget();
  controller.ensureLoaded();
  assert.equal((await heldOf("installed_content")).length, 1);
  assert.equal((await heldOf("browse_catalogue")).length, 1);
});

test("screenshots: four in flight, in order, each asked once; a failed one is not asked again", async () => {
  const controller = contentController();
  const item = { id: 900, image_count: 6 };
  for (let index = 0; index < 7; index += 1) controller.requestImage(item, index);
  controller.requestImage(item, 0);
  assert.deepEqual((await heldOf("catalogue_image")).map((call) => call.args.index), [0, 1, 2, 3]);
  assert.equal(state.content.images.get("900:5"), "loading");
  assert.equal(state.content.images.has("900:6"), false, "beyond image_count");
  (await take("catalogue_image", (args) => args.index === 1)).reject("moh-db image is too large");
  await settle();
  assert.equal(state.content.images.get("900:1"), "failed");
  assert.deepEqual((await heldOf("catalogue_image")).map((call) => call.args.index), [0, 2, 3, 4]);
  (await take("catalogue_image", (args) => args.index === 0)).resolve("data:image/png;base64,AAAA");
  await settle();
  assert.equal(state.content.images.get("900:0"), "data:image/png;base64,AAAA");
  controller.requestImage(item, 1);
  controller.requestImage(item, 0);
  assert.equal(callsOf("catalogue_image").length, 6, "known and failed ones are not asked again");
});

test("at most 200 fetched screenshots are kept, the one shown longest ago dropped first", async () => {
  const controller = contentController();
  const items = Array.from({ length: 201 }, (_, index) => ({ id: index + 1, image_count: 1 }));
  const answerAll = async () => {
    while ((await heldOf("catalogue_image")).length > 0) {
      const call = (await take("catalogue_image"));
      call.resolve(`data:image/png;base64,${call.args.id}`);
      await settle();
    }
  };
  for (const item of items.slice(0, 200)) controller.requestImage(item);
  await answerAll();
  // Shown again: now the most recent.
  controller.requestImage(items[0]);
  const failing = { id: 999, image_count: 1 };
  controller.requestImage(failing);
  (await take("catalogue_image")).reject("moh-db did not return an image");
  await settle();
  controller.requestImage(items[200]);
  await answerAll();
  const images = state.content.images;
  const fetched = [...images.values()].filter((value) => value.startsWith("data:"));
  assert.equal(fetched.length, 200);
  assert.equal(images.has("2:0"), false, "the one shown longest ago is dropped");
  assert.ok(images.has("1:0") && images.has("201:0"));
  assert.equal(images.get("999:0"), "failed", "failed marks stay");
  const asked = callsOf("catalogue_image").length;
  controller.requestImage(failing);
  assert.equal(callsOf("catalogue_image").length, asked);
  controller.requestImage(items[1]);
  assert.deepEqual(callsOf("catalogue_image").at(-1), { id: 2, index: 0 }, "a dropped one is asked again");
});

test("the shown screenshot wraps both ways and needs two", () => {
  const controller = contentController();
  const three = { id: 7, image_count: 3 };
  controller.showImage(three, -1);
  assert.equal(state.content.shown.get(7), 2);
  controller.showImage(three, 1);
  assert.equal(state.content.shown.get(7), 0);
  controller.showImageAt(three, 3);
  controller.showImageAt(three, 1);
  assert.equal(state.content.shown.get(7), 1);
  controller.showImage({ id: 8, image_count: 1 }, 1);
  assert.equal(state.content.shown.has(8), false);
});
