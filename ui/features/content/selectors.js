// Values derived from the section's state and from what it reads of its
// neighbours: the server rows, whether a sweep or a join runs, the session.
import { buildFeaturesPending, featureOff } from "../../lib/build-features.js";
import { mapKey } from "../../lib/format.js";
import { trimWhiteSpace } from "../../lib/whitespace.js";
import { state } from "../../lib/store.js";
import { MODE_PREFIXES, fileKey } from "./state.js";

const collator = new Intl.Collator();

const isNumber = (value) => typeof value === "number" && Number.isFinite(value);

export function rowsOf(s = state) {
  return Array.isArray(s.servers) ? s.servers : [];
}

export function sweepRunning(s = state) {
  return Boolean(s.browse && s.browse.running);
}

// An absent join pane counts as no join running.
export function joinRunning(s = state) {
  return Boolean(s.joining);
}

// A build without a catalogue: Maps and Mods have nothing to list and
// nothing is asked. While the build's answer is awaited nothing is asked
// either.
export function catalogueAbsent(s = state) {
  return featureOff("catalogue", s);
}

export function catalogueUnknown(s = state) {
  return buildFeaturesPending(s);
}

export function sessionOf(s = state) {
  if (!s.install) return null;
  return { path: s.install.root, engine: s.engine, game: s.game };
}

function players(row) {
  const count = row?.server?.occupancy?.clients_reported;
  return isNumber(count) ? count : 0;
}

// The rows running the item's map, busiest first.
export function runningOn(item, rows) {
  const key = item?.map_key;
  if (typeof key !== "string" || key === "") return [];
  return (Array.isArray(rows) ? rows : [])
    .filter((row) => mapKey(row?.server?.current_map) === key)
    .map((row, index) => ({ row, index }))
    .sort((a, b) => players(b.row) - players(a.row) || a.index - b.index)
    .map(({ row }) => row);
}

export function liveSummary(rows) {
  const list = Array.isArray(rows) ? rows : [];
  return { servers: list.length, players: list.reduce((sum, row) => sum + players(row), 0) };
}

// The distinct maps the rows run, as first written, busiest first.
export function playedMaps(rows) {
  const maps = new Map();
  for (const row of Array.isArray(rows) ? rows : []) {
    const written = row?.server?.current_map;
    const key = mapKey(written);
    if (key === null) continue;
    const known = maps.get(key);
    if (known) known.players += players(row);
    else maps.set(key, { key, name: trimWhiteSpace(String(written)), players: players(row) });
  }
  return [...maps.values()]
    .sort((a, b) => b.players - a.players || collator.compare(a.key, b.key))
    .map((entry) => entry.name);
}

export function playedNowOn(content) {
  return content.tab === "maps" && content.playedNow === true;
}

const lower = (value) => trimWhiteSpace(String(value ?? "")).toLowerCase();
const downloads = (item) => (isNumber(item?.downloads) ? item.downloads : 0);
const added = (item) => (isNumber(item?.added) ? item.added : 0);

function playedOrder(sort, rows) {
  switch (sort) {
    case "popular": return (a, b) => downloads(b) - downloads(a);
    case "newest": return (a, b) => added(b) - added(a);
    case "name": return (a, b) => collator.compare(String(a.title ?? ""), String(b.title ?? ""));
    default: {
      const live = new Map();
      const count = (item) => {
        if (!live.has(item)) live.set(item, liveSummary(runningOn(item, rows)).players);
        return live.get(item);
      };
      return (a, b) => count(b) - count(a);
    }
  }
}

// The list to draw.
export function visibleItems(s = state) {
  const content = s.content;
  const needle = lower(content.query);
  if (content.tab === "installed") {
    const items = content.installed.items;
    if (needle === "") return items;
    return items.filter((entry) => lower(entry.title).includes(needle) || lower(entry.filename).includes(needle));
  }
  if (!playedNowOn(content)) return content.items;
  const prefix = content.mode ? MODE_PREFIXES[content.mode] : null;
  const kept = content.items.filter((item) => {
    const key = typeof item.map_key === "string" ? item.map_key : "";
    if (needle !== "" && !lower(item.title).includes(needle) && !key.includes(needle)) return false;
    return !prefix || key.startsWith(prefix);
  });
  const order = playedOrder(content.sort, rowsOf(s));
  return kept
    .map((item, index) => ({ item, index }))
    .sort((a, b) => order(a.item, b.item) || downloads(b.item) - downloads(a.item) || a.index - b.index)
    .map(({ item }) => item);
}

export function selectedItem(s = state) {
  const content = s.content;
  if (content.tab === "installed" || content.selected === null) return null;
  return content.items.find((item) => item.id === content.selected) ?? null;
}

export function selectedInstalled(s = state) {
  const installed = s.content.installed;
  if (installed.selected === null) return null;
  return installed.items.find((entry) => fileKey(entry.filename) === installed.selected) ?? null;
}

// The downloaded share of every install in flight, for the rail.
export function installShare(s = state) {
  const installs = s.content?.installs;
  if (!(installs instanceof Map) || installs.size === 0) return null;
  let received = 0;
  let total = 0;
  for (const install of installs.values()) {
    received += isNumber(install.received) ? install.received : 0;
    total += isNumber(install.total) ? install.total : 0;
  }
  return total === 0 ? 0 : received / total;
}

// The question that `items` answers.
export function queryKey(session, content, rows) {
  const head = [session?.path ?? null, session?.engine ?? null, session?.game ?? null, content.tab];
  if (playedNowOn(content)) return JSON.stringify([...head, "played", playedMaps(rows)]);
  return JSON.stringify([...head, trimWhiteSpace(String(content.query ?? "")), content.sort,
    content.tab === "maps" ? content.mode : null]);
}

export function installedKey(session) {
  return JSON.stringify([session?.path ?? null, session?.engine ?? null, session?.game ?? null]);
}

// The file an entry or an Installed row stands for.
export function filenameOf(entry) {
  if (typeof entry?.filename === "string") return entry.filename;
  return typeof entry?.file?.filename === "string" ? entry.file.filename : null;
}
