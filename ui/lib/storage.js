// Guarded access to the web view's local storage. Storage that is missing,
// full or refuses access never stops the page: a read gives null, and a write
// that fails keeps its value in memory so the choice holds for this run.

const unsaved = new Map();

function localStore() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// The stored text under `key`, or null when absent or unreadable.
export function readText(key) {
  if (unsaved.has(key)) return unsaved.get(key);
  const store = localStore();
  if (!store) return null;
  try {
    const value = store.getItem(key);
    return typeof value === "string" ? value : null;
  } catch {
    return null;
  }
}

// The parsed JSON under `key`; `fallback` when absent, unreadable or corrupt.
export function readJson(key, fallback = null) {
  const text = readText(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

// The stored JSON when it is a plain object, else an empty object.
export function readObject(key) {
  const value = readJson(key, null);
  return isPlainObject(value) ? value : {};
}

// Stores `text`; returns whether storage took it. On failure the value is
// kept for the run and read back from memory.
export function writeText(key, text) {
  const value = String(text);
  const store = localStore();
  try {
    if (!store) throw new Error("no storage");
    store.setItem(key, value);
    unsaved.delete(key);
    return true;
  } catch {
    unsaved.set(key, value);
    return false;
  }
}

export function writeJson(key, value) {
  return writeText(key, JSON.stringify(value));
}

export function isPlainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// For tests: forgets what failed writes kept in memory.
export function forgetUnsaved() {
  unsaved.clear();
}
