// The section's own wording: names as shown, non-results, browse failures,
// sweep progress for screen readers and the map-need badge.
import { GAME_LABELS } from "../../lib/catalog.js";

// Outside text as shown: anything that is not a string reads as nothing.
export const text = (value) => (typeof value === "string" ? value : "");
export const gameLabel = (game) => GAME_LABELS[game] ?? String(game);
export const hostnameOf = (row) => text(row?.server?.hostname);
export const displayName = (name) => (name === "" ? "(unnamed server)" : name);

export function nonResultReason(group) {
  const reason = group?.reason;
  if (reason === "duplicate_endpoint") return "is the same server registered twice";
  if (reason === "missing_host_port") return "did not publish a game port";
  const phrase = group?.stage === "get_status" ? "the game query" : "the server-list query";
  if (reason === "timeout") return `did not answer ${phrase}`;
  if (reason === "network") return `was unreachable for ${phrase}`;
  if (reason === "malformed") return `answered ${phrase} with a reply Quillmar could not read`;
  return `${String(reason)} at ${phrase}`;
}

const FAILURES = Object.freeze({
  no_network: ["Quillmar could not reach the network",
    "Check that this PC is online. A firewall blocking the master server's TCP connection can cause this too."],
  master_unreachable: ["The master server could not be reached",
    "It is run by the community and is sometimes down. Try again in a few minutes."],
  master_unreadable: ["The master server sent a reply Quillmar could not read",
    "Nothing on this PC caused it. Try again; the reply may have been cut short."],
  master_refused: ["The master server refused to send its list",
    "Its own words are below. When it refused this build's master key, a newer Quillmar may be needed."],
  game_unavailable: ["Quillmar could not find the game in the saved folder",
    "The folder may have moved or changed. Choose it again in Settings \u2192 Change folder or engine."],
  engine_unavailable: ["The selected engine is no longer available",
    "Choose an installed engine in Settings \u2192 Change folder or engine."],
  maps_unreadable: ["Quillmar could not read the maps in the game folder",
    "Check that the game folder is readable, then try again."],
});

// The player's wording of a BrowseFailure; the detail stays beside it.
export function browseFailureWording(failure) {
  const known = Object.prototype.hasOwnProperty.call(FAILURES, failure?.kind) ? FAILURES[failure.kind] : null;
  return {
    title: known ? known[0] : "The server list could not be built",
    remedy: known ? known[1] : null,
    detail: typeof failure?.detail === "string" ? failure.detail : "",
  };
}

const QUARTERS = ["", "A quarter of the servers checked.", "Half of the servers checked.",
  "Three quarters of the servers checked."];

export function sweepProgressText({ probed = 0, inspected = 0 } = {}) {
  if (!(inspected > 0)) return "Getting the server list. Contacting the master server.";
  const quarter = Math.min(3, Math.floor((probed / inspected) * 4));
  return quarter === 0 ? `Checking ${inspected} servers.` : QUARTERS[quarter];
}

const maps = (count) => (count === 1 ? "map" : "maps");

// {kind, count, title} for a row's map cell, or null.
export function mapNeedBadge(compatibility) {
  const verdict = compatibility?.state;
  const count = Number.isInteger(verdict?.count) ? verdict.count : 0;
  if (verdict?.state === "needs_maps") {
    return { kind: "download", count, title: `Needs ${count} ${maps(count)}. Quillmar downloads them when you join.` };
  }
  if (verdict?.state === "no_source") {
    return { kind: "missing", count, title: `No download found for ${count} ${maps(count)}.` };
  }
  return null;
}
