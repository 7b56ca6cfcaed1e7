// A stand-in for the web view's local storage, with switches that make it
// fail the way a full or locked storage does.
export class FakeStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
    this.failReads = false;
    this.failWrites = false;
    this.writes = 0;
  }

  getItem(key) {
    if (this.failReads) throw new Error("storage unavailable");
    return this.map.has(key) ? this.map.get(key) : null;
  }

  setItem(key, value) {
    if (this.failWrites) throw new Error("QuotaExceededError");
    this.writes += 1;
    this.map.set(key, String(value));
  }

  removeItem(key) {
    this.map.delete(key);
  }

  clear() {
    this.map.clear();
  }
}

// Installs a fresh fake storage as globalThis.localStorage and returns it.
export function installStorage(entries = {}) {
  const storage = new FakeStorage(entries);
  Object.defineProperty(globalThis, "localStorage", {
    value: storage, configurable: true, writable: true,
  });
  return storage;
}
