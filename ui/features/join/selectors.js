// What the pane derives from a preview and its keys: the cost of a join,
// whether the running map can be fetched, the primary button, the join
// source, and the merge of install progress.
import { bytes, mapKey } from "../../lib/format.js";
import { serverFilesText } from "./format.js";

const asSize = (value) => {
  const size = Number(value);
  return Number.isFinite(size) && size >= 0 ? size : 0;
};

const resolutionsOf = (preview) => {
  const list = preview?.catalogue?.resolutions;
  return Array.isArray(list) ? list : [];
};

const choiceMap = (choices) => (choices instanceof Map ? choices : new Map());

// What the current picks would fetch: {size, count, pending, serverFiles,
// retryServerFiles, checksServerFiles}.
export function shoppingTotals(preview, choices = new Map()) {
  const picks = choiceMap(choices);
  const totals = { size: 0, count: 0, pending: 0, serverFiles: 0, retryServerFiles: false, checksServerFiles: false };
  for (const resolution of resolutionsOf(preview)) {
    if (resolution?.outcome === "exact") {
      totals.size += asSize(resolution.name_match?.file_size);
      totals.count += 1;
    } else if (resolution?.outcome === "choice_required") {
      const pick = picks.get(resolution.wanted?.name);
      const chosen = Array.isArray(resolution.choices)
        ? resolution.choices.find((candidate) => candidate?.id === pick) : undefined;
      if (pick !== undefined && chosen) {
        totals.size += asSize(chosen.file_size);
        totals.count += 1;
      } else {
        totals.pending += 1;
      }
    }
  }
  const trovanex = preview?.trovanex;
  if (trovanex && typeof trovanex === "object") {
    totals.checksServerFiles = true;
    const pending = Number(trovanex.pending);
    totals.serverFiles = Number.isInteger(pending) && pending > 0 ? pending : 0;
    totals.retryServerFiles = trovanex.non_result !== null && trovanex.non_result !== undefined;
  }
  return totals;
}

// Whether the map the server runs now can be fetched: "yes", "choose",
// "no" or "unknown". While the server's own files are pending or failed it
// is "unknown": its packages may hold the map.
export function currentMapFetchable(preview, currentMap, choices = new Map()) {
  if (!preview) return "unknown";
  const key = mapKey(currentMap);
  if (key === null) return "unknown";
  const totals = shoppingTotals(preview, choices);
  if (totals.serverFiles > 0 || totals.retryServerFiles) return "unknown";
  const resolution = resolutionsOf(preview).find((known) => mapKey(known?.wanted?.name) === key);
  if (!resolution) return "unknown";
  if (resolution.outcome === "exact") return "yes";
  if (resolution.outcome === "no_source") return "no";
  if (resolution.outcome === "choice_required") {
    return choiceMap(choices).has(resolution.wanted?.name) ? "yes" : "choose";
  }
  return "unknown";
}

// The assessment that speaks for the pane: the preview's when there is one
// for this row, else the row's own.
export function assessmentOf(preview, row) {
  return preview?.assessment ?? row?.compatibility ?? null;
}

export function verdictOf(preview, row) {
  return assessmentOf(preview, row)?.state ?? null;
}

export function readinessOf(preview, row) {
  return assessmentOf(preview, row)?.current_map?.readiness ?? "unknown";
}

// The primary button: {label, action ("server_files" or "join"),
// acceptIncomplete}. Its label is also the consent the press records.
export function primaryAction(totals, verdict, joining = false) {
  const tag = verdict?.state ?? null;
  const acceptIncomplete = tag !== "compatible";
  let choice;
  if (totals.serverFiles > 0) {
    choice = { label: `Get ${serverFilesText(totals.serverFiles)}`, action: "server_files" };
  } else if (totals.retryServerFiles) {
    choice = { label: "Retry server files", action: "server_files" };
  } else if (totals.count > 0) {
    choice = { label: `Get ${bytes(totals.size)} & join`, action: "join" };
  } else if (tag === "compatible" || tag === "cant_tell") {
    choice = { label: "Join", action: "join" };
  } else {
    choice = { label: "Join anyway", action: "join" };
  }
  return { ...choice, acceptIncomplete, label: joining ? "Working\u2026" : choice.label };
}

const SCOPE_SOURCES = Object.freeze({
  all: "server_list",
  favorites: "favorites",
  watching: "watching",
  history: "history",
});

// Where a join came from: the origin's source for its own address, else
// the list's scope.
export function joinSource(origin, address, scope) {
  if (origin && origin.address === address && typeof origin.source === "string") return origin.source;
  return Object.prototype.hasOwnProperty.call(SCOPE_SOURCES, scope) ? SCOPE_SOURCES[scope] : "server_list";
}

// The candidate ids picked, in the order the maps were first picked.
export function selectedCandidateIds(choices) {
  return [...choiceMap(choices).values()];
}

// Picks `id` for the map `name`; a map picked before keeps its place.
export function withChoice(choices, name, id) {
  return new Map(choiceMap(choices)).set(name, id);
}

const isText = (value) => typeof value === "string";

// One "quillmar://install" message merged into the run: the item under its
// file name is created or updated; numbers and a reason the message does
// not carry stay as last shown. Answers a new run, or the same run when the
// message cannot be read.
export function mergeInstallProgress(run, message) {
  if (!run || !message || !isText(message.filename) || !isText(message.phase)) return run;
  const items = new Map(run.items instanceof Map ? run.items : []);
  const known = items.get(message.filename)
    ?? { map: isText(message.map) ? message.map : message.filename, filename: message.filename, phase: null,
      received: 0, total: null, reason: null };
  const next = { ...known, phase: message.phase };
  if (isText(message.map)) next.map = message.map;
  if ("received" in message && Number.isFinite(Number(message.received))) next.received = Number(message.received);
  if ("total" in message) next.total = typeof message.total === "number" ? message.total : null;
  if (isText(message.reason)) next.reason = message.reason;
  items.set(message.filename, next);
  return { ...run, items };
}

// The install items in order of first arrival.
export function installItems(run) {
  return run?.items instanceof Map ? [...run.items.values()] : [];
}

// Server-files failures as the pane's error line.
export function failuresLine(failures) {
  if (!Array.isArray(failures) || failures.length === 0) return null;
  return failures.map((failure) => `${failure?.map ?? ""}: ${failure?.reason ?? ""}`).join(" ");
}
