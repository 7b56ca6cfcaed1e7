// What the alerts offer the rest of the page.
import { focusWindow } from "../../lib/bridge.js";
import { registerSavedScope } from "../../lib/store.js";
import { lastArrivals } from "./arrival-events.js";
import { findWatch, THRESHOLDS } from "./player-alerts.js";
import { watchedAddresses, watchedEntries, watchedLine, watchReading } from "./watching.js";

export { playerAlertsController, setAlertThreshold } from "./controller.js";
export { alertsSettingsSection } from "./settings-section.js";
export { lastArrivals, THRESHOLDS, watchedAddresses, watchedEntries, watchedLine, watchReading };

export function playerAlert(game, address) {
  return findWatch(game, address);
}

export function focusQuillmar() {
  return focusWindow();
}

registerSavedScope("watching", watchedEntries);
