import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { installStorage } from "../helpers/storage.mjs";
import { reloadPreferences } from "../../../ui/lib/preferences.js";
import {
  DASH, bytes, plural, displayPath, occupancy, occupancyFill, occupancyText, playerRoster,
  rosterShortfall, playersFoundText, roundTrip, gameType, engineLabel, shortVersion, mapKey,
  mapName, clockTime, timeAgo, launchedLabel, playedLabel,
} from "../../../ui/lib/format.js";
import { WHITE_SPACE_CLASS, isWhiteSpace, trimWhiteSpace } from "../../../ui/lib/whitespace.js";

const shared = (name) => JSON.parse(readFileSync(new URL(`../../data/${name}`, import.meta.url), "utf8"));

beforeEach(() => {
  installStorage();
  reloadPreferences();
});

test("bytes", () => {
  const cases = [
    [null, DASH], [undefined, DASH], ["12", DASH], [Number.NaN, DASH], [Infinity, DASH],
    [0, "0 B"], [512, "512 B"], [1023, "1023 B"], [1024, "1.0 KB"], [1536, "1.5 KB"], [20480, "20 KB"],
    [1023999, "1000 KB"], [1024000, "1.0 MB"], [5242880, "5.0 MB"], [150 * 1048576, "150 MB"],
    [1048576000, "1.0 GB"], [3.5 * 1073741824, "3.5 GB"],
  ];
  for (const [input, expected] of cases) assert.equal(bytes(input), expected, String(input));
});

test("plural and displayPath", () => {
  assert.equal(plural(1, "map"), "1 map");
  assert.equal(plural(0, "map"), "0 maps");
  assert.equal(plural(3, "entry", "entries"), "3 entries");
  const paths = [
    ["\\\\?\\C:\\Games\\MOHAA", "C:\\Games\\MOHAA"],
    ["C:\\a\\\\?\\b", "C:\\a\\\\?\\b"],
    [null, ""], [undefined, ""], ["/home/p/mohaa", "/home/p/mohaa"],
  ];
  for (const [input, expected] of paths) assert.equal(displayPath(input), expected);
});

test("occupancy figures, fill and text", () => {
  const cases = [
    ["players and bots", { occupancy: { clients_reported: 12, bots_reported: 2 }, client_capacity: 32 },
      { clients: 12, bots: 2, capacity: 32 }, "12 players of 32, plus 2 bots"],
    ["zero bots read as none", { occupancy: { clients_reported: 3, bots_reported: 0 }, client_capacity: 16 },
      { clients: 3, bots: null, capacity: 16 }, "3 players of 16"],
    ["not published", { occupancy: { clients_reported: null } }, { clients: null, bots: null, capacity: null },
      "Player count not published"],
    ["no capacity", { occupancy: { clients_reported: 0 } }, { clients: 0, bots: null, capacity: null }, "0 players"],
    ["full", { occupancy: { clients_reported: 32, bots_reported: 1 }, client_capacity: 32 },
      { clients: 32, bots: 1, capacity: 32 }, "32 players of 32, full, plus 1 bot"],
    ["no occupancy at all", {}, { clients: null, bots: null, capacity: null }, "Player count not published"],
  ];
  for (const [name, server, figures, text] of cases) {
    assert.deepEqual(occupancy(server), figures, name);
    assert.equal(occupancyText(figures), text, name);
  }

  const fills = [
    ["nearly full", { clients: 30, bots: null, capacity: 32 },
      { players: 30 / 32, bots: 0, full: false, nearlyFull: true, activity: "players" }],
    ["over capacity", { clients: 33, bots: 4, capacity: 32 },
      { players: 1, bots: 0, full: true, nearlyFull: false, activity: "players" }],
    ["bots fill the rest only", { clients: 10, bots: 30, capacity: 32 },
      { players: 10 / 32, bots: 22 / 32, full: false, nearlyFull: false, activity: "players" }],
    ["bots only", { clients: 0, bots: 4, capacity: 16 },
      { players: 0, bots: 0.25, full: false, nearlyFull: false, activity: "bots" }],
    ["no capacity", { clients: 5, bots: null, capacity: null },
      { players: 0, bots: 0, full: false, nearlyFull: false, activity: "players" }],
    ["capacity below one", { clients: null, bots: null, capacity: 0 },
      { players: 0, bots: 0, full: false, nearlyFull: false, activity: "empty" }],
  ];
  for (const [name, figures, expected] of fills) assert.deepEqual(occupancyFill(figures), expected, name);
});

test("player roster, shortfall and search line", () => {
  const players = [
    { name: "a", kills: null, deaths: 1 },
    { name: "b", kills: 5, deaths: 3 },
    { name: "c", kills: 5, deaths: 1 },
    { name: "d" },
    { name: "e", kills: 9, deaths: null },
    { name: "f", kills: 5, deaths: 1 },
  ];
  assert.deepEqual(playerRoster({ players }).map((p) => p.name), ["e", "c", "f", "b", "a", "d"]);
  const unscored = [{ name: "z", kills: null }, { name: "y" }];
  assert.deepEqual(playerRoster({ players: unscored }).map((p) => p.name), ["z", "y"]);
  assert.deepEqual(playerRoster({ players: "nope" }), []);

  const server = { occupancy: { clients_reported: 12 } };
  assert.equal(rosterShortfall(server, 8), "The server listed 8 of its 12 players.");
  assert.equal(rosterShortfall(server, 12), null);
  assert.equal(rosterShortfall({ occupancy: { clients_reported: null } }, 0), null);
  assert.equal(rosterShortfall({ occupancy: { clients_reported: 1 } }, 0), "The server listed 0 of its 1 player.");

  assert.equal(playersFoundText([]), null);
  assert.equal(playersFoundText(["Sgt. Nuts"]), "Playing: Sgt. Nuts");
  assert.equal(playersFoundText(["Sgt. Nuts", "Pvt. X", "Y"]), "Playing: Sgt. Nuts and 2 more");
});

