// What the section derives from its keys: the rows a scope shows, in
// order, and the questions other features ask about a row.
import { occupancy } from "../../lib/format.js";
import { WAIT_FOR_JOIN, WAIT_FOR_REFRESH } from "../../lib/open-server.js";
import { saved, state } from "../../lib/store.js";
import { trimWhiteSpace } from "../../lib/whitespace.js";
import { text } from "./format.js";
import { STALE_AFTER_MS } from "./state.js";

export const ALREADY_CHECKING = "This server is already being refreshed";

export function clientsOf(row) {
  return occupancy(row?.server).clients;
}

export function botsOf(row) {
  return occupancy(row?.server).bots ?? 0;
}

export function modeKey(server) {
  const key = trimWhiteSpace(text(server?.game_type)).toLowerCase();
  return key === "" ? null : key;
}

export function isFull(row) {
  const { clients, capacity } = occupancy(row?.server);
  return clients != null && capacity != null && clients >= capacity;
}

export function compatibilityState(row) {
  return row?.compatibility?.state?.state ?? null;
}

export function readyToJoin(row) {
  return compatibilityState(row) === "compatible" && !isFull(row);
}

// Whether the server publishes its own download list ("pr_downloads").
export function publishesServerFiles(row) {
  const published = row?.server?.pr_downloads;
  return published !== null && published !== undefined && published !== "";
}

// Whether a double-click joins at once. A server with its own download list
// never does, even when its maps are all here: the join refuses while that
// list is not installed, so the pane must price it and offer its files.
export function joinsDirectly(row) {
  if (publishesServerFiles(row)) return false;
  const verdict = compatibilityState(row);
  if (verdict === "compatible") return true;
  if (verdict !== "cant_tell") return false;
  return row?.compatibility?.current_map?.readiness !== "missing";
}

function normalQuery(query) {
  return trimWhiteSpace(text(query)).toLowerCase();
}

// The names of the row's players that contain the search text.
export function playersFound(row, query) {
  const needle = normalQuery(query);
  if (needle === "") return [];
  const players = Array.isArray(row?.server?.players) ? row.server.players : [];
  return players.map((player) => text(player?.name)).filter((name) => name.toLowerCase().includes(needle));
}

function matchesQuery(row, needle) {
  if (needle === "") return true;
  const server = row?.server ?? {};
  const fields = [server.hostname, row?.address, server.current_map, server.game_type];
  if (fields.some((field) => text(field).toLowerCase().includes(needle))) return true;
  return playersFound(row, needle).length > 0;
}

export function matchesFilters(row, filters = {}) {
  if (!matchesQuery(row, normalQuery(filters.query))) return false;
  const trip = row?.server?.status_round_trip;
  if (filters.maxPing != null && typeof trip === "number" && trip > filters.maxPing) return false;
  const modes = Array.isArray(filters.modes) ? filters.modes : [];
  if (modes.length > 0 && !modes.includes(modeKey(row?.server))) return false;
  if (filters.ready === true && !readyToJoin(row)) return false;
  return true;
}

export function filtersActive(filters = {}) {
  return normalQuery(filters.query) !== "" || filters.maxPing != null
    || (Array.isArray(filters.modes) && filters.modes.length > 0) || filters.ready === true;
}

// ---- order ----

const hostKey = (row) => text(row?.server?.hostname).toLowerCase();

function sortKey(row, column, history) {
  const server = row?.server ?? {};
  switch (column) {
    case "name": return hostKey(row);
    case "clients": return clientsOf(row) ?? -1;
    case "map": return text(server.current_map).toLowerCase();
    case "mode": return modeKey(server);
    case "ping": return typeof server.status_round_trip === "number" ? server.status_round_trip : Number.MAX_VALUE;
    case "launched": {
      const at = Date.parse(history?.get(row?.address)?.lastLaunchedAt ?? "");
      return Number.isFinite(at) ? at : -Infinity;
    }
    default: return 0;
  }
}

// The page's collation, made once: what `localeCompare` does, without
// building a collator for every comparison.
const collate = new Intl.Collator().compare;

function compareKeys(a, b) {
  if (typeof a === "string" && typeof b === "string") return collate(a, b);
  return a === b ? 0 : a < b ? -1 : 1;
}

// A row with its sort keys worked out once.
function keyed(row, column, history) {
  return {
    row,
    key: sortKey(row, column, history),
    trip: column === "clients" ? sortKey(row, "ping", history) : 0,
    host: hostKey(row),
  };
}

function keyedComparator(sort) {
  const column = sort?.column ?? "clients";
  const sign = sort?.direction === "asc" ? 1 : -1;
  return (a, b) => {
    let order;
    if (column === "mode" && (a.key === null || b.key === null)) {
      order = a.key === b.key ? 0 : a.key === null ? 1 : -1;
    } else {
      order = sign * compareKeys(a.key, b.key);
    }
    if (order !== 0) return order;
    if (column === "clients") {
      const byTrip = compareKeys(a.trip, b.trip);
      if (byTrip !== 0) return byTrip;
    }
    return collate(a.host, b.host);
  };
}

export function rowComparator(sort, history = new Map()) {
  const column = sort?.column ?? "clients";
  const compare = keyedComparator(sort);
  return (a, b) => compare(keyed(a, column, history), keyed(b, column, history));
}

