// The saved watches: one per server per game, in insertion order, read
// from browser storage on every use.
import { GAMES } from "../../lib/catalog.js";
import { readJson, writeJson } from "../../lib/storage.js";

export const WATCHES_KEY = "quillmar.player-alerts";
export const THRESHOLDS = Object.freeze([1, 2, 4, 8, 12]);

const ADDRESS = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d{1,5}$/;

export const alertId = (game, address) => `${game}|${address}`;

export function validQueryPort(port) {
  return Number.isInteger(port) && port >= 1 && port <= 65535;
}

function clean(entry) {
  if (!entry || typeof entry !== "object") return null;
  if (!GAMES.includes(entry.game) || typeof entry.address !== "string" || !ADDRESS.test(entry.address)) return null;
  if (!validQueryPort(entry.queryPort)) return null;
  return {
    game: entry.game,
    address: entry.address,
    queryPort: entry.queryPort,
    hostname: typeof entry.hostname === "string" && entry.hostname !== "" ? entry.hostname : entry.address,
    threshold: THRESHOLDS.includes(entry.threshold) ? entry.threshold : 1,
  };
}

export function watches() {
  const stored = readJson(WATCHES_KEY, []);
  if (!Array.isArray(stored)) return [];
  return stored.map(clean).filter(Boolean);
}

export function findWatch(game, address) {
  return watches().find((w) => w.game === game && w.address === address) ?? null;
}

// Adds (or moves to the end) a watch; false when it is refused or cannot be kept.
export function saveWatch(entry) {
  const kept = clean(entry);
  if (!kept) return false;
  const list = watches().filter((w) => alertId(w.game, w.address) !== alertId(kept.game, kept.address));
  list.push(kept);
  return writeJson(WATCHES_KEY, list);
}

// Changes a watch's threshold in place; false when refused or not kept.
export function saveThreshold(game, address, threshold) {
  if (!THRESHOLDS.includes(threshold)) return false;
  const list = watches();
  const entry = list.find((w) => w.game === game && w.address === address);
  if (!entry) return false;
  entry.threshold = threshold;
  return writeJson(WATCHES_KEY, list);
}

export function removeWatch(game, address) {
  return writeJson(WATCHES_KEY, watches().filter((w) => !(w.game === game && w.address === address)));
}
