// Which installation, engine and game the player is in, what is remembered
// of them between runs, and the counters that retire results still in
// flight from a session that has moved on.
import { DEFAULT_GAME, ENGINES, GAMES } from "./catalog.js";
import { readObject, readText, readJson, writeJson, writeText, isPlainObject } from "./storage.js";
import { state } from "./store.js";

export const STORAGE_KEYS = Object.freeze({
  install: "quillmar.install",
  engines: "quillmar.engines",
  games: "quillmar.games",
});

export function rememberInstall(root) {
  writeText(STORAGE_KEYS.install, String(root));
}

export function recallInstall() {
  const root = readText(STORAGE_KEYS.install);
  return root === null || root === "" ? null : root;
}

// Reads a per-folder map; null when the stored value is corrupt, so that a
// write never replaces a map it could not read.
function readMap(key) {
  if (readText(key) === null) return {};
  const value = readJson(key, undefined);
  return isPlainObject(value) ? value : null;
}

function rememberInMap(key, root, value) {
  const map = readMap(key);
  if (map === null) return;
  map[root] = value;
  writeJson(key, map);
}

function recallFromMap(key, root, allowed) {
  const value = readObject(key)[root];
  return allowed.includes(value) ? value : null;
}

export function rememberEngine(root, engine) {
  rememberInMap(STORAGE_KEYS.engines, root, engine);
}

export function recallEngine(root) {
  return recallFromMap(STORAGE_KEYS.engines, root, ENGINES);
}

export function rememberGame(root, game) {
  rememberInMap(STORAGE_KEYS.games, root, game);
}

export function recallGame(root) {
  return recallFromMap(STORAGE_KEYS.games, root, GAMES);
}

// Moves the setup choices to a copied installation, once the native side
// has identified the copy. A storage failure stops at that step.
export function migrateInstallationPreferences(oldRoot, newRoot, engine, game) {
  const engines = readMap(STORAGE_KEYS.engines);
  const games = readMap(STORAGE_KEYS.games);
  if (engines === null || games === null) return;
  delete engines[oldRoot];
  delete games[oldRoot];
  if (engine != null) engines[newRoot] = engine;
  if (game != null) games[newRoot] = game;
  if (!writeJson(STORAGE_KEYS.engines, engines)) return;
  if (!writeJson(STORAGE_KEYS.games, games)) return;
  writeText(STORAGE_KEYS.install, String(newRoot));
}

export function playableGames(install) {
  return install && Array.isArray(install.playable) ? install.playable : [];
}

export function defaultGame(install) {
  const playable = playableGames(install);
  const remembered = install ? recallGame(install.root) : null;
  if (remembered !== null && playable.includes(remembered)) return remembered;
  return playable[0] ?? DEFAULT_GAME;
}

export function session() {
  if (!state.install) throw new Error("No game folder is set up yet.");
  return { path: state.install.root, engine: state.engine, game: state.game };
}

export function listIsForCurrentSession() {
  const swept = state.listSession;
  if (!swept || !state.install) return false;
  const now = session();
  return swept.path === now.path && swept.engine === now.engine && swept.game === now.game;
}

function generationCounter() {
  let value = 0;
  return Object.freeze({
    next: () => ++value,
    current: () => value,
    isCurrent: (token) => token === value,
  });
}

export const generations = Object.freeze({
  preview: generationCounter(),
  check: generationCounter(),
  join: generationCounter(),
});

export function retireInFlight() {
  generations.preview.next();
  generations.check.next();
  generations.join.next();
}
