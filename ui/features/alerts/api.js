// The native commands and events of the alerts.
import { invoke, listen } from "../../lib/bridge.js";

function call(command, args = {}) {
  try {
    return Promise.resolve(invoke(command, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export const readWatchedServer = ({ address, queryPort, game }) =>
  call("read_watched_server", { address, queryPort, game });
export const gameClientRunning = () => call("game_client_running");
export const showAlertPopup = (card, sound) => call("show_alert_popup", { card, sound: Boolean(sound) });
export const popupSupported = () => call("popup_supported");
export const sendPlayerNotification = ({ eventId, hostname, count, detail, sound }) =>
  call("send_player_notification", { eventId, hostname, count, detail: detail ?? null, sound: Boolean(sound) });
export const sendQuillmarNotice = (title, body, sound) =>
  call("send_quillmar_notice", { title, body, sound: Boolean(sound) });
export const openNotificationSettings = () => call("open_notification_settings");
export const setTrayTooltip = (text) => call("set_tray_tooltip", { text });
export const setCloseToTray = (enabled) => call("set_close_to_tray", { enabled: Boolean(enabled) });

// The pop-up page's own commands.
export const alertPopupReady = () => call("alert_popup_ready");
export const fitAlertPopup = (height) => call("fit_alert_popup", { height });
export const alertPopupAction = (action, eventId = "") => call("alert_popup_action", { action, eventId });

export function listenTo(name, handler) {
  try {
    return Promise.resolve(listen(name, handler));
  } catch (error) {
    return Promise.reject(error);
  }
}
