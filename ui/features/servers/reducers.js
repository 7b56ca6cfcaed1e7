// How what a sweep or a check reported changes the section's keys. Each
// reducer mutates the state it is given (inside the store's `update`).
import { clockTime } from "../../lib/format.js";
import { clientsOf } from "./selectors.js";
import { emptyBrowse } from "./state.js";

const PREVIEW_KEYS = ["preview", "previewProgress", "previewError", "choices"];

// The join pane's keys are the join pane's: written only when it declared them.
export function clearPreview(s, { joinResult = false } = {}) {
  for (const key of PREVIEW_KEYS) if (key in s) s[key] = null;
  if (joinResult && "joinResult" in s) s.joinResult = null;
}

export function countsOf(rows) {
  const counts = new Map();
  for (const row of rows ?? []) {
    const clients = clientsOf(row);
    if (Number.isInteger(clients)) counts.set(row.address, clients);
  }
  return counts;
}

const rowsOf = (s) => (Array.isArray(s.servers) ? s.servers : []);

// ---- foreground sweep ----

// Returns what the failure fall-back needs: the rows on screen when they
// were this session's, with their completion times.
export function beginForeground(s, session, { sameSession }) {
  const fallback = sameSession
    ? {
      rows: rowsOf(s),
      summary: s.summary ?? null,
      nonResults: s.nonResults ?? [],
      masterUnavailable: s.masterUnavailable ?? null,
      masterUnavailableKind: s.masterUnavailableKind ?? null,
      skippedPackages: s.skippedPackages ?? [],
      completedAt: s.browse?.completedAt ?? null,
      finishedAt: s.browse?.finishedAt ?? null,
    }
    : null;
  s.previousCounts = sameSession ? countsOf(rowsOf(s)) : new Map();
  s.listSession = { ...session };
  s.browse = { ...emptyBrowse(), running: true };
  s.servers = [];
  s.summary = null;
  s.nonResults = [];
  s.checks = new Map();
  s.checkedAt = new Map();
  s.selected = null;
  clearPreview(s, { joinResult: true });
  s.autoCheckedAt = null;
  s.staleAt = null;
  return fallback;
}

function copyCounters(browse, message) {
  for (const [key, field] of [["registered", "registered"], ["inspected", "inspected"], ["probed", "probed"],
    ["answered", "answered"], ["nonResults", "non_results"]]) {
    const value = Number(message?.[field]);
    if (Number.isFinite(value) && value >= 0) browse[key] = value;
  }
}

// Several progress messages at once, in the order they came: the counters
// of each, and the rows that arrived appended to the list in one copy.
export function applyProgressBatch(s, messages, { appendRow }) {
  const arrived = [];
  for (const message of messages) {
    copyCounters(s.browse, message);
    const row = message?.row;
    if (appendRow && row && typeof row.address === "string") arrived.push(row);
  }
  if (arrived.length > 0) s.servers = [...rowsOf(s), ...arrived];
}

export function applyProgress(s, message, options) {
  applyProgressBatch(s, [message], options);
}

function replaceFromPayload(s, payload, rows) {
  s.servers = rows;
  s.summary = payload?.summary ?? null;
  s.nonResults = Array.isArray(payload?.non_results) ? payload.non_results : [];
  s.masterUnavailable = payload?.master_unavailable ?? null;
  s.masterUnavailableKind = typeof payload?.master_unavailable_kind === "string" ? payload.master_unavailable_kind : null;
  s.skippedPackages = Array.isArray(payload?.skipped_packages) ? payload.skipped_packages : [];
}

function complete(s, now) {
  s.browse.completedAt = clockTime(now);
  s.browse.finishedAt = now.toISOString();
}

export function finishForeground(s, payload, now = new Date()) {
  replaceFromPayload(s, payload, Array.isArray(payload?.servers) ? payload.servers : []);
  s.browse.running = false;
  s.browse.stopping = false;
  s.browse.cancelled = payload?.cancelled === true;
  complete(s, now);
}

export function failForeground(s, failure, fallback) {
  s.browse.running = false;
  s.browse.stopping = false;
  s.browse.error = failure;
  if (rowsOf(s).length > 0 || !fallback || fallback.rows.length === 0) return;
  // The rows come back with the figures that described them.
  s.servers = fallback.rows;
  s.summary = fallback.summary;
  s.nonResults = fallback.nonResults;
  s.masterUnavailable = fallback.masterUnavailable;
  s.masterUnavailableKind = fallback.masterUnavailableKind;
  s.skippedPackages = fallback.skippedPackages;
  s.staleAt = fallback.completedAt;
  s.browse.completedAt = fallback.completedAt;
  s.browse.finishedAt = fallback.finishedAt;
}

// ---- background sweep ----

