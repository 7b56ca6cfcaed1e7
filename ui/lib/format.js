// Texts that more than one feature derives from the program's data. What a
// server did not publish shows as an em dash or in words, never as zero.
import { preferences } from "./preferences.js";
import { trimWhiteSpace } from "./whitespace.js";

export const DASH = "\u2014";
export const NEARLY_FULL = 0.85;

const EXTENDED_PATH_PREFIX = "\\\\?\\";
const ROUND_TRIP_TITLE =
  "Time for one status request to this server and back, measured once during this check. Not the in-game ping.";

const isFiniteNumber = (value) => typeof value === "number" && Number.isFinite(value);
const isInteger = (value) => Number.isInteger(value);

// ---- sizes and counts ----

export function bytes(value) {
  if (!isFiniteNumber(value)) return DASH;
  if (value < 1024) return `${value} B`;
  const kilobytes = value / 1024;
  if (kilobytes < 1000) {
    return kilobytes < 10 ? `${kilobytes.toFixed(1)} KB` : `${Math.round(kilobytes)} KB`;
  }
  const megabytes = kilobytes / 1024;
  if (megabytes < 1000) {
    return megabytes < 100 ? `${megabytes.toFixed(1)} MB` : `${Math.round(megabytes)} MB`;
  }
  return `${(megabytes / 1024).toFixed(1)} GB`;
}

export function plural(count, singular, pluralForm = `${singular}s`) {
  return `${count} ${count === 1 ? singular : pluralForm}`;
}

// ---- paths ----

export function displayPath(value) {
  const text = value == null ? "" : String(value);
  return text.startsWith(EXTENDED_PATH_PREFIX) ? text.slice(EXTENDED_PATH_PREFIX.length) : text;
}

// ---- occupancy ----

export function occupancy(server) {
  const reported = server?.occupancy ?? {};
  const clients = isFiniteNumber(reported.clients_reported) ? reported.clients_reported : null;
  const bots = isFiniteNumber(reported.bots_reported) && reported.bots_reported > 0
    ? reported.bots_reported : null;
  const capacity = isFiniteNumber(server?.client_capacity) ? server.client_capacity : null;
  return { clients, bots, capacity };
}

export function occupancyFill({ clients, bots, capacity }) {
  const playerCount = clients ?? 0;
  const botCount = bots ?? 0;
  const activity = playerCount > 0 ? "players" : botCount > 0 ? "bots" : "empty";
  if (capacity == null || capacity < 1) {
    return { players: 0, bots: 0, full: false, nearlyFull: false, activity };
  }
  const players = Math.min(1, playerCount / capacity);
  const botShare = Math.min(1 - players, botCount / capacity);
  return {
    players,
    bots: botShare,
    full: playerCount >= capacity,
    nearlyFull: playerCount < capacity && players >= NEARLY_FULL,
    activity,
  };
}

export function occupancyText({ clients, bots, capacity }) {
  if (clients == null) return "Player count not published";
  let text = plural(clients, "player");
  if (capacity != null) text += ` of ${capacity}`;
  if (capacity != null && clients >= capacity) text += ", full";
  if (bots != null) text += `, plus ${plural(bots, "bot")}`;
  return text;
}

// ---- players ----

export function playerRoster(server) {
  const listed = Array.isArray(server?.players) ? server.players : [];
  if (!listed.some((player) => isInteger(player?.kills))) return listed;
  const kills = (player) => (isInteger(player?.kills) ? player.kills : -Infinity);
  const deaths = (player) => (isInteger(player?.deaths) ? player.deaths : Infinity);
  return listed
    .map((player, index) => ({ player, index }))
    .sort((a, b) =>
      kills(b.player) - kills(a.player) ||
      compareAscending(deaths(a.player), deaths(b.player)) ||
      a.index - b.index)
    .map(({ player }) => player);
}

function compareAscending(a, b) {
  return a === b ? 0 : a < b ? -1 : 1;
}

export function rosterShortfall(server, listed) {
  const { clients } = occupancy(server);
  if (clients == null || listed >= clients) return null;
  return `The server listed ${listed} of its ${plural(clients, "player")}.`;
}

export function playersFoundText(names) {
  if (!Array.isArray(names) || names.length === 0) return null;
  if (names.length === 1) return `Playing: ${names[0]}`;
  return `Playing: ${names[0]} and ${names.length - 1} more`;
}

// ---- round trip ----

export function pingBand(milliseconds) {
  const { pingGood, pingFair } = preferences();
  if (milliseconds < pingGood) return "good";
  if (milliseconds <= pingFair) return "fair";
  return "poor";
}

export function roundTrip(server) {
  const ms = server?.status_round_trip;
  if (!isFiniteNumber(ms)) return { text: DASH, title: null };
  return { text: `${ms} ms`, band: pingBand(ms), title: ROUND_TRIP_TITLE };
}

// ---- game type and version ----

export function gameType(server) {
  const name = typeof server?.game_type === "string" ? trimWhiteSpace(server.game_type) : "";
  if (name === "") return { text: DASH, title: "This server did not publish a gametype." };
  return { text: name, title: name };
}

function versionFallback(server) {
  const protocol = server?.protocol;
  return protocol != null && protocol !== "" ? `protocol ${protocol}` : DASH;
}

const published = (value) => typeof value === "string" && value !== "";

export function engineLabel(server) {
  if (published(server?.version)) return server.version;
  if (published(server?.game_version)) return server.game_version;
  return versionFallback(server);
}

export function shortVersion(server) {
  return published(server?.game_version) ? server.game_version : versionFallback(server);
}

// ---- maps ----

// The native map index's normalisation, reproduced exactly.
export function mapKey(value) {
  let key = trimWhiteSpace(value == null ? "" : String(value));
  key = key.replace(/\\/g, "/").replace(/[A-Z]/g, (letter) => letter.toLowerCase());
  if (key.startsWith("maps/")) key = key.slice("maps/".length);
  if (key.endsWith(".bsp")) key = key.slice(0, -".bsp".length);
  return key === "" ? null : key;
}

export function mapName(value) {
  const name = trimWhiteSpace(value == null ? "" : String(value));
  return name === "" ? "(unnamed)" : name;
}

// ---- times ----

export function clockTime(date = new Date()) {
  return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
}

export function timeAgo(iso, now = Date.now()) {
  if (typeof iso !== "string" || iso === "") return null;
  const then = Date.parse(iso);
  if (Number.isNaN(then)) return null;
  const seconds = Math.max(0, (now - then) / 1000);
  if (seconds < 90) return "just now";
  if (seconds < 3600) return `${Math.round(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.round(seconds / 3600)}h ago`;
  if (seconds < 7 * 86400) return `${Math.round(seconds / 86400)}d ago`;
  return new Date(then).toLocaleDateString(undefined, { day: "numeric", month: "short" });
}

function launchCount(entry) {
  return isInteger(entry?.launches) && entry.launches > 0 ? entry.launches : 0;
}

export function launchedLabel(entry, now = Date.now()) {
  const launches = launchCount(entry);
  if (launches === 0) return null;
  const ago = timeAgo(entry.lastLaunchedAt, now);
  if (ago === null) return `Played ${launches}\u00D7`;
  return launches > 1 ? `Played ${ago} \u00B7 ${launches}\u00D7` : `Played ${ago}`;
}

export function playedLabel(entry, now = Date.now()) {
  const launches = launchCount(entry);
  if (launches === 0) return null;
  const ago = timeAgo(entry.lastLaunchedAt, now);
  if (ago === null) return `\u00D7${launches}`;
  return launches > 1 ? `${ago} \u00D7${launches}` : ago;
}
