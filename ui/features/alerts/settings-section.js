// The "Notifications" section of Settings.
import { el } from "../../lib/dom.js";
import { preferences, setPreference } from "../../lib/preferences.js";
import { state, update } from "../../lib/store.js";
import { choice, section, START_AT_LOGIN_LABEL, toggle } from "../settings/index.js";
import { countOf, NOTIFICATION_FAILED } from "./format.js";
import { KEEP_WATCHING_LABEL } from "./intro.js";
import { wayBack } from "./reach.js";
import { THRESHOLDS } from "./player-alerts.js";
import { ALERT_STYLES, COOLDOWN_CHOICES } from "./preferences.js";

export const QUIET_LABEL = "Don't notify while the game is running";
const QUIT_LABEL = "Quit Quillmar";

// What closing the window does: with a notification area its icon brings
// the window back and quits; without one only a second start (from the
// applications menu where Quillmar is installed) brings it back, and the
// window's own Quit ends the program.
export function closeHint(notificationArea, applicationsMenu = true) {
  if (notificationArea) return "Closing the window leaves Quillmar in the notification area. Right-click its icon to quit.";
  return `Closing the window leaves Quillmar running out of sight. ${wayBack(applicationsMenu)} `
    + `To quit, choose "${QUIT_LABEL}" in the More menu or press Ctrl+Q.`;
}

export function alertsSettingsSection({ popupSupported = false, startAtLogin = null, onCloseToTray, onStartAtLogin,
  onNotificationSettings, onTestAlert, onOpenWatching }) {
  let atLogin = startAtLogin;
  return ({ change, redraw }) => {
    const p = preferences();
    const off = !p.alertsEnabled;
    const error = typeof state.alertError === "string" ? state.alertError : null;
    const test = async () => {
      try {
        await onTestAlert();
      } catch {
        update((s) => { s.alertError = NOTIFICATION_FAILED; });
      }
      redraw();
    };
    const tray = async (on) => {
      setPreference("trayChosen", true);
      change("closeToTray", on);
      await onCloseToTray(on);
      if (!on && atLogin === true) atLogin = await onStartAtLogin(false);
      redraw();
    };
    const login = async (on) => {
      atLogin = await onStartAtLogin(on);
      redraw();
    };
    return section("Notifications",
      toggle("settings-alerts-enabled", "Notify me when players join a watched server", p.alertsEnabled,
        (on) => change("alertsEnabled", on)),
      error ? el("p", { className: "error" }, `${error} `, el("button", { type: "button",
        className: "btn btn--ghost btn--sm", onclick: onNotificationSettings }, "Open notification settings")) : null,
      popupSupported ? choice("settings-alert-style", "Show alerts as", ALERT_STYLES, p.alertStyle,
        (v) => (v === "popup" ? "Quillmar pop-up (recommended)" : "System notification"),
        (v) => change("alertStyle", v), off, String) : null,
      popupSupported && p.alertStyle === "popup" ? el("p", { className: "settings__hint" },
        "The pop-up shows even during Do Not Disturb or Focus, and over a game in windowed or borderless mode. "
        + `Turn on "${QUIET_LABEL}" below to keep it out of your games.`) : null,
      el("p", null, el("button", { type: "button", className: "btn", disabled: off, dataset: { focusKey: "settings-test-alert" },
        onclick: test }, "Send test alert")),
      choice("settings-default-threshold", "New watches notify at", THRESHOLDS, p.defaultThreshold,
        (n) => countOf(n, "player"), (v) => change("defaultThreshold", v), off),
      choice("settings-cooldown", "Wait before alerting again for a server", COOLDOWN_CHOICES, p.cooldownMinutes,
        (n) => `${n} min`, (v) => change("cooldownMinutes", v), off),
      toggle("settings-alert-sound", "Play a sound with each alert", p.alertSound, (on) => change("alertSound", on), off),
      toggle("settings-quiet-while-playing", QUIET_LABEL, p.quietWhilePlaying,
        (on) => change("quietWhilePlaying", on), off),
      toggle("settings-close-to-tray", KEEP_WATCHING_LABEL, p.closeToTray, tray),
      el("p", { className: "settings__hint" }, closeHint(state.notificationArea !== false,
        state.applicationsMenu !== false)),
      // A sign-in start keeps the window out of sight only with the switch on.
      p.closeToTray && atLogin !== null ? toggle("settings-start-at-login", START_AT_LOGIN_LABEL, atLogin, login) : null,
      el("p", null, el("button", { type: "button", className: "btn btn--ghost", onclick: onOpenWatching },
        "Manage watched servers")));
  };
}
