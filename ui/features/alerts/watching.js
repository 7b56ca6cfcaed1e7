// What the server list's Watching scope shows of the watches.
import { state } from "../../lib/store.js";
import { lastArrivals } from "./arrival-events.js";
import { watchLine } from "./format.js";
import { alertId, watches } from "./player-alerts.js";

function browsed() {
  return watches().filter((w) => w.game === state.game);
}

export function watchedEntries() {
  return browsed().map(({ address, queryPort, hostname, threshold }) => ({ address, queryPort, hostname, threshold }));
}

export function watchedAddresses() {
  return new Set(browsed().map((w) => w.address));
}

export function watchReading(address) {
  const readings = state.watchReadings instanceof Map ? state.watchReadings : new Map();
  return readings.get(alertId(state.game, address)) ?? null;
}

export function watchedLine(entry, alerted = null) {
  const address = entry?.address ?? entry;
  const watch = browsed().find((w) => w.address === address);
  if (!watch) return null;
  const id = alertId(watch.game, watch.address);
  return watchLine({
    reading: watchReading(address),
    lastArrivalAt: alerted ?? lastArrivals().get(id) ?? null,
    threshold: watch.threshold,
  });
}
