// The section's labels and sentences. Digit grouping and dates follow the
// web view's locale.
import { bytes, plural } from "../../lib/format.js";

export const TAB_LABELS = Object.freeze({ maps: "Maps", mods: "Mods", installed: "Installed" });
export const SORT_LABELS = Object.freeze({
  played: "Most played", popular: "Most downloaded", newest: "Newest", name: "A to Z",
});
export const MODE_LABELS = Object.freeze({ deathmatch: "Deathmatch", objective: "Objective", liberation: "Liberation" });
export const SEARCH_LABELS = Object.freeze({
  maps: "Search maps on moh-db", mods: "Search mods on moh-db", installed: "Search what Quillmar installed",
});
export const LIST_LABELS = Object.freeze({
  maps: "Maps on moh-db", mods: "Mods on moh-db", installed: "Installed by Quillmar",
});

export function noun(tab) {
  return tab === "mods" ? "mod" : "map";
}

export function sortLabel(sort) {
  return SORT_LABELS[sort] ?? SORT_LABELS.popular;
}

export function grouped(value) {
  return typeof value === "number" && Number.isFinite(value) ? value.toLocaleString() : "";
}

// Day, short month and year; nothing for a missing, zero or negative time.
export function dateText(seconds) {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds <= 0) return null;
  return new Date(seconds * 1000).toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
}

const unitOf = (text) => text.slice(text.lastIndexOf(" ") + 1);

// "19.7 of 31.8 MB" when both sizes share a unit, else both in full.
export function sizesText(received, total) {
  const got = bytes(received);
  const whole = bytes(total);
  if (got.includes(" ") && whole.includes(" ") && unitOf(got) === unitOf(whole)) {
    return `${got.slice(0, got.lastIndexOf(" "))} of ${whole}`;
  }
  return `${got} of ${whole}`;
}

export function progressText(install) {
  if (install.confirming) return "Checking the file\u2026";
  return sizesText(install.received, install.total);
}

// The share drawn while installing: whole while confirming.
export function progressShare(install) {
  if (install.confirming) return 1;
  return Math.min(1, Math.max(0, (Number(install.received) || 0) / Math.max(1, Number(install.total) || 0)));
}

export function liveText({ servers, players }) {
  return `${plural(servers, "server")} \u00B7 ${plural(players, "player")}`;
}

const present = (value) => typeof value === "string" && value !== "";

export function byline(item) {
  const parts = [];
  if (present(item.author)) parts.push(`by ${item.author}`);
  const second = item.kind === "mod" ? item.mod_type : item.map_name;
  if (present(second)) parts.push(second);
  return parts.join(" \u00B7 ");
}

export function headLine(item) {
  const line = byline(item);
  if (item.kind === "mod") return `Mod ${line}`.trim();
  return present(item.author) ? `Custom map ${line}` : line;
}

export function fileSize(item) {
  return item.file ? bytes(item.file.size) : "";
}

// The remove confirmation. A package that took the place of the game's own
// file of that name puts that file back when it goes.
export function removeConfirmText(filename, restoresOriginal) {
  return restoresOriginal
    ? `Quillmar deletes ${filename} from your game folder and puts back the game's own file that it replaced.`
    : `Quillmar deletes ${filename} from your game folder. You can install it again from Maps & mods.`;
}

export function removeNote(restoresOriginal) {
  const note = "Remove deletes this file from your game folder, after checking it is still the one Quillmar wrote.";
  return restoresOriginal ? `${note} The game's own file that it replaced comes back.` : note;
}

export function stateExplanation(item) {
  const it = item.kind === "mod" ? "mod" : "map";
  switch (item.state) {
    case "installed": return `Quillmar installed this ${it} in your game folder and can remove it again.`;
    case "present": return `Your game already has this ${it}, so Quillmar leaves it alone.`;
    case "unavailable":
      return it === "mod"
        ? "This mod does not come as a single .pk3, so Quillmar cannot tell where its files go. Follow its notes on moh-db."
        : "moh-db has no file Quillmar can install for this map. Its page may explain how to get it.";
    default: return "Goes into your game folder. Nothing already there is replaced, and Quillmar can remove it again.";
  }
}

export function stateNote(item) {
  switch (item.state) {
    case "installed": return "\u2713 Installed";
    case "present": return "In your game folder";
    default: return "No download";
  }
}

export function failedTitle(failure) {
  return `The last try failed: ${failure}`;
}

// The catalogue web site's host, read from an address the native side
// built; null when there is none.
export function siteOf(url) {
  try {
    const parsed = new URL(String(url));
    return parsed.protocol === "https:" || parsed.protocol === "http:" ? parsed : null;
  } catch {
    return null;
  }
}

// Ends a sentence built around an outside text, without doubling its stop.
export function sentence(text) {
  const value = String(text ?? "");
  return /[.!?]$/.test(value) ? value : `${value}.`;
}

export function opensText(host) {
  return `Opens ${host} in your browser`;
}
