// The one-time explanation after the first watch.
import { openDialog } from "../../lib/dialog.js";
import { el, preserveFocus } from "../../lib/dom.js";
import { preferences, setPreference } from "../../lib/preferences.js";
import { START_AT_LOGIN_LABEL, toggle } from "../settings/index.js";
import { TRAY_REFUSED } from "./format.js";

export const INTRO_TITLE = "Player alerts";
export const INTRO_TEXT = "While Quillmar is running, it checks the servers you watch every minute and notifies you "
  + "when players join. Every alert also stays under the bell.";
export const KEEP_WATCHING_LABEL = "Keep watching when I close the window";
const SENT_TEXT = "Sent. If you don't see it, check your system's notification settings.";
const FAILED_TEXT = "Quillmar could not show a notification. Notifications may be turned off for it. ";

// `onTestAlert()` resolves true for a pop-up, false for a notification;
// `onCloseToTray(on)` resolves false when the choice could not be kept (the
// intro says why, in place); `onStartAtLogin(on)` (resolves the state that holds),
// `onNotificationSettings()`; `startAtLogin`: true, false or null.
// `trayRefused`: keeping the window was asked for and refused before the
// intro opened.
export function openAlertsIntro({ onTestAlert, onCloseToTray, onStartAtLogin, onNotificationSettings,
  startAtLogin = null, trayRefused: refusedBefore = false }) {
  let outcome = null;
  let atLogin = startAtLogin;
  let trayRefused = refusedBefore === true;

  function body() {
    const closeToTray = preferences().closeToTray;
    return [
      el("p", null, INTRO_TEXT),
      el("p", null, el("button", { type: "button", className: "btn", dataset: { focusKey: "intro-test" },
        onclick: test }, "Send test alert")),
      outcome === "notification" ? el("p", { className: "quiet" }, SENT_TEXT) : null,
      outcome === "failed" ? el("p", { className: "error" }, FAILED_TEXT,
        el("button", { type: "button", className: "btn btn--ghost btn--sm", onclick: onNotificationSettings },
          "Open notification settings")) : null,
      toggle("intro-close-to-tray", KEEP_WATCHING_LABEL, closeToTray, changeTray),
      trayRefused ? el("p", { className: "error" }, TRAY_REFUSED) : null,
      closeToTray && atLogin !== null ? toggle("intro-start-at-login", START_AT_LOGIN_LABEL, atLogin, changeLogin) : null,
      el("p", null, el("button", { type: "button", className: "btn btn--primary", onclick: close }, "Done")),
    ];
  }

  function draw() {
    const region = document.getElementById("info-dialog-body");
    if (region) preserveFocus(region, () => openDialog(INTRO_TITLE, ...body()));
    else openDialog(INTRO_TITLE, ...body());
  }

  async function test() {
    try {
      outcome = (await onTestAlert()) ? "popup" : "notification";
    } catch {
      outcome = "failed";
    }
    draw();
  }

  async function changeTray(on) {
    setPreference("trayChosen", true);
    setPreference("closeToTray", on);
    const held = await onCloseToTray(on);
    trayRefused = on && held === false;
    if ((!on || trayRefused) && atLogin === true) atLogin = await onStartAtLogin(false);
    draw();
  }

  async function changeLogin(on) {
    atLogin = await onStartAtLogin(on);
    draw();
  }

  function close() {
    document.getElementById("info-dialog")?.close?.();
  }

  openDialog(INTRO_TITLE, ...body());
}
