// What the section reads of features that land on their own (the watch
// monitor of the alerts). The composition root hands over the monitor's
// readers; a feature missing from the page hands nothing, and each reader
// then reads as nothing (the watched addresses fall back to the saved list).
import { saved, state } from "../../lib/store.js";

function asker(given) {
  return (name, ...args) => {
    const operation = given?.[name];
    if (typeof operation !== "function") return undefined;
    try {
      return operation(...args);
    } catch {
      return undefined;
    }
  };
}

// `given`: {watchedAddresses(), watchReading(address), watchedLine(entry)},
// any of them missing, or null.
export function watchMonitor(given = null) {
  const ask = asker(given);
  return Object.freeze({
    watchedAddresses() {
      const addresses = ask("watchedAddresses");
      if (addresses instanceof Set) return addresses;
      return new Set(saved("watching").map((entry) => entry.address));
    },
    // {count, checkedAt} as the watch monitor last read the address, or null.
    watchReading(address) {
      const reading = ask("watchReading", address);
      return reading && typeof reading === "object" ? reading : null;
    },
    // The line a watched row shows, or null.
    watchedLine(entry) {
      const line = ask("watchedLine", entry);
      return typeof line === "string" && line !== "" ? line : null;
    },
  });
}

// The monitor's readings and the last delivery error, as the alerts keep them.
export function watchReadings() {
  return state.watchReadings instanceof Map ? state.watchReadings : new Map();
}

export function alertError() {
  return typeof state.alertError === "string" && state.alertError !== "" ? state.alertError : null;
}
