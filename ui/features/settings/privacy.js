// The Privacy section of Settings: whether Quillmar shares anonymous usage
// statistics and crash reports. Shown only when this build can send them.
import { el } from "../../lib/dom.js";
import { section, toggle } from "./dialog.js";
import { reportPageError } from "../../lib/page-errors.js";

export const PRIVACY_TITLE = "Privacy";
export const TELEMETRY_LABEL = "Send anonymous usage statistics and crash reports";
export const TELEMETRY_SUMMARY =
  "Which steps of finding and joining a server worked, why a join failed, and where Quillmar crashed. " +
  "Never your player name, game folder, server passwords, CD key or computer name.";
export const TELEMETRY_DETAILS_LABEL = "What is sent";

// `telemetry` is the status read when Settings opened (null when that
// failed); `onTelemetry(shared)` saves a choice and resolves to the new
// status; `onTelemetryDetails()` shows what is sent (none: the button is not
// drawn, as in a build without a project page). The current status lives
// here, outside the draw, so every redraw shows the saved answer.
export function privacySettingsSection({ telemetry, onTelemetry, onTelemetryDetails } = {}) {
  let current = telemetry ?? null;

  async function save(shared, redraw) {
    try {
      const status = await onTelemetry(shared);
      if (status && typeof status === "object") current = status;
    } catch (error) {
      // Not saved: the redraw puts the previous answer back.
      reportPageError(error, "the telemetry choice");
    }
    if (typeof redraw === "function") redraw();
  }

  return function drawPrivacy({ redraw } = {}) {
    if (!current || current.available !== true) return null;
    let details = null;
    if (typeof onTelemetryDetails === "function") {
      details = el("button", {
        type: "button",
        className: "btn btn--sm btn--utility",
      }, TELEMETRY_DETAILS_LABEL);
      details.addEventListener("click", () => onTelemetryDetails());
    }
    return section(PRIVACY_TITLE,
      toggle("settings-telemetry", TELEMETRY_LABEL, current.shared === true, (on) => save(on, redraw)),
      el("p", { className: "settings__hint" }, TELEMETRY_SUMMARY),
      ...(details ? [details] : []));
  };
}
