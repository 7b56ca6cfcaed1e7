// What the section reads of features that land on their own (the watch
// monitor of the alerts): looked up through the composition root's table
// when asked, so that a feature missing from the page reads as nothing.
import { FEATURES } from "../landed.js";
import { saved, state } from "../../lib/store.js";

function alerts() {
  return FEATURES?.alerts ?? null;
}

function ask(name, ...args) {
  const operation = alerts()?.[name];
  if (typeof operation !== "function") return undefined;
  try {
    return operation(...args);
  } catch {
    return undefined;
  }
}

export function watchedAddresses() {
  const given = ask("watchedAddresses");
  if (given instanceof Set) return given;
  return new Set(saved("watching").map((entry) => entry.address));
}

// {count, checkedAt} as the watch monitor last read the address, or null.
export function watchReading(address) {
  const reading = ask("watchReading", address);
  return reading && typeof reading === "object" ? reading : null;
}

// The line a watched row shows, or null.
export function watchedLine(entry) {
  const line = ask("watchedLine", entry);
  return typeof line === "string" && line !== "" ? line : null;
}

// The monitor's readings and the last delivery error, as the alerts keep them.
export function watchReadings() {
  return state.watchReadings instanceof Map ? state.watchReadings : new Map();
}

export function alertError() {
  return typeof state.alertError === "string" && state.alertError !== "" ? state.alertError : null;
}
