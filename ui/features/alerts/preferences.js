// The alert settings, kept with the shell's preferences.
import { preferences, registerPreferences } from "../../lib/preferences.js";
import { THRESHOLDS } from "./player-alerts.js";

export const COOLDOWN_CHOICES = Object.freeze([5, 15, 30, 60]);
export const ALERT_STYLES = Object.freeze(["popup", "system"]);

const isBoolean = (value) => typeof value === "boolean";

registerPreferences({
  alertsEnabled: true,
  defaultThreshold: 1,
  cooldownMinutes: 15,
  quietWhilePlaying: false,
  alertSound: true,
  alertStyle: "popup",
  alertsIntroShown: false,
}, {
  alertsEnabled: isBoolean,
  defaultThreshold: (v) => THRESHOLDS.includes(v),
  cooldownMinutes: (v) => COOLDOWN_CHOICES.includes(v),
  quietWhilePlaying: isBoolean,
  alertSound: isBoolean,
  alertStyle: (v) => ALERT_STYLES.includes(v),
  alertsIntroShown: isBoolean,
});

export function alertPreferences() {
  return preferences();
}
