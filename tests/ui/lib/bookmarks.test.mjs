import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { installStorage } from "../helpers/storage.mjs";
import { forgetUnsaved } from "../../../ui/lib/storage.js";
import { saved } from "../../../ui/lib/store.js";
import {
  BOOKMARKS_KEY, HISTORY_LIMIT, NO_QUERY_PORT, favorites, favoriteAddresses, isFavorite,
  favoriteRefusal, toggleFavorite, forget, history, historyByAddress, recordLaunch, clearHistory,
} from "../../../ui/lib/bookmarks.js";

let storage;
beforeEach(() => {
  storage = installStorage();
  forgetUnsaved();
});

function row(address, queryPort = 12300, hostname = "Omaha Beach 24/7") {
  return {
    address,
    server: { hostname, endpoint: { address, query_port: queryPort }, occupancy: { clients_reported: 5 } },
  };
}

function stored() {
  return JSON.parse(storage.getItem(BOOKMARKS_KEY));
}

test("starring a live row keeps its identity only, first in the list", () => {
  assert.equal(toggleFavorite(row("10.0.0.1:12203")), true);
  assert.equal(toggleFavorite(row("10.0.0.2:12203", 12301, "Stalingrad")), true);
  const [first, second] = stored().favorites;
  assert.deepEqual(Object.keys(first), ["address", "queryPort", "hostname", "addedAt", "lastLaunchedAt", "launches"]);
  assert.equal(first.address, "10.0.0.2:12203");
  assert.equal(first.queryPort, 12301);
  assert.equal(first.hostname, "Stalingrad");
  assert.equal(first.launches, 0);
  assert.equal(first.lastLaunchedAt, null);
  assert.ok(!Number.isNaN(Date.parse(first.addedAt)));
  assert.equal(second.address, "10.0.0.1:12203");
  assert.equal(stored().v, 1);
  assert.deepEqual(stored().history, []);
  assert.ok(isFavorite("10.0.0.1:12203"));
  assert.deepEqual([...favoriteAddresses()], ["10.0.0.2:12203", "10.0.0.1:12203"]);
  assert.deepEqual(saved("favorites").map((entry) => entry.address), ["10.0.0.2:12203", "10.0.0.1:12203"]);
});

test("toggling twice leaves no favorite; a remembered entry can be unstarred or forgotten", () => {
  toggleFavorite(row("10.0.0.1:12203"));
  assert.equal(toggleFavorite(row("10.0.0.1:12203")), false);
  assert.deepEqual(favorites(), []);
  toggleFavorite(row("10.0.0.3:12203"));
  const [entry] = favorites();
  assert.equal(toggleFavorite(entry), false, "unstarred from a remembered entry");
  toggleFavorite(row("10.0.0.4:12203"));
  forget("10.0.0.4:12203");
  assert.deepEqual(favorites(), []);
});

test("a server without a usable query port is refused, never kept for one read", () => {
  for (const port of [null, 0, 70000, "abc"]) {
    const subject = row("10.0.0.9:12203", port);
    assert.equal(favoriteRefusal(subject), NO_QUERY_PORT);
    assert.equal(toggleFavorite(subject), false);
    assert.equal(isFavorite("10.0.0.9:12203"), false);
  }
  assert.equal(storage.getItem(BOOKMARKS_KEY), null, "nothing written");
  assert.equal(favoriteRefusal(row("10.0.0.9:12203", 12300)), null);
  assert.equal(toggleFavorite({ address: "10.0.0.9:12203", queryPort: "x" }), false,
    "a refused remembered entry changes nothing");
});

test("reading the stored object", () => {
  const entry = { address: "1.1.1.1:12203", queryPort: 12300, hostname: "A", addedAt: null, lastLaunchedAt: null, launches: 0 };
  const cases = [
    ["another version reads as empty", { v: 2, favorites: [entry], history: [entry] }, [], []],
    ["no version reads as empty", { favorites: [entry] }, [], []],
    ["the earlier field name", { v: 1, favourites: [entry] }, ["1.1.1.1:12203"], []],
    ["bad ports are dropped", { v: 1, favorites: [
      { ...entry, queryPort: 0 }, { ...entry, address: "2.2.2.2:1", queryPort: 70000 },
      { ...entry, address: "3.3.3.3:1", queryPort: "12300" }, { queryPort: 5 }, "junk", null,
    ] }, ["3.3.3.3:1"], []],
    ["fields are repaired", { v: 1, history: [{ address: "4.4.4.4:1", queryPort: 1, hostname: 7, launches: 1.5 }] },
      [], ["4.4.4.4:1"]],
  ];
  for (const [name, value, favs, hist] of cases) {
    storage.setItem(BOOKMARKS_KEY, JSON.stringify(value));
    assert.deepEqual(favorites().map((e) => e.address), favs, name);
    assert.deepEqual(history().map((e) => e.address), hist, name);
  }
  assert.deepEqual(history()[0], {
    address: "4.4.4.4:1", queryPort: 1, hostname: "", addedAt: null, lastLaunchedAt: null, launches: 0,
  });
  storage.setItem(BOOKMARKS_KEY, "{broken");
  assert.deepEqual(favorites(), []);
  assert.deepEqual(history(), []);
});

test("the earlier name migrates to the current one on the next write", () => {
  const entry = { address: "1.1.1.1:12203", queryPort: 12300, hostname: "A", addedAt: null, lastLaunchedAt: null, launches: 0 };
  storage.setItem(BOOKMARKS_KEY, JSON.stringify({ v: 1, favourites: [entry], history: [] }));
  toggleFavorite(row("5.5.5.5:12203"));
  const written = stored();
  assert.deepEqual(Object.keys(written), ["v", "favorites", "history"]);
  assert.deepEqual(written.favorites.map((e) => e.address), ["5.5.5.5:12203", "1.1.1.1:12203"]);
});

test("launches make one history entry per server, most recent first, at most 50", () => {
  for (let i = 0; i < 3; i += 1) recordLaunch(row("10.0.0.1:12203"));
  recordLaunch(row("10.0.0.2:12203"));
  recordLaunch(row("10.0.0.1:12203"));
  const list = history();
  assert.equal(list.length, 2);
  assert.equal(list[0].address, "10.0.0.1:12203");
  assert.equal(list[0].launches, 4);
  assert.equal(historyByAddress().get("10.0.0.2:12203").launches, 1);
  assert.deepEqual(favorites(), [], "a launch does not star");

  clearHistory();
  for (let i = 0; i <= HISTORY_LIMIT; i += 1) recordLaunch(row(`10.0.1.${i}:12203`));
  const full = history();
  assert.equal(full.length, 50);
  assert.equal(full[0].address, "10.0.1.50:12203");
  assert.equal(full.some((entry) => entry.address === "10.0.1.0:12203"), false, "the oldest is pushed out");
  assert.equal(saved("history").length, 50);
});

test("a failed write keeps the change for the run", () => {
  storage.failWrites = true;
  assert.equal(toggleFavorite(row("10.0.0.1:12203")), true);
  assert.equal(isFavorite("10.0.0.1:12203"), true);
  recordLaunch(row("10.0.0.1:12203"));
  assert.equal(history().length, 1);
  storage.failWrites = false;
  toggleFavorite(row("10.0.0.2:12203"));
  assert.deepEqual(stored().favorites.map((e) => e.address), ["10.0.0.2:12203", "10.0.0.1:12203"],
    "the next successful write stores what the run kept");
});
