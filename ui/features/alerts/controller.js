// The alerts' controller: delivery of arrivals (pop-up, notification,
// taskbar flash), snooze, holding back while a game runs, watching and
// unwatching, and the tray.
import { clearAttention, focusWindow, requestAttention } from "../../lib/bridge.js";
import { openDialog } from "../../lib/dialog.js";
import { el } from "../../lib/dom.js";
import { preferences, setPreference } from "../../lib/preferences.js";
import { trackEvent } from "../../lib/shell.js";
import { state, update } from "../../lib/store.js";
import {
  gameClientRunning, listenTo, openNotificationSettings, popupSupported, readWatchedServer, sendPlayerNotification,
  sendQuillmarNotice, setCloseToTray, showAlertPopup,
} from "./api.js";
import { startAtLogin } from "../settings/index.js";
import { findArrival, recordArrival } from "./arrival-events.js";
import { bell } from "./bell.js";
import { arrivalDetail, catchUpNotice, NOTIFICATION_FAILED, TRAY_REFUSED } from "./format.js";
import { openAlertsIntro } from "./intro.js";
import { startPlayerAlertMonitor } from "./monitor.js";
import { alertId, findWatch, removeWatch, saveThreshold, saveWatch, THRESHOLDS, validQueryPort, watches }
  from "./player-alerts.js";
import "./preferences.js";
import { noticeHiddenToTray, noticeStartedHidden, trayReach } from "./reach.js";
import { droppingError, reportPageError } from "../../lib/page-errors.js";

export const SNOOZE_MS = 60 * 60_000;
export const GAME_CHECK_MS = 30_000;
const SAVE_FAILED = "Quillmar could not save this server's alert. Try again after restarting the app.";
const TEST_TITLE = "Test alert from Quillmar";
const TEST_DETAIL = "This is how an alert looks when players join a server you watch.";

const hasFocus = () => typeof document.hasFocus === "function" && document.hasFocus();

