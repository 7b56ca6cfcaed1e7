// The pane's wording: state names and their explanations, the fold's terms,
// the pricing meter, the install items and the gone view's headlines.
import { GAME_LABELS } from "../../lib/catalog.js";
import { bytes, plural } from "../../lib/format.js";

const countOf = (verdict) => (Number.isInteger(verdict?.count) ? verdict.count : 0);
const tagOf = (verdict) => (typeof verdict === "string" ? verdict : verdict?.state);

// `verdict` is a MapCompatibility ({state, count}) or its tag alone.
export function stateName(verdict) {
  switch (tagOf(verdict)) {
    case "compatible": return "Compatible";
    case "needs_maps": return `Needs ${plural(countOf(verdict), "map")}`;
    case "no_source": return `No download for ${plural(countOf(verdict), "map")}`;
    default: return "Map list not published";
  }
}

export function stateExplanation(verdict) {
  switch (tagOf(verdict)) {
    case "needs_maps":
      return "This server's map list includes maps you do not have. Quillmar can download them before you join.";
    case "no_source":
      return countOf(verdict) === 1
        ? "This map is in no catalogue Quillmar can reach. You can play until the map list reaches it, then you are dropped."
        : "These maps are in no catalogue Quillmar can reach. You can play until the map list reaches them, then you are dropped.";
    default:
      return null;
  }
}

export const gameLabel = (game) => GAME_LABELS[game] ?? String(game ?? "");

// ---- the pricing meter ----

export function pricingText(progress) {
  const of = Number(progress?.of) || 0;
  if (of <= 0) return "checking downloads\u2026";
  return `looking up ${progress.map} \u00B7 ${Number(progress.index) + 1}/${of}`;
}

export function pricingPercent(progress) {
  const of = Number(progress?.of) || 0;
  if (of <= 0) return 0;
  return Math.round(((Number(progress.index) + 1) / of) * 100);
}

// ---- the primary button ----

export function serverFilesText(count) {
  return plural(count, "server file");
}

// ---- install items ----

// {text, percent}: percent is a whole number up to 100, null for an
// indeterminate meter, undefined when the item shows no meter.
export function installItemState(item) {
  switch (item?.phase) {
    case "downloading": {
      const received = Number(item.received) || 0;
      const total = typeof item.total === "number" && Number.isFinite(item.total) ? item.total : null;
      if (total === null) return { text: bytes(received), percent: null };
      const percent = total > 0 ? Math.min(100, Math.round((received / total) * 100)) : 100;
      return { text: `${bytes(received)} / ${bytes(total)}`, percent };
    }
    case "confirming": return { text: "checking the file" };
    case "installed": return { text: "installed" };
    case "failed": return { text: "failed" };
    default: return { text: "waiting" };
  }
}

// ---- the fold ----

const isSet = (value) => value !== null && value !== undefined && value !== "";

export function downloadsText(allowDownload) {
  if (!isSet(allowDownload)) return "not published";
  return Number(allowDownload) === 0 ? "the server sends no files" : "the server sends missing files";
}

export function checksumText(mapChecksum) {
  return isSet(mapChecksum) ? "published" : "not published, so maps are matched by name only";
}

const asLimit = (value) => {
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? Math.round(number) : 0;
};

// null when no limit applies.
export function pingLimitText(minimum, maximum) {
  const min = asLimit(minimum);
  const max = asLimit(maximum);
  if (min > 0 && max > 0) return `${min} to ${max} ms`;
  if (max > 0) return `up to ${max} ms`;
  if (min > 0) return `at least ${min} ms`;
  return null;
}

export function reservedText(slots) {
  const count = Number(slots);
  if (!Number.isInteger(count) || count <= 0) return null;
  return `${plural(count, "slot")} held back`;
}

// ---- the gone view ----

// {headline, detail} for a selection whose row a check dropped.
export function goneWording(check, address, playable, nonResultReason) {
  if (check?.status === "checking") return { headline: "Checking\u2026", detail: `Asking ${address} again.` };
  if (check?.status === "failed") {
    return { headline: "The check did not run", detail: `The check could not run. ${check.error ?? ""}` };
  }
  if (isSet(check?.otherGame)) {
    const label = gameLabel(check.otherGame);
    const detail = playable.includes(check.otherGame)
      ? `It answered for ${label}. Switch this session to ${label} to join it.`
      : `It answered for ${label}, which this game folder cannot run.`;
    return { headline: `Runs ${label}`, detail };
  }
  if (isSet(check?.movedTo)) {
    return {
      headline: "Answers at another address",
      detail: `It now publishes ${check.movedTo} as its game address, which is in the list.`,
    };
  }
  if (check?.nonResult) return { headline: "Did not answer", detail: `This server ${nonResultReason(check.nonResult)}.` };
  return { headline: "Did not answer", detail: "This server is offline." };
}
