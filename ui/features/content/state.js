// The Maps & mods section's constants, its one remembered choice (cards or
// list) and its part of the page's state. Everything else it shows lives
// in memory for the page's life.
import { preferences, registerPreferences, setPreference } from "../../lib/preferences.js";

export const LAYOUTS = Object.freeze(["cards", "list"]);
export const TABS = Object.freeze(["maps", "mods", "installed"]);
export const SORTS = Object.freeze(["popular", "newest", "name"]);
export const PLAYED_SORTS = Object.freeze(["played", "popular", "newest", "name"]);
export const MODES = Object.freeze(["deathmatch", "objective", "liberation"]);
export const MODE_PREFIXES = Object.freeze({ deathmatch: "dm/", objective: "obj/", liberation: "lib/" });
export const KINDS = Object.freeze({ maps: "map", mods: "mod" });
export const SEARCH_DELAY_MS = 350;
export const IMAGE_CONCURRENCY = 4;
// Screenshots arrive as data: URLs of up to 4 MiB each; the page keeps this
// many, dropping the one shown longest ago.
export const IMAGES_KEPT = 200;
export const LOADING = "loading";
export const FAILED = "failed";

registerPreferences({ contentLayout: "cards" }, { contentLayout: (value) => LAYOUTS.includes(value) });

export function layout() {
  return preferences().contentLayout;
}

export function setLayout(value) {
  return setPreference("contentLayout", value);
}

export function emptyInstalled() {
  return {
    items: [],
    totalSize: 0,
    loading: false,
    error: null,
    loadedFor: null,
    selected: null,
    removing: new Set(),
    failures: new Map(),
  };
}

export function initialContent() {
  return {
    tab: "maps",
    query: "",
    sort: "popular",
    mode: null,
    playedNow: false,
    items: [],
    total: null,
    totals: { maps: null, mods: null },
    page: 0,
    hasMore: false,
    loading: false,
    error: null,
    loadedFor: null,
    selected: null,
    installs: new Map(),
    failures: new Map(),
    images: new Map(),
    shown: new Map(),
    installed: emptyInstalled(),
  };
}

export function initial() {
  return { content: initialContent() };
}

// The key of one screenshot in `images`.
export function imageKey(id, index) {
  return `${id}:${index}`;
}

// Installed packages are known by their file name without case, as the
// game compares package names.
export function fileKey(filename) {
  return String(filename ?? "").toLowerCase();
}