test("round trip bands follow the ping settings", () => {
  const cases = [
    [79, "good"], [80, "fair"], [150, "fair"], [151, "poor"],
  ];
  for (const [ms, band] of cases) {
    const trip = roundTrip({ status_round_trip: ms });
    assert.equal(trip.band, band, String(ms));
    assert.equal(trip.text, `${ms} ms`);
    assert.match(trip.title, /Not the in-game ping\.$/);
  }
  assert.deepEqual(roundTrip({ status_round_trip: null }), { text: DASH, title: null });
  assert.deepEqual(roundTrip({}), { text: DASH, title: null });
  localStorage.setItem("quillmar.preferences", JSON.stringify({ pingGood: 50, pingFair: 200 }));
  reloadPreferences();
  assert.equal(roundTrip({ status_round_trip: 60 }).band, "fair");
  assert.equal(roundTrip({ status_round_trip: 200 }).band, "fair");
});

test("game type and versions", () => {
  assert.deepEqual(gameType({ game_type: "  Objective-Match " }), { text: "Objective-Match", title: "Objective-Match" });
  for (const missing of [null, "", "   ", undefined]) {
    assert.deepEqual(gameType({ game_type: missing }),
      { text: DASH, title: "This server did not publish a gametype." });
  }
  const cases = [
    [{ version: "Medal of Honor Allied Assault 1.11 win-x86", game_version: "1.11", protocol: 8 },
      "Medal of Honor Allied Assault 1.11 win-x86", "1.11"],
    [{ version: null, game_version: "1.12+0.83.0", protocol: 8 }, "1.12+0.83.0", "1.12+0.83.0"],
    [{ protocol: 17 }, "protocol 17", "protocol 17"],
    [{}, DASH, DASH],
  ];
  for (const [server, full, short] of cases) {
    assert.equal(engineLabel(server), full);
    assert.equal(shortVersion(server), short);
  }
});

test("map keys follow the table shared with the native map index", () => {
  for (const [input, expected] of shared("map-keys.json").cases) {
    assert.equal(mapKey(input), expected, JSON.stringify(input));
  }
  assert.equal(mapKey(null), null);
  assert.equal(mapName("  dm/mohdm1 "), "dm/mohdm1");
  assert.equal(mapName(" "), "(unnamed)");
  assert.equal(mapName(null), "(unnamed)");
});

test("the white-space class is exactly the shared table", () => {
  const table = shared("white-space.json");
  const character = (hex) => String.fromCodePoint(parseInt(hex, 16));
  for (const hex of table.white_space) {
    assert.ok(isWhiteSpace(character(hex)), hex);
    assert.equal(trimWhiteSpace(`${character(hex)}x${character(hex)}`), "x", hex);
  }
  for (const hex of table.not_white_space) {
    assert.equal(isWhiteSpace(character(hex)), false, hex);
    assert.equal(trimWhiteSpace(`${character(hex)}x`), `${character(hex)}x`, hex);
  }
  let count = 0;
  const pattern = new RegExp(`^${WHITE_SPACE_CLASS}$`, "u");
  for (let code = 0; code <= 0xffff; code += 1) if (pattern.test(String.fromCharCode(code))) count += 1;
  assert.equal(count, table.white_space.length, "no character outside the table is white space");
});

test("relative times and the history labels", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const ago = (seconds) => new Date(now - seconds * 1000).toISOString();
  const cases = [
    [ago(89), "just now"],
    [ago(-3600), "just now"],
    [ago(90), "2 min ago"],
    [ago(59 * 60 + 40), "60 min ago"],
    [ago(3600), "1h ago"],
    [ago(23 * 3600), "23h ago"],
    [ago(36 * 3600), "2d ago"],
    [null, null],
    ["yesterday-ish", null],
  ];
  for (const [iso, expected] of cases) assert.equal(timeAgo(iso, now), expected, String(iso));
  assert.equal(timeAgo(ago(8 * 86400), now),
    new Date(now - 8 * 86400 * 1000).toLocaleDateString(undefined, { day: "numeric", month: "short" }));

  const entries = [
    [{ launches: 0, lastLaunchedAt: ago(10) }, null, null],
    [{ launches: 1, lastLaunchedAt: ago(10) }, "Played just now", "just now"],
    [{ launches: 3, lastLaunchedAt: ago(7200) }, "Played 2h ago \u00B7 3\u00D7", "2h ago \u00D73"],
    [{ launches: 2, lastLaunchedAt: "garbled" }, "Played 2\u00D7", "\u00D72"],
  ];
  for (const [entry, launched, played] of entries) {
    assert.equal(launchedLabel(entry, now), launched);
    assert.equal(playedLabel(entry, now), played);
  }
  assert.match(clockTime(new Date(2026, 0, 1, 7, 5)), /07.05/);
});
