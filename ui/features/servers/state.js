// The Servers section's store keys, its constants and the view choices it
// keeps between runs under "quillmar.filters".
import { isPlainObject, readJson, writeJson } from "../../lib/storage.js";
import { state } from "../../lib/store.js";

export const FILTERS_KEY = "quillmar.filters";
export const SCOPES = Object.freeze(["all", "favorites", "watching", "history"]);
// Round-trip ceilings offered; null is "no ceiling".
export const PING_LIMITS = Object.freeze([null, 80, 150, 250]);
export const STALE_AFTER_MS = 5 * 60 * 1000;

export const SORT_COLUMNS = Object.freeze(["name", "clients", "map", "mode", "ping", "launched"]);
export const DEFAULT_DIRECTION = Object.freeze({
  name: "asc", clients: "desc", map: "asc", mode: "asc", ping: "asc", launched: "desc",
});
export const DEFAULT_SORT = Object.freeze({ column: "clients", direction: "desc" });
export const HISTORY_SORT = Object.freeze({ column: "launched", direction: "desc" });

export function emptyBrowse() {
  return {
    running: false,
    stopping: false,
    background: false,
    protectedAddresses: new Set(),
    registered: 0,
    inspected: 0,
    probed: 0,
    answered: 0,
    nonResults: 0,
    cancelled: false,
    error: null,
    completedAt: null,
    finishedAt: null,
  };
}

export function defaultFilters() {
  return { query: "", maxPing: null, modes: [], ready: false };
}

export function initial() {
  return {
    servers: [],
    summary: null,
    nonResults: [],
    masterUnavailable: null,
    masterUnavailableKind: null,
    skippedPackages: [],
    browse: emptyBrowse(),
    previousCounts: new Map(),
    selected: null,
    filters: defaultFilters(),
    sort: { ...DEFAULT_SORT },
    showEmpty: false,
    detailCollapsed: false,
    scope: "all",
    showAbsent: false,
    checks: new Map(),
    checkedAt: new Map(),
    autoCheckedAt: null,
    staleAt: null,
  };
}

function readSort(value) {
  if (!isPlainObject(value) || !SORT_COLUMNS.includes(value.column)) return null;
  const direction = value.direction === "asc" || value.direction === "desc"
    ? value.direction : DEFAULT_DIRECTION[value.column];
  return { column: value.column, direction };
}

function readScope(value) {
  const scope = value === "favourites" ? "favorites" : value;
  return SCOPES.includes(scope) ? scope : null;
}

// The saved view choices as the keys they set; a missing or corrupt value
// gives no key, so the defaults stay.
export function readSavedFilters(stored) {
  if (!isPlainObject(stored)) return {};
  const read = {
    filters: {
      query: "",
      maxPing: PING_LIMITS.includes(stored.maxPing) ? stored.maxPing : null,
      modes: Array.isArray(stored.modes) ? stored.modes.filter((mode) => typeof mode === "string") : [],
      ready: stored.ready === true,
    },
    showAbsent: Boolean(stored.showAbsent),
    showEmpty: Boolean(stored.showEmpty),
    detailCollapsed: Boolean(stored.detailCollapsed),
  };
  const sort = readSort(stored.sort);
  if (sort) read.sort = sort;
  const scope = readScope(stored.scope);
  if (scope) read.scope = scope;
  return read;
}

export function loadFilters(s = state) {
  Object.assign(s, readSavedFilters(readJson(FILTERS_KEY, null)));
}

// Written on every change of a view choice; the search text is never kept.
export function saveFilters(s = state) {
  const filters = s.filters ?? defaultFilters();
  writeJson(FILTERS_KEY, {
    maxPing: filters.maxPing ?? null,
    modes: [...(filters.modes ?? [])],
    ready: filters.ready === true,
    sort: s.sort,
    scope: s.scope,
    showAbsent: Boolean(s.showAbsent),
    showEmpty: Boolean(s.showEmpty),
    detailCollapsed: Boolean(s.detailCollapsed),
    query: "",
  });
}