export function sortRows(rows, sort, history) {
  const column = sort?.column ?? "clients";
  return rows.map((row) => keyed(row, column, history)).sort(keyedComparator(sort)).map((entry) => entry.row);
}

// One choice per distinct mode, labelled with its first spelling; kept
// modes no longer published stay with a count of 0.
export function modeChoices(rows, kept = []) {
  const choices = new Map();
  for (const row of rows) {
    const key = modeKey(row?.server);
    if (key === null) continue;
    const known = choices.get(key);
    if (known) known.count += 1;
    else choices.set(key, { key, label: trimWhiteSpace(text(row.server.game_type)), count: 1 });
  }
  for (const key of kept) {
    if (!choices.has(key)) choices.set(key, { key, label: key, count: 0 });
  }
  return [...choices.values()].sort((a, b) => b.count - a.count || a.label.localeCompare(b.label));
}

// ---- scopes ----

function entryMatches(entry, needle) {
  return needle === "" || text(entry.hostname).toLowerCase().includes(needle)
    || text(entry.address).toLowerCase().includes(needle);
}

// All's rows that pass the filters, in the list's order.
export function listedRows(s = state, history = new Map()) {
  const rows = Array.isArray(s.servers) ? s.servers : [];
  const filters = s.filters ?? {};
  return sortRows(rows.filter((row) => matchesFilters(row, filters)), s.sort, history);
}

// The items a scope draws, in order: live rows, the fold of empty servers,
// watched rows missing from the list, the disclosure of absent entries and
// the absent entries themselves. `listed` is All's listedRows of the same
// state, when worked out already.
export function scopeItems(s = state, { entries = saved(s.scope), history = new Map(), listed = null } = {}) {
  const rows = Array.isArray(s.servers) ? s.servers : [];
  const filters = s.filters ?? {};
  const needle = normalQuery(filters.query);
  const items = [];
  if (s.scope === "all") {
    const kept = listed ?? listedRows(s, history);
    const fold = needle === "" && !s.showEmpty;
    const empty = [];
    for (const row of kept) {
      if (fold && !(clientsOf(row) > 0)) empty.push(row);
      else items.push({ kind: "live", address: row.address, row });
    }
    if (empty.length > 0) {
      items.push({ kind: "fold", address: "fold", count: empty.length, bots: empty.filter((row) => botsOf(row) > 0).length });
    }
    return { items, present: kept.length, saved: rows.length, absent: 0, folded: empty.length };
  }
  const byAddress = new Map(rows.map((row) => [row.address, row]));
  const present = [];
  const absent = [];
  for (const entry of entries) {
    const row = byAddress.get(entry.address);
    if (row) {
      if (matchesFilters(row, filters)) present.push(row);
    } else if (entryMatches(entry, needle)) {
      absent.push(entry);
    }
  }
  const entryOf = new Map(entries.map((entry) => [entry.address, entry]));
  for (const row of sortRows(present, s.sort, history)) {
    items.push({ kind: "live", address: row.address, row, entry: entryOf.get(row.address) });
  }
  if (s.scope === "watching") {
    for (const entry of absent) items.push({ kind: "watched", address: entry.address, entry });
  } else if (absent.length > 0) {
    items.push({ kind: "disclosure", address: "absent", count: absent.length, open: Boolean(s.showAbsent) });
    if (s.showAbsent) for (const entry of absent) items.push({ kind: "absent", address: entry.address, entry });
  }
  const livePresent = entries.filter((entry) => byAddress.has(entry.address)).length;
  return { items, present: livePresent, saved: entries.length, absent: absent.length, folded: 0, absentEntries: absent };
}

// ---- the list as a whole ----

export function listIsStale(s = state, now = Date.now()) {
  const at = Date.parse(s.browse?.finishedAt ?? "");
  return Number.isFinite(at) && now - at > STALE_AFTER_MS;
}

export function playerTrend(row, previousCounts = new Map()) {
  const now = clientsOf(row);
  const before = previousCounts.get(row?.address);
  if (!Number.isInteger(now) || !Number.isInteger(before) || now === before) return null;
  return { direction: now > before ? "up" : "down", previous: before };
}

export function selectedRow(s = state) {
  if (s.selected == null || !Array.isArray(s.servers)) return null;
  return s.servers.find((row) => row.address === s.selected) ?? null;
}

export function recheckUnavailableReason(address, s = state) {
  if (s.joining) return WAIT_FOR_JOIN;
  if (s.browse?.running && !s.browse.background) return WAIT_FOR_REFRESH;
  if (s.checks?.get(address)?.status === "checking") return ALREADY_CHECKING;
  return null;
}

export function canRecheck(address, s = state) {
  return recheckUnavailableReason(address, s) === null;
}

const sameList = (a, b) => Array.isArray(a) && Array.isArray(b) && a.length === b.length
  && a.every((name, index) => name === b[index]);

// Whether what the join pane worked out for `before` still holds for `after`.
export function joinQuestionUnchanged(before, after) {
  const a = before?.server ?? {};
  const b = after?.server ?? {};
  return a.current_map === b.current_map
    && a.map_checksum === b.map_checksum
    && a.pr_downloads === b.pr_downloads
    && compatibilityState(before) === compatibilityState(after)
    && before?.compatibility?.current_map?.readiness === after?.compatibility?.current_map?.readiness
    && sameList(a.rotation ?? [], b.rotation ?? []);
}
