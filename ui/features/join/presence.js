// The Discord status switch: the player's choice, kept as the
// "discordPresence" preference and sent to the native side, and the check
// that tells whether a Discord app runs on this computer (the switch is
// offered only then).
import { featureOff } from "../../lib/build-features.js";
import { preferences, registerPreferences, setPreference } from "../../lib/preferences.js";
import { notify, state, update } from "../../lib/store.js";
import * as api from "./api.js";
import { quietly } from "../../lib/page-errors.js";

export const DISCORD_CHECK_MS = 10_000;

registerPreferences({ discordPresence: false }, { discordPresence: (value) => typeof value === "boolean" });

export function discordPresence() {
  return preferences().discordPresence === true;
}

// A build without the chat app's application identifier shows no status,
// so it offers no switch.
export function presenceAvailable(s = state) {
  return !featureOff("presence", s);
}

// The pane's switch: in a build with presence, while the chat app runs.
export function presenceOffered(s = state) {
  return presenceAvailable(s) && Boolean(s.discordRunning);
}

// Sends the saved choice. Without the native side there is no status to
// change, so a refusal is ignored.
export function syncDiscordPresence(commands = api) {
  quietly(() => commands.setDiscordPresence(discordPresence()));
}

export function changeDiscordPresence(on, commands = api) {
  setPreference("discordPresence", on === true);
  syncDiscordPresence(commands);
  notify();
}

// The check, at most once per DISCORD_CHECK_MS from the start of the last
// one (the first always runs). Only an answer of exactly true counts as
// running; a refusal counts as not running. `discordRunning` is written
// only when it changes.
export function discordCheck({ commands = api, now = () => Date.now() } = {}) {
  let lastStart = null;
  return async function checkDiscord() {
    const at = now();
    if (lastStart !== null && at - lastStart < DISCORD_CHECK_MS) return;
    lastStart = at;
    let running = false;
    try {
      running = (await commands.discordRunning()) === true;
    } catch {
      running = false;
    }
    if (Boolean(state.discordRunning) !== running) update((s) => { s.discordRunning = running; });
  };
}
