// The Settings values with their defaults and rules, kept in local storage
// under "quillmar.preferences" and read once per run.
import { readJson, writeJson, isPlainObject } from "./storage.js";

export const PREFERENCES_KEY = "quillmar.preferences";
export const PING_GOOD_CHOICES = Object.freeze([50, 80, 100]);
export const PING_FAIR_CHOICES = Object.freeze([120, 150, 200]);

const isBoolean = (value) => typeof value === "boolean";
const oneOf = (choices) => (value) => choices.includes(value);

const known = new Map([
  ["pingGood", { fallback: 80, rule: oneOf(PING_GOOD_CHOICES) }],
  ["pingFair", { fallback: 150, rule: oneOf(PING_FAIR_CHOICES) }],
  ["refreshOnFocus", { fallback: true, rule: isBoolean }],
  ["closeToTray", { fallback: false, rule: isBoolean }],
  ["trayChosen", { fallback: false, rule: isBoolean }],
  ["trayNoticeShown", { fallback: false, rule: isBoolean }],
  ["menuNoticeShown", { fallback: false, rule: isBoolean }],
]);

let cached = null;

export function preferences() {
  if (cached) return cached;
  const stored = readJson(PREFERENCES_KEY, {});
  const source = isPlainObject(stored) ? stored : {};
  const settings = {};
  for (const [name, { fallback, rule }] of known) {
    const has = Object.prototype.hasOwnProperty.call(source, name);
    settings[name] = has && rule(source[name]) ? source[name] : fallback;
  }
  cached = Object.freeze(settings);
  return cached;
}

export function setPreference(name, value) {
  const entry = known.get(name);
  if (!entry || !entry.rule(value)) return false;
  cached = Object.freeze({ ...preferences(), [name]: value });
  writeJson(PREFERENCES_KEY, cached);
  return true;
}

// A feature's own settings: `defaults` maps names to defaults, `rules` names
// to predicates (a name without a rule accepts values of its default's type).
export function registerPreferences(defaults, rules = {}) {
  for (const [name, fallback] of Object.entries(defaults)) {
    const rule = typeof rules[name] === "function"
      ? rules[name]
      : (value) => typeof value === typeof fallback;
    known.set(name, { fallback, rule });
  }
  cached = null;
}

export function reloadPreferences() {
  cached = null;
}
