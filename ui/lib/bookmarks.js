// Remembered servers: the ones the player starred (favorites) and the ones
// the game was launched against (history), kept under "quillmar.bookmarks".
// Every call reads the stored object afresh and writes it whole after a change.
import { readJson, writeJson, isPlainObject } from "./storage.js";
import { registerSavedScope } from "./store.js";

export const BOOKMARKS_KEY = "quillmar.bookmarks";
export const FORMAT_VERSION = 1;
export const HISTORY_LIMIT = 50;
export const NO_QUERY_PORT =
  "This server cannot be kept as a favorite because it did not publish a query port to check it by.";

function acceptEntry(value) {
  if (!isPlainObject(value) || typeof value.address !== "string") return null;
  const queryPort = Number(value.queryPort);
  if (!Number.isInteger(queryPort) || queryPort < 1 || queryPort > 65535) return null;
  return {
    address: value.address,
    queryPort,
    hostname: typeof value.hostname === "string" ? value.hostname : "",
    addedAt: typeof value.addedAt === "string" ? value.addedAt : null,
    lastLaunchedAt: typeof value.lastLaunchedAt === "string" ? value.lastLaunchedAt : null,
    launches: Number.isInteger(value.launches) ? value.launches : 0,
  };
}

function acceptList(value, limit) {
  if (!Array.isArray(value)) return [];
  const seen = new Set();
  const entries = [];
  for (const item of value) {
    if (entries.length >= limit) break;
    const entry = acceptEntry(item);
    if (!entry || seen.has(entry.address)) continue;
    seen.add(entry.address);
    entries.push(entry);
  }
  return entries;
}

function readStored() {
  const stored = readJson(BOOKMARKS_KEY, null);
  if (!isPlainObject(stored) || stored.v !== FORMAT_VERSION) return { favorites: [], history: [] };
  const favorites = "favorites" in stored ? stored.favorites : stored.favourites;
  return {
    favorites: acceptList(favorites, Number.MAX_SAFE_INTEGER),
    history: acceptList(stored.history, HISTORY_LIMIT),
  };
}

function writeStored({ favorites, history }) {
  writeJson(BOOKMARKS_KEY, { v: FORMAT_VERSION, favorites, history });
}

// What a live row (it has a `server`) or a remembered entry is remembered by.
function identity(row) {
  const server = row?.server ?? {};
  const port = Number(server.endpoint?.query_port);
  return {
    address: row?.address,
    queryPort: Number.isFinite(port) ? port : 0,
    hostname: typeof server.hostname === "string" ? server.hostname : "",
  };
}

function subjectEntry(subject) {
  const candidate = subject && "server" in subject ? identity(subject) : subject;
  return acceptEntry(candidate);
}

export function favorites() {
  return readStored().favorites;
}

export function favoriteAddresses() {
  return new Set(favorites().map((entry) => entry.address));
}

export function isFavorite(address) {
  return favorites().some((entry) => entry.address === address);
}

// Why `subject` cannot be starred, or null when it can. A server without a
// usable query port could never be checked again, so it is refused rather
// than kept for a moment and dropped at the next read.
export function favoriteRefusal(subject) {
  if (isFavorite(subject?.address)) return null;
  return subjectEntry(subject) ? null : NO_QUERY_PORT;
}

// Stars or unstars; returns the new state (true = starred).
export function toggleFavorite(subject) {
  const stored = readStored();
  const address = subject?.address;
  const index = stored.favorites.findIndex((entry) => entry.address === address);
  if (index >= 0) {
    stored.favorites.splice(index, 1);
    writeStored(stored);
    return false;
  }
  const entry = subjectEntry(subject);
  if (!entry) return false;
  stored.favorites.unshift({
    address: entry.address,
    queryPort: entry.queryPort,
    hostname: entry.hostname,
    addedAt: new Date().toISOString(),
    lastLaunchedAt: null,
    launches: 0,
  });
  writeStored(stored);
  return true;
}

export function forget(address) {
  const stored = readStored();
  const kept = stored.favorites.filter((entry) => entry.address !== address);
  if (kept.length === stored.favorites.length) return;
  stored.favorites = kept;
  writeStored(stored);
}

export function history() {
  return readStored().history;
}

export function historyByAddress() {
  return new Map(history().map((entry) => [entry.address, entry]));
}

// Records a launch against the row's server; called only from a launched
// outcome. A row that could not be read back is not recorded.
export function recordLaunch(row) {
  const entry = acceptEntry(identity(row));
  if (!entry) return;
  const stored = readStored();
  const previous = stored.history.find((known) => known.address === entry.address);
  const rest = stored.history.filter((known) => known.address !== entry.address);
  rest.unshift({
    address: entry.address,
    queryPort: entry.queryPort,
    hostname: entry.hostname,
    addedAt: previous?.addedAt ?? null,
    lastLaunchedAt: new Date().toISOString(),
    launches: (previous?.launches ?? 0) + 1,
  });
  stored.history = rest.slice(0, HISTORY_LIMIT);
  writeStored(stored);
}

export function clearHistory() {
  const stored = readStored();
  stored.history = [];
  writeStored(stored);
}

registerSavedScope("favorites", favorites);
registerSavedScope("history", history);
