// The one state object of the page, its composition from the features'
// parts, change notification and the saved scopes.
import { DEFAULT_GAME } from "./catalog.js";

function storeInitial() {
  return {
    install: null,
    engine: null,
    game: DEFAULT_GAME,
    rememberedInstall: null,
    listSession: null,
    watchReadings: new Map(),
    alertError: null,
    // How a hidden window comes back on this desktop, as the shell answers
    // at start and says at each hide: an icon in the notification area
    // (false where the desktop has none), and Quillmar's entry in the
    // applications menu (false for a build that was never installed); null
    // until the shell says.
    notificationArea: null,
    applicationsMenu: null,
  };
}

function checkedKeys(parts, taken) {
  const keys = new Set(taken);
  const merged = {};
  for (const part of parts) {
    for (const key of Object.keys(part ?? {})) {
      if (keys.has(key)) throw new Error(`state.${key} is declared by two parts`);
      keys.add(key);
      merged[key] = part[key];
    }
  }
  return merged;
}

export function createState(parts) {
  return checkedKeys(parts, []);
}

export const state = createState([storeInitial()]);

// Adds the features' parts; on a duplicate nothing is added.
export function composeState(parts) {
  Object.assign(state, checkedKeys(parts, Object.keys(state)));
}

const subscribers = new Set();

export function subscribe(handler) {
  const entry = () => handler();
  subscribers.add(entry);
  return () => subscribers.delete(entry);
}

export function notify() {
  for (const subscriber of [...subscribers]) {
    if (subscribers.has(subscriber)) subscriber();
  }
}

export function update(mutate) {
  mutate(state);
  notify();
}

const savedScopes = new Map();

export function registerSavedScope(scope, entries) {
  savedScopes.set(scope, entries);
}

export function saved(scope) {
  const entries = savedScopes.get(scope);
  return entries ? entries() : [];
}
