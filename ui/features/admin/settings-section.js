// The "Servers you run" section of Settings.
import { el } from "../../lib/dom.js";
import { icon } from "../../lib/icons.js";
import { state } from "../../lib/store.js";
import { section } from "../settings/index.js";
import { confirmRemoveServer, openAddServer } from "./dialogs.js";
import { stripColors } from "./format.js";

export function adminSettingsSection({ controller, onAdded = () => {} } = {}) {
  return () => {
    const servers = Array.isArray(state.admin?.servers) ? state.admin.servers : [];
    return section("Servers you run",
      el("p", { className: "settings__hint" },
        "Add a server you run to manage its players, map and console from an Admin section. You need its RCON password."),
      servers.map((server) => el("div", { className: "settings__row admin-settings__server" },
        el("span", { className: "truncate" }, stripColors(server.name)),
        el("span", { className: "data quiet" }, server.address),
        el("button", { type: "button", className: "btn btn--icon", title: `Remove ${stripColors(server.name)} from Admin`,
          "aria-label": `Remove ${stripColors(server.name)} from Admin`,
          onclick: () => confirmRemoveServer({ controller, server }) }, icon("close")))),
      el("button", { type: "button", className: "btn btn--sm", id: "admin-settings-add",
        onclick: () => openAddServer({ controller, vault: state.admin?.vault, onAdded }) }, "Add a server you run…"));
  };
}
