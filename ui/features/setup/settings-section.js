// The "Game and engine" section of Settings: the session's game and engine,
// its folder, and the way into the change dialog.
import { el } from "../../lib/dom.js";
import { displayPath } from "../../lib/format.js";
import { state } from "../../lib/store.js";
import { section } from "../settings/index.js";
import { gameLabel } from "./rules.js";

export const SETTINGS_TITLE = "Game and engine";

// `engine` is the display name of the session's engine.
export function installSettingsSection({ engine, onChangeInstall } = {}) {
  return () => {
    const change = el("button", { type: "button", className: "btn btn--sm", id: "settings-change-install" },
      "Change folder or engine\u2026");
    change.addEventListener("click", () => { if (typeof onChangeInstall === "function") onChangeInstall(); });
    return section(SETTINGS_TITLE,
      el("p", { className: "settings__value" }, `${gameLabel(state.game)} \u00B7 ${engine ?? ""}`),
      el("p", { className: "settings__hint data" }, displayPath(state.install?.root)),
      change);
  };
}
