// The "Discord" section of Settings: the same choice as the pane's switch.
import { el } from "../../lib/dom.js";
import { section, toggle } from "../settings/index.js";
import { changeDiscordPresence, discordPresence } from "./presence.js";

export const SETTINGS_DISCORD_LABEL = "Show the server I'm playing on in my Discord status";
export const SETTINGS_DISCORD_HINT =
  "Your Discord friends see the game and the server's name. Needs the Discord app on this computer.";

export function discordSettingsSection() {
  return ({ redraw } = {}) => section("Discord",
    toggle("settings-discord-presence", SETTINGS_DISCORD_LABEL, discordPresence(), (on) => {
      changeDiscordPresence(on);
      if (typeof redraw === "function") redraw();
    }),
    el("p", { className: "settings__hint" }, SETTINGS_DISCORD_HINT));
}
