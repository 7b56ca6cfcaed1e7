// The "Discord" section of Settings: the same choice as the pane's switch.
import { el } from "../../lib/dom.js";
import { section, toggle } from "../settings/index.js";
import { changeDiscordPresence, discordPresence, presenceAvailable } from "./presence.js";

export const SETTINGS_DISCORD_LABEL = "Show the server I'm playing on in my Discord status";
export const SETTINGS_DISCORD_HINT =
  "Your Discord friends see the game and the server's name. Needs the Discord app on this computer.";

export const SETTINGS_DISCORD_OFF = "This Quillmar build cannot show what you play in your Discord status.";

// In a build without presence the section holds only that line.
export function discordSettingsSection() {
  return ({ redraw } = {}) => {
    if (!presenceAvailable()) return section("Discord", el("p", { className: "settings__hint" }, SETTINGS_DISCORD_OFF));
    return section("Discord",
      toggle("settings-discord-presence", SETTINGS_DISCORD_LABEL, discordPresence(), (on) => {
        changeDiscordPresence(on);
        if (typeof redraw === "function") redraw();
      }),
      el("p", { className: "settings__hint" }, SETTINGS_DISCORD_HINT));
  };
}
