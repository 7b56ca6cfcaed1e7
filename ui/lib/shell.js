// What the shell offers every feature: the version, the opener, usage
// events and the error normaliser.
import { appVersion, errorText, invoke, openUrl } from "./bridge.js";

export { appVersion, errorText };

// An event that cannot be delivered is dropped, as the telemetry promises:
// the native side logs its own delivery failures.
function dropped() {
  return null;
}

// Fire and forget: a missing bridge or a failed command is dropped.
export function trackEvent(event) {
  try {
    Promise.resolve(invoke("track_event", { event })).catch(dropped);
  } catch {
    dropped();
  }
}

export function openExternalUrl(url) {
  return openUrl(url);
}