export function beginBackground(s) {
  const protectedAddresses = new Set();
  for (const [address, check] of s.checks ?? []) if (check?.status === "checking") protectedAddresses.add(address);
  if (s.joining && s.selected != null) protectedAddresses.add(s.selected);
  s.browse = {
    ...emptyBrowse(),
    running: true,
    background: true,
    protectedAddresses,
    completedAt: s.browse?.completedAt ?? null,
    finishedAt: s.browse?.finishedAt ?? null,
  };
}

// Adopts a finished background sweep; returns whether the selected row's
// map or join question changed (so the pane works it out again).
export function adoptBackgroundSweep(s, payload, now = new Date()) {
  s.browse.running = false;
  s.browse.stopping = false;
  if (payload?.cancelled === true) {
    s.browse.cancelled = true;
    return false;
  }
  const kept = new Set(s.browse.protectedAddresses ?? []);
  if (s.joining && s.selected != null) kept.add(s.selected);
  const current = rowsOf(s);
  const incoming = Array.isArray(payload?.servers) ? payload.servers : [];
  const selectedBefore = current.find((row) => row.address === s.selected) ?? null;
  const rows = [...incoming.filter((row) => !kept.has(row.address)), ...current.filter((row) => kept.has(row.address))];
  s.previousCounts = countsOf(current);
  replaceFromPayload(s, payload, rows);
  s.browse.cancelled = false;
  complete(s, now);
  s.staleAt = null;
  s.checks = new Map([...(s.checks ?? [])].filter(([address]) => kept.has(address)));
  s.checkedAt = new Map([...(s.checkedAt ?? [])].filter(([address]) => kept.has(address)));
  s.autoCheckedAt = null;
  if (s.selected == null) return false;
  const selectedAfter = rows.find((row) => row.address === s.selected) ?? null;
  if (!selectedAfter) {
    s.selected = null;
    clearPreview(s, { joinResult: true });
    return false;
  }
  return selectedBefore?.server?.current_map !== selectedAfter.server?.current_map
    || JSON.stringify(selectedBefore?.compatibility ?? null) !== JSON.stringify(selectedAfter.compatibility ?? null);
}

export function failBackground(s, failure) {
  s.browse.running = false;
  s.browse.stopping = false;
  s.browse.background = false;
  s.browse.error = failure;
  s.staleAt = s.browse.completedAt ?? null;
}

export function retainBackgroundRow(s, address) {
  if (!s.browse?.running || !s.browse.background) return;
  s.browse.protectedAddresses = new Set([...(s.browse.protectedAddresses ?? []), address]);
}

// ---- single checks ----

function withCheck(s, address, entry) {
  const checks = new Map(s.checks ?? []);
  if (entry === null) checks.delete(address);
  else checks.set(address, entry);
  s.checks = checks;
}

export function markChecking(s, address, dropped) {
  withCheck(s, address, { status: "checking", dropped });
}

export function markCheckFailed(s, address, error, dropped) {
  withCheck(s, address, { status: "failed", error, dropped });
}

export function applyCheckedRow(s, askedAddress, row, dropped, now = new Date()) {
  const previous = rowsOf(s).find((known) => known.address === askedAddress);
  if (row.address !== askedAddress) {
    withCheck(s, askedAddress, { status: "absent", movedTo: row.address, nonResult: null, otherGame: null, dropped });
  } else {
    withCheck(s, askedAddress, null);
    const clients = clientsOf(previous);
    if (previous && Number.isInteger(clients)) {
      s.previousCounts = new Map(s.previousCounts ?? []).set(askedAddress, clients);
    }
  }
  s.servers = [...rowsOf(s).filter((known) => known.address !== askedAddress && known.address !== row.address), row];
  const checkedAt = new Map(s.checkedAt ?? []);
  checkedAt.delete(askedAddress);
  checkedAt.set(row.address, now.toISOString());
  s.checkedAt = checkedAt;
}

export function applyCheckNonResult(s, askedAddress, result, dropped) {
  withCheck(s, askedAddress, {
    status: "absent",
    nonResult: result?.non_result ?? null,
    otherGame: result?.other_game ?? null,
    movedTo: null,
    dropped,
  });
  s.servers = rowsOf(s).filter((known) => known.address !== askedAddress);
  const checkedAt = new Map(s.checkedAt ?? []);
  checkedAt.delete(askedAddress);
  s.checkedAt = checkedAt;
}

// After a join that launched on a compatible server with no failure, the
// listed row keeps that verdict, and the pane starts afresh next time.
export function rememberReadyJoin(s, row, result) {
  const assessment = result?.assessment;
  const failures = result?.failures;
  if (result?.outcome?.launch !== "launched") return false;
  if (assessment?.state?.state !== "compatible") return false;
  if (Array.isArray(failures) && failures.length > 0) return false;
  const index = rowsOf(s).findIndex((known) => known.address === row?.address);
  if (index < 0) return false;
  const rows = [...rowsOf(s)];
  rows[index] = { ...rows[index], compatibility: assessment };
  s.servers = rows;
  clearPreview(s);
  return true;
}
