// What the shell offers every feature: the version, the opener, usage
// events and the error normaliser.
import { appVersion, errorText, invoke, openUrl } from "./bridge.js";
import { quietly } from "./page-errors.js";

export { appVersion, errorText };

// Fire and forget: a missing bridge or a failed command is swallowed.
export function trackEvent(event) {
  quietly(() => invoke("track_event", { event }));
}

export function openExternalUrl(url) {
  return openUrl(url);
}