export function playerAlertsController({ onOpenWatching = () => {}, changeStartAtLogin = async () => null } = {},
  timers = globalThis) {
  let snoozedUntil = 0;
  let held = [];
  let gameWatch = null;
  let attentionRequested = false;
  let popupAvailable = Promise.resolve(false);
  let monitor = null;
  let intents = null;
  const tray = trayReach();
  const theBell = bell({
    onOpen: (event, join) => openEvent(event, join),
    onOpenWatching: () => onOpenWatching(),
    onNotificationSettings: () => openSystemNotificationSettings(),
    onRepaint: () => { tray.repaint(); },
  });

  const setError = (text) => update((s) => { s.alertError = text; });

  function openEvent(event, join) {
    intents?.openServer({
      game: event.game,
      address: event.address,
      queryPort: event.queryPort,
      hostname: event.hostname,
      join: join === true,
      source: "alert",
    });
  }

  function askAttention() {
    if (hasFocus() || attentionRequested) return;
    attentionRequested = true;
    Promise.resolve().then(() => requestAttention()).catch(() => { attentionRequested = false; });
  }

  function card(event) {
    return { eventId: event.id, game: event.game, address: event.address, hostname: event.hostname,
      count: event.count, title: null, detail: event.detail ?? null };
  }

  async function deliverNow(event) {
    const p = preferences();
    let shown = false;
    if (p.alertStyle === "popup" && await popupAvailable) {
      shown = (await droppingError(() => showAlertPopup(card(event), p.alertSound))) === true;
    }
    if (shown) {
      setError(null);
      return;
    }
    try {
      await sendPlayerNotification({ eventId: event.id, hostname: event.hostname, count: event.count,
        detail: event.detail, sound: p.alertSound });
      setError(null);
    } catch {
      setError(NOTIFICATION_FAILED);
    }
  }

  function startGameWatch() {
    if (gameWatch !== null) return;
    gameWatch = timers.setInterval(async () => {
      const running = await droppingError(gameClientRunning);
      if (running !== false || gameWatch === null) return;
      timers.clearInterval(gameWatch);
      gameWatch = null;
      const notice = catchUpNotice(held);
      held = [];
      if (!notice || hasFocus()) return;
      try {
        await sendQuillmarNotice(notice.title, notice.body, preferences().alertSound);
      } catch {
        setError(NOTIFICATION_FAILED);
      }
    }, GAME_CHECK_MS);
  }

  async function deliverArrival(watch, count, reading, toast) {
    const p = preferences();
    if (!p.alertsEnabled) return;
    const event = recordArrival(watch, count, arrivalDetail(reading));
    theBell.repaint();
    if (!toast || Date.now() < snoozedUntil) return;
    if (p.quietWhilePlaying && (await droppingError(gameClientRunning)) === true) {
      if (event) held.push(event);
      startGameWatch();
      return;
    }
    askAttention();
    if (event) await deliverNow(event);
  }

  async function sendTestAlert() {
    const p = preferences();
    if (p.alertStyle === "popup" && await popupAvailable) {
      const test = { eventId: `test-${Date.now()}`, game: state.game ?? "", address: "", hostname: "", count: 1,
        title: TEST_TITLE, detail: TEST_DETAIL };
      if ((await droppingError(() => showAlertPopup(test, p.alertSound))) === true) return true;
    }
    await sendQuillmarNotice(TEST_TITLE, TEST_DETAIL, p.alertSound);
    return false;
  }

  // Resolves whether the choice holds; a refusal turns the preference off
  // and, unless `tell` is false (the caller shows it itself), says why.
  async function syncCloseToTray(enabled, { tell = true } = {}) {
    tray.forget();
    let held = true;
    try {
      const reach = await setCloseToTray(enabled);
      if (typeof reach?.notificationArea === "boolean") {
        update((s) => {
          s.notificationArea = reach.notificationArea;
          if (typeof reach.applicationsMenu === "boolean") s.applicationsMenu = reach.applicationsMenu;
        });
      }
    } catch {
      held = false;
      if (tell) openDialog("Keep watching", el("p", null, TRAY_REFUSED));
      setPreference("closeToTray", false);
    }
    await tray.repaint();
    return held;
  }

  // Resolves whether the choice held, or null when nothing was asked.
  function keepWatchingInBackground({ tell = true } = {}) {
    const p = preferences();
    if (watches().length === 0 || p.closeToTray || p.trayChosen) return Promise.resolve(null);
    setPreference("closeToTray", true);
    return syncCloseToTray(true, { tell });
  }

  async function openSystemNotificationSettings() {
    try {
      await openNotificationSettings();
    } catch {
      openDialog("Notification settings",
        el("p", null, "Open your system's notification settings and allow notifications for Quillmar."));
    }
  }

  function forgetReading(id) {
    monitor?.forget(id);
    update((s) => {
      if (s.watchReadings instanceof Map) s.watchReadings.delete(id);
    });
  }

  function togglePlayerAlert(row) {
    const game = state.game;
    const address = row?.address;
    if (findWatch(game, address)) {
      removeWatch(game, address);
      forgetReading(alertId(game, address));
      trackEvent({ event: "alert_watch_removed" });
      theBell.repaint();
      update(() => {});
      return;
    }
    const queryPort = Number(row?.server?.endpoint?.query_port ?? row?.queryPort);
    const threshold = preferences().defaultThreshold;
    const hostname = typeof row?.server?.hostname === "string" && row.server.hostname !== ""
      ? row.server.hostname : row?.hostname ?? address;
    if (!validQueryPort(queryPort) || !saveWatch({ game, address, queryPort, hostname, threshold })) {
      openDialog("Player alerts", el("p", null, SAVE_FAILED));
      return;
    }
    trackEvent({ event: "alert_watch_added", threshold });
    // The intro, when it opens now, says itself why the window cannot stay.
    const introDue = !preferences().alertsIntroShown;
    const kept = keepWatchingInBackground({ tell: !introDue });
    theBell.repaint();
    update(() => {});
    monitor?.checkNow();
    if (introDue) {
      setPreference("alertsIntroShown", true);
      Promise.all([kept, droppingError(startAtLogin)]).then(([held, atLogin]) => openAlertsIntro({
        trayRefused: held === false,
        onTestAlert: sendTestAlert,
        onCloseToTray: (on) => syncCloseToTray(on, { tell: false }),
        onStartAtLogin: changeStartAtLogin,
        onNotificationSettings: openSystemNotificationSettings,
        startAtLogin: typeof atLogin === "boolean" ? atLogin : null,
      }));
    }
  }

  function onFocus() {
    held = [];
    if (attentionRequested) {
      attentionRequested = false;
      Promise.resolve().then(() => clearAttention()).catch(reportPageError);
    }
  }

  function start(given) {
    intents = given;
    theBell.mount();
    globalThis.addEventListener?.("focus", onFocus);
    const quiet = (promise) => promise.catch(reportPageError);
    quiet(listenTo("quillmar://player-alert-open", (payload) => {
      const event = typeof payload?.eventId === "string" ? findArrival(payload.eventId) : null;
      if (event) openEvent(event, payload.join === true);
    }));
    quiet(listenTo("quillmar://popup-snooze", () => { snoozedUntil = Date.now() + SNOOZE_MS; }));
    quiet(listenTo("quillmar://popup-more", () => { if (!theBell.isOpen()) theBell.openList(); }));
    quiet(listenTo("quillmar://hidden-to-tray", (payload) => {
      update((s) => {
        s.notificationArea = payload?.icon !== false;
        if (typeof payload?.applicationsMenu === "boolean") s.applicationsMenu = payload.applicationsMenu;
      });
      noticeHiddenToTray(payload);
    }));
    quiet(listenTo("quillmar://started-hidden", (payload) => {
      update((s) => {
        s.notificationArea = false;
        if (typeof payload?.applicationsMenu === "boolean") s.applicationsMenu = payload.applicationsMenu;
      });
      noticeStartedHidden(payload);
    }));
    popupAvailable = droppingError(popupSupported).then((v) => v === true);
    monitor = startPlayerAlertMonitor({
      probe: (watch) => readWatchedServer(watch),
      deliver: deliverArrival,
      onReading: (id, reading) => update((s) => {
        if (!(s.watchReadings instanceof Map)) s.watchReadings = new Map();
        if (reading === null) s.watchReadings.delete(id);
        else s.watchReadings.set(id, reading);
      }),
      cooldownMs: () => preferences().cooldownMinutes * 60_000,
      timers,
    });
  }

  return {
    start,
    togglePlayerAlert,
    keepWatchingInBackground,
    syncCloseToTray,
    sendTestAlert,
    openSystemNotificationSettings,
    popupAvailable: () => popupAvailable,
    deliverArrival,
    focusQuillmar: () => focusWindow(),
  };
}

// Saves a new threshold; true only when it was saved.
export function setAlertThreshold(game, address, threshold) {
  const before = findWatch(game, address);
  if (!before || !THRESHOLDS.includes(threshold)) return false;
  if (!saveThreshold(game, address, threshold)) return false;
  if (before.threshold !== threshold) trackEvent({ event: "alert_threshold_changed", threshold });
  return true;
}
