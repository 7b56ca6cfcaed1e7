// How the alerts reach the player outside the window: the tray tooltip,
// the notice when the window hides to the tray, and stale arrivals.
import { preferences, setPreference } from "../../lib/preferences.js";
import { sendQuillmarNotice, setTrayTooltip } from "./api.js";
import { unreadCount } from "./arrival-events.js";
import { countOf } from "./format.js";
import { watches } from "./player-alerts.js";
import { reportPageError } from "../../lib/page-errors.js";

export const STALE_MS = 10 * 60_000;

export const isStale = (event, now = Date.now()) => now - event.at > STALE_MS;

export function trayTooltip(watchCount, unread) {
  if (watchCount === 0) return "Quillmar";
  let text = `Quillmar is watching ${countOf(watchCount, "server")}`;
  if (unread > 0) text += ` \u00b7 ${countOf(unread, "unread alert")}`;
  return text;
}

// Sends the tray text when close-to-tray is on and the text changed.
export function trayReach() {
  let shown = null;
  return {
    forget() { shown = null; },
    async repaint() {
      if (!preferences().closeToTray) return;
      const text = trayTooltip(watches().length, unreadCount());
      if (text === shown) return;
      shown = text;
      try {
        await setTrayTooltip(text);
      } catch {
        shown = null;
      }
    },
  };
}

// Where the desktop has no notification area, the one way back to the
// window: the applications menu where Quillmar's entry is installed, else
// starting it again.
export const FROM_APPLICATIONS_MENU = "Open Quillmar from the applications menu to bring its window back.";
export const START_AGAIN = "Start Quillmar again to bring its window back.";

export const wayBack = (applicationsMenu = true) => (applicationsMenu ? FROM_APPLICATIONS_MENU : START_AGAIN);

const watchingLead = (watchCount) =>
  (watchCount > 0 ? `It will tell you when players join your ${countOf(watchCount, "server")}. ` : "");

// `icon` false: the desktop has no notification area, and only a second
// start (from the applications menu when `applicationsMenu`) brings the
// window back.
export function hiddenToTrayNotice(watchCount, icon = true, applicationsMenu = true) {
  const title = watchCount > 0 ? "Quillmar is still watching" : "Quillmar is still running";
  const lead = watchingLead(watchCount);
  if (!icon) {
    return { title, body: `${lead}${wayBack(applicationsMenu)}` };
  }
  return { title, body: `${lead}Right-click its icon in the notification area to quit.` };
}

// A sign-in start that stayed out of sight with no notification area.
export function startedHiddenNotice(watchCount, applicationsMenu = true) {
  return { title: "Quillmar is running", body: `${watchingLead(watchCount)}${wayBack(applicationsMenu)}` };
}

async function sendCourtesy({ title, body }) {
  try {
    await sendQuillmarNotice(title, body, false);
  } catch (error) {
    // The notice is a courtesy.
    reportPageError(error, "a desktop notice");
  }
}

// The first hide ever, to the tray or, with no notification area, out of
// sight: one silent notice for each.
export async function noticeHiddenToTray(payload) {
  const icon = payload?.icon !== false;
  const shown = icon ? "trayNoticeShown" : "menuNoticeShown";
  if (preferences()[shown]) return;
  setPreference(shown, true);
  await sendCourtesy(hiddenToTrayNotice(watches().length, icon, payload?.applicationsMenu !== false));
}

// The shell says it once per sign-in start, when the wait for a
// notification area ended with none: one silent notice.
export async function noticeStartedHidden(payload) {
  await sendCourtesy(startedHiddenNotice(watches().length, payload?.applicationsMenu !== false));
}
