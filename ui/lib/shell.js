// What the shell offers every feature: the version, the opener, usage
// events and the error normaliser.
import { appVersion, errorText, invoke, openUrl } from "./bridge.js";

export { appVersion, errorText };

// Fire and forget: a missing bridge or a failed command is swallowed.
export function trackEvent(event) {
  try {
    const pending = invoke("track_event", { event });
    if (pending && typeof pending.catch === "function") pending.catch(() => {});
  } catch {
    // Outside the program there is nobody to tell.
  }
}

export function openExternalUrl(url) {
  return openUrl(url);
}
