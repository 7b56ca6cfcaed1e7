// The "Server list" section of Settings.
import { PING_FAIR_CHOICES, PING_GOOD_CHOICES, preferences } from "../../lib/preferences.js";
import { el } from "../../lib/dom.js";
import { choice, section, toggle } from "../settings/index.js";

const ms = (value) => `${value} ms`;

export function serverListSettingsSection() {
  return ({ change }) => {
    const current = preferences();
    return section("Server list",
      toggle("refresh-on-focus", "Refresh a list older than 5 minutes when I come back to Quillmar",
        current.refreshOnFocus, (on) => change("refreshOnFocus", on)),
      el("div", { className: "settings__row" },
        choice("ping-good", "Ping is green below", PING_GOOD_CHOICES, current.pingGood, ms,
          (value) => change("pingGood", value)),
        choice("ping-fair", "and amber up to", PING_FAIR_CHOICES, current.pingFair, ms,
          (value) => change("pingFair", value))));
  };
}
