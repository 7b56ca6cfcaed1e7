// The alerts' texts: player counts, an arrival's detail, the line under a
// watched server, and the catch-up notice after a game.
import { gameType, mapName, timeAgo } from "../../lib/format.js";

export const NO_SERVER_BODY = "A server you follow is no longer empty.";
export const NOTIFICATION_FAILED = "Quillmar could not show a system notification.";
// "Keep watching when I close the window" could not be kept.
export const TRAY_REFUSED = "Quillmar could not add its notification-area icon, so closing the window still quits it.";
export const CATCH_UP_TITLE = "While you were playing";

const isInteger = (value) => Number.isInteger(value);

// "<n> player" or "<n> players".
export function countOf(count, singular, pluralForm = `${singular}s`) {
  return `${count} ${count === 1 ? singular : pluralForm}`;
}

export function playersText(count) {
  return countOf(count, "player");
}

// Map, mode and round trip of a reading, joined by " · "; null for none.
export function arrivalDetail(reading) {
  if (!reading || typeof reading !== "object") return null;
  const parts = [];
  if (typeof reading.map === "string") parts.push(mapName(reading.map));
  if (typeof reading.mode === "string") parts.push(gameType({ game_type: reading.mode }).text);
  if (isInteger(reading.round_trip)) parts.push(`${reading.round_trip} ms`);
  return parts.length > 0 ? parts.join(" \u00b7 ") : null;
}

function ago(ms, now) {
  return Number.isFinite(ms) ? timeAgo(new Date(ms).toISOString(), now) : null;
}

// The line under a watched server in the list.
export function watchLine({ reading = null, lastArrivalAt = null, threshold = 1, now = Date.now() } = {}) {
  const parts = [];
  if (!reading || !Number.isFinite(reading.checkedAt)) {
    parts.push("Not checked yet");
  } else {
    let count = "No answer";
    if (isInteger(reading.count)) count = reading.count === 0 ? "No players" : playersText(reading.count);
    parts.push(`${count} ${ago(reading.checkedAt, now) ?? ""}`.trim());
  }
  if (Number.isFinite(lastArrivalAt)) parts.push(`alerted ${ago(lastArrivalAt, now)}`);
  if (isInteger(threshold) && threshold > 1) parts.push(`notify at ${threshold}+`);
  return parts.join(" \u00b7 ");
}

// The one notice for the arrivals a running game held back, or null.
export function catchUpNotice(events) {
  const newest = new Map();
  for (const event of Array.isArray(events) ? events : []) {
    if (!event || typeof event !== "object") continue;
    const key = `${event.game}|${event.address}`;
    const kept = newest.get(key);
    if (!kept || Number(event.at) > Number(kept.at)) newest.set(key, event);
  }
  const servers = [...newest.values()].sort((a, b) => Number(b.at) - Number(a.at));
  if (servers.length === 0) return null;
  if (servers.length === 1) {
    const [one] = servers;
    return { title: CATCH_UP_TITLE, body: `${playersText(one.count)} joined ${one.hostname}.` };
  }
  let body = `Players joined ${countOf(servers.length, "server")}: ${servers[0].hostname}, ${servers[1].hostname}`;
  if (servers.length > 2) body += ` and ${servers.length - 2} more`;
  return { title: CATCH_UP_TITLE, body: `${body}.` };
}
