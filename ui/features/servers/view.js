// The drawing of the Servers section: the toolbar, the server table, the
// status bar and a polite live region. Toolbar and headers are built once
// and rewritten in place; rows are rebuilt only when what they show changed.
// Every server, map and player name goes in as text, never as markup.
import { favoriteAddresses, clearHistory, historyByAddress, toggleFavorite } from "../../lib/bookmarks.js";
import { GAME_LABELS } from "../../lib/catalog.js";
import { el, fill, preserveFocus } from "../../lib/dom.js";
import {
  DASH, gameType, mapName, occupancy, occupancyFill, occupancyText, playedLabel, playersFoundText, plural,
  roundTrip, shortVersion, timeAgo,
} from "../../lib/format.js";
import { icon } from "../../lib/icons.js";
import { openMenu } from "../../lib/menu.js";
import { WAIT_FOR_JOIN, WAIT_FOR_REFRESH } from "../../lib/open-server.js";
import { closePopover, openPopover } from "../../lib/popover.js";
import { preferences } from "../../lib/preferences.js";
import { playableGames } from "../../lib/session.js";
import { notify, saved, state, update } from "../../lib/store.js";
import { browseFailureWording, mapNeedBadge, nonResultReason, sweepProgressText } from "./format.js";
import { alertError, watchedAddresses, watchedLine, watchReading, watchReadings } from "./neighbours.js";
import { clearPreview } from "./reducers.js";
import {
  compatibilityState, filtersActive, joinsDirectly, listIsStale, modeChoices, playerTrend, playersFound,
  recheckUnavailableReason, scopeItems,
} from "./selectors.js";
import { DEFAULT_DIRECTION, DEFAULT_SORT, HISTORY_SORT, PING_LIMITS, SCOPES, defaultFilters, saveFilters } from "./state.js";

export const ROW_REPAINT_MS = 250;
const STOP_GRACE_MS = 500;
const AGE_REWRITE_MS = 30_000;

export const COLUMNS = Object.freeze([
  { key: "star", label: "Favorite", hidden: true },
  { key: "name", label: "Server", sort: "name" },
  { key: "clients", label: "Players", sort: "clients" },
  { key: "map", label: "Map", sort: "map" },
  { key: "mode", label: "Mode", sort: "mode" },
  { key: "ping", label: "Ping", sort: "ping" },
  { key: "runs", label: "Runs" },
]);

const CAPTIONS = Object.freeze({
  all: "Servers answering now",
  favorites: "Starred servers, and whether they are online",
  watching: "Watched servers, and what Quillmar last saw on each",
  history: "Servers you played on, most recent first",
});
const SCOPE_LABELS = Object.freeze({ all: "Servers", favorites: "Favorites", watching: "Watching", history: "History" });
const SCOPE_ICONS = Object.freeze({ all: "list", favorites: "star", watching: "bell", history: "clock" });
const SCOPE_NOUNS = Object.freeze({
  favorites: ["favorite", "favorites"],
  watching: ["watched server", "watched servers"],
  history: ["played server", "played servers"],
});
const NEVER_CHECKED = "Not in the list the master server returned. Check it on its own to be sure.";
const ABSENT_TITLE = "These were not in the list the master server returned, so they were never asked. "
  + "Servers saved under another game always end up here.";

const text = (value) => (typeof value === "string" ? value : "");
const gameLabel = (game) => GAME_LABELS[game] ?? String(game);
const hostnameOf = (row) => text(row?.server?.hostname);
const displayName = (name) => (name === "" ? "(unnamed server)" : name);

// Object identities, numbered, so a signature notices a replaced row.
const identities = new WeakMap();
let nextIdentity = 1;
function identity(value) {
  if (value === null || typeof value !== "object") return 0;
  if (!identities.has(value)) identities.set(value, nextIdentity++);
  return identities.get(value);
}

function sweeping(s = state) {
  return Boolean(s.browse?.running && !s.browse.background);
}

export function nonResultsBreakdown() {
  const groups = Array.isArray(state.nonResults) ? state.nonResults : [];
  if (groups.length === 0) return el("p", { className: "quiet" }, "No breakdown is available for this sweep.");
  return el("div", { className: "stack" },
    el("p", null, "Registered with the master list, but no usable reply. The in-game browser lists these anyway."),
    el("dl", { className: "kv breakdown" }, groups.map((group) => [
      el("dt", { className: "data" }, String(group.count)),
      el("dd", null, `${nonResultReason(group)}`),
    ])));
}

// ---- absent entries: their note and action ----

function absentNote(check) {
  if (!check) return { text: "Offline", title: NEVER_CHECKED };
  if (check.status === "checking") return { text: "checking", title: null };
  if (check.status === "failed") return { text: "the check could not run", title: text(check.error) };
  if (check.movedTo) return { text: `answers at ${check.movedTo} now`, title: null };
  if (check.otherGame) {
    const playable = playableGames(state.install).includes(check.otherGame);
    return {
      text: `runs ${gameLabel(check.otherGame)}${playable ? "" : ", which is not in this game folder"}`,
      title: null,
    };
  }
  if (check.nonResult) return { text: "Offline", title: `This server ${nonResultReason(check.nonResult)}.` };
  return { text: "Offline", title: NEVER_CHECKED };
}

export function serversView({
  onRefresh = () => {}, onCancel = () => {}, onSelect = () => {}, onActivate = () => {},
  onShowNonResults = () => {}, onCheck = () => {}, onGame = () => {}, onToggleWatch = () => {},
  onToggleDetail = () => {}, onRunServer = () => {}, runsServer = () => false,
} = {}) {
  // ---- toolbar ----
  const scopeButtons = new Map(SCOPES.map((scope, index) => [scope, el("button", {
    type: "button",
    className: "scope__option",
    dataset: { scope },
    title: `${SCOPE_LABELS[scope]} (Ctrl+${index + 1})`,
    onclick: () => selectScope(scope),
  }, icon(SCOPE_ICONS[scope], { className: "scope__icon" }),
  el("span", { className: "scope__label" }, SCOPE_LABELS[scope]),
  el("span", { className: "scope__count data" }))]));
  const search = el("input", {
    type: "search",
    id: "server-search",
    placeholder: "Search servers, maps, modes or players",
    "aria-label": "Search servers",
    autocomplete: "off",
    spellcheck: false,
    dataset: { focusKey: "server-search" },
  });
  search.addEventListener("input", () => {
    update((s) => { s.filters = { ...s.filters, query: search.value }; });
  });
  const modeChip = el("button", { type: "button", className: "chip chip--plain filter-chip", id: "mode-chip",
    "aria-haspopup": "dialog", "aria-expanded": "false", onclick: () => openModes() });
  const pingChip = el("button", { type: "button", className: "chip chip--plain filter-chip", id: "ping-chip",
    "aria-haspopup": "dialog", "aria-expanded": "false", onclick: () => openPing() });
  const readyChip = el("button", {
    type: "button", className: "chip chip--plain filter-chip", id: "ready-chip",
    title: "Only servers you can join now: no maps to download and a free slot",
    onclick: () => changeFilters({ ready: !state.filters.ready }),
  }, "Ready to join");
  const clearAll = el("button", { type: "button", className: "btn btn--utility btn--sm", id: "clear-filters",
    onclick: () => { changeFilters(defaultFilters()); search.value = ""; search.focus(); } }, "Clear all");
  const refreshLabel = el("span", { className: "refresh__label" });
  const refreshMeta = el("span", { className: "refresh__meta data" });
  const meterFill = el("span", { className: "meter__fill" });
  const meter = el("span", { className: "meter refresh__meter", "aria-hidden": "true" }, meterFill);
  const refreshButton = el("button", {
    type: "button", className: "btn btn--sm refresh", id: "servers-refresh",
    onclick: () => refreshClicked(),
  }, refreshLabel, refreshMeta, meter);
  const detailToggle = el("button", { type: "button", className: "btn btn--icon", id: "detail-toggle",
    onclick: () => onToggleDetail() }, icon("expand", { outline: true }));

  const toolbar = el("div", { className: "toolbar servers-toolbar", id: "servers-toolbar" },
    el("div", { className: "scope", role: "group", "aria-label": "Which servers" }, [...scopeButtons.values()]),
    el("label", { className: "field servers-search" }, search),
    el("div", { className: "filter-chips" }, modeChip, pingChip, readyChip, clearAll),
    el("span", { className: "toolbar__spacer" }),
    refreshButton, detailToggle);

  // ---- table ----
  const caption = el("caption", { className: "sr-only" });
  const headerCells = COLUMNS.map((column) => {
    const cell = el("th", { scope: "col", className: `col-${column.key}` });
    if (column.hidden) cell.append(el("span", { className: "sr-only" }, column.label));
    return cell;
  });
  const tbody = el("tbody");
  const table = el("table", { className: "servers", role: "grid", "aria-label": "Servers" },
    caption, el("thead", null, el("tr", null, headerCells)), tbody);
  const staleBanner = el("p", { className: "note note--brass stale-banner hidden", role: "note" });
  const placeholder = el("div", { className: "placeholder hidden", id: "servers-placeholder" });
  const listPane = el("div", { className: "list-pane servers-pane", id: "servers-list" }, staleBanner, table, placeholder);
  const statusbar = el("div", { className: "statusbar", id: "servers-status" });
  const live = el("p", { className: "sr-only", id: "servers-live", role: "status", "aria-live": "polite" });

  // ---- view choices ----
  function changeFilters(change) {
    update((s) => { s.filters = { ...s.filters, ...change }; });
    saveFilters();
  }

  function changeChoices(mutate) {
    update(mutate);
    saveFilters();
  }

  function selectScope(scope) {
    if (!SCOPES.includes(scope) || scope === state.scope) return;
    changeChoices((s) => {
      const leaving = s.scope;
      s.scope = scope;
      s.selected = null;
      clearPreview(s);
      if (scope === "history") s.sort = { ...HISTORY_SORT };
      else if (leaving === "history") s.sort = { ...DEFAULT_SORT };
    });
  }

  function reveal(address) {
    search.value = String(address);
    changeChoices((s) => {
      s.scope = "all";
      if (s.sort?.column === "launched") s.sort = { ...DEFAULT_SORT };
      s.filters = { ...defaultFilters(), query: String(address) };
    });
  }

  function sortBy(column) {
    changeChoices((s) => {
      s.sort = s.sort?.column === column
        ? { column, direction: s.sort.direction === "asc" ? "desc" : "asc" }
        : { column, direction: DEFAULT_DIRECTION[column] };
    });
  }

  function openModes() {
    const kept = state.filters.modes ?? [];
    const choices = modeChoices(state.servers, kept);
    const boxes = choices.map((choice) => {
      const box = el("input", { type: "checkbox", checked: kept.includes(choice.key), dataset: { mode: choice.key } });
      box.addEventListener("change", () => {
        const now = state.filters.modes ?? [];
        changeFilters({ modes: box.checked ? [...now, choice.key] : now.filter((mode) => mode !== choice.key) });
        updateChips();
      });
      return el("label", { className: "settings__toggle" }, box, el("span", null, choice.label),
        el("span", { className: "quiet data" }, String(choice.count)));
    });
    openPopover(modeChip, "Modes",
      el("div", { className: "popover__head" }, el("span", { className: "popover__title" }, "Modes")),
      choices.length === 0
        ? el("p", { className: "popover__empty" }, "No server in this list publishes its mode yet.")
        : el("div", { className: "stack--tight popover__body" }, boxes,
          el("p", { className: "quiet" }, "None ticked shows every mode.")),
      el("div", { className: "popover__foot" }, el("button", {
        type: "button", className: "btn btn--sm",
        onclick: () => { changeFilters({ modes: [] }); closePopover({ restoreFocus: true }); },
      }, "Any mode")));
  }

  function openPing() {
    const options = PING_LIMITS.map((limit) => el("button", {
      type: "button",
      className: "menu__item",
      role: "menuitemradio",
      "aria-checked": String(state.filters.maxPing === limit),
      onclick: () => { changeFilters({ maxPing: limit }); closePopover({ restoreFocus: true }); },
    }, limit === null ? "Any" : `${limit} ms`));
    openPopover(pingChip, "Ping at most",
      el("div", { className: "popover__head" }, el("span", { className: "popover__title" }, "Ping at most")),
      el("div", { className: "stack--tight popover__body" }, options));
  }

  // ---- refresh / stop ----
  let stopShownAt = null;

  function refreshClicked() {
    if (refreshButton.getAttribute("aria-disabled") === "true") return;
    if (state.browse?.running) {
      if (stopShownAt !== null && Date.now() - stopShownAt < STOP_GRACE_MS) return;
      if (!state.browse.stopping) onCancel();
      return;
    }
    onRefresh();
  }

  function updateChips() {
    const filters = state.filters ?? defaultFilters();
    const modes = filters.modes ?? [];
    if (modes.length === 0) modeChip.textContent = "Mode";
    else if (modes.length === 1) {
      const choice = modeChoices(state.servers, modes).find((known) => known.key === modes[0]);
      modeChip.textContent = choice ? choice.label : modes[0];
    } else modeChip.textContent = `${modes.length} modes`;
    modeChip.classList.toggle("chip--brass", modes.length > 0);
    pingChip.textContent = filters.maxPing == null ? "Ping" : `Ping \u2264 ${filters.maxPing}`;
    pingChip.classList.toggle("chip--brass", filters.maxPing != null);
    readyChip.setAttribute("aria-pressed", String(filters.ready === true));
    readyChip.classList.toggle("chip--brass", filters.ready === true);
    clearAll.classList.toggle("hidden", !filtersActive(filters));
  }

  function renderToolbar() {
    const s = state;
    for (const [scope, button] of scopeButtons) {
      button.setAttribute("aria-pressed", String(scope === s.scope));
      const count = scope === "all" ? (s.servers ?? []).length : saved(scope).length;
      button.querySelector(".scope__count").textContent = count > 0 ? String(count) : "";
    }
    if (search.value !== text(s.filters?.query)) search.value = text(s.filters?.query);
    updateChips();

    const browse = s.browse ?? {};
    refreshButton.classList.toggle("refresh--running", Boolean(browse.running));
    if (browse.running) {
      if (stopShownAt === null) stopShownAt = Date.now();
      const inspected = browse.inspected ?? 0;
      refreshLabel.textContent = browse.stopping ? "Stopping\u2026" : "\u2715 Stop";
      refreshMeta.textContent = inspected > 0 ? `${browse.probed ?? 0}/${inspected}` : "contacting master";
      meter.classList.remove("hidden");
      meter.classList.toggle("meter--indeterminate", !(inspected > 0));
      meterFill.style.width = inspected > 0 ? `${Math.min(100, (100 * (browse.probed ?? 0)) / inspected)}%` : "";
      refreshButton.setAttribute("aria-disabled", String(Boolean(browse.stopping)));
      refreshButton.title = browse.background ? "Getting a fresh list behind this one. Stop" : "Stop";
    } else {
      stopShownAt = null;
      const anyList = Boolean(browse.finishedAt) || (s.servers ?? []).length > 0 || browse.error != null;
      refreshLabel.textContent = anyList ? "\u27F3 Refresh" : "Find servers";
      meter.classList.add("hidden");
      const age = anyList && listIsStale(s) ? timeAgo(browse.finishedAt) : null;
      refreshMeta.textContent = age ?? "";
      refreshButton.title = age
        ? `This list is from ${age}, so player counts have likely moved. Get it again (Ctrl+R)`
        : "Get the server list again (Ctrl+R)";
      refreshButton.setAttribute("aria-disabled", String(Boolean(s.joining)));
    }
    const hidden = Boolean(s.detailCollapsed);
    detailToggle.title = hidden ? "Show server details (Ctrl+D)" : "Hide server details (Ctrl+D)";
    detailToggle.setAttribute("aria-label", detailToggle.title);
    detailToggle.setAttribute("aria-pressed", String(!hidden));
  }

  // ---- headers ----
  function renderHeaders() {
    const sort = state.sort ?? DEFAULT_SORT;
    for (const [index, column] of COLUMNS.entries()) {
      const cell = headerCells[index];
      let key = column.sort;
      let label = column.label;
      if (column.key === "runs" && state.scope === "history") {
        key = "launched";
        label = "Played";
      }
      if (!key) {
        if (!column.hidden && cell.textContent !== label) fill(cell, label);
        cell.removeAttribute("aria-sort");
        continue;
      }
      const sorted = sort.column === key;
      cell.setAttribute("aria-sort", sorted ? (sort.direction === "asc" ? "ascending" : "descending") : "none");
      const arrow = sorted ? (sort.direction === "asc" ? " \u25B4" : " \u25BE") : "";
      const existing = cell.querySelector("button");
      if (existing && existing.dataset.sort === key && existing.textContent === label + arrow) continue;
      fill(cell, el("button", { type: "button", className: "sort", dataset: { sort: key }, tabIndex: -1,
        onclick: () => sortBy(key) }, label + arrow));
    }
  }

  function drawnColumns() {
    let count = 0;
    for (const cell of headerCells) {
      const style = typeof getComputedStyle === "function" ? getComputedStyle(cell) : null;
      if (!style || style.display !== "none") count += 1;
    }
    return Math.max(3, count);
  }

  // ---- rows ----
  function starCell(subject, { live }) {
    const address = subject.address;
    const starred = favoriteAddresses().has(address);
    const watched = watchedAddresses().has(address);
    const star = el("button", {
      type: "button", className: "mark mark--star", tabIndex: -1,
      "aria-pressed": String(starred),
      title: starred ? "Remove from favorites (F)" : "Add to favorites (F)",
      "aria-label": starred ? "Remove from favorites" : "Add to favorites",
      onclick: (event) => { event.stopPropagation(); toggleFavorite(subject); notify(); },
    }, icon("star"));
    const bell = live || watched ? el("button", {
      type: "button", className: "mark mark--bell", tabIndex: -1,
      "aria-pressed": String(watched),
      title: watched ? "Stop watching (W)" : "Watch: notify me when players join (W)",
      "aria-label": watched ? "Stop watching" : "Watch for players",
      onclick: (event) => { event.stopPropagation(); onToggleWatch(subject); },
    }, icon("bell")) : null;
    return el("td", { className: "col-star" }, el("span", { className: "marks" }, star, bell));
  }

  function occupancyCell(row) {
    const counts = occupancy(row.server);
    const fillShare = occupancyFill(counts);
    const trend = playerTrend(row, state.previousCounts);
    let label = occupancyText(counts);
    if (trend) label += `, ${trend.direction} from ${trend.previous} at the last check`;
    const figure = counts.clients == null ? DASH
      : counts.capacity == null ? String(counts.clients) : `${counts.clients}/${counts.capacity}`;
    const extra = fillShare.full ? el("span", { className: "occupancy__full" }, "Full")
      : counts.bots ? el("span", { className: "occupancy__bots", title: plural(counts.bots, "bot") }, icon("bot"), String(counts.bots))
        : null;
    return el("td", { className: `col-clients${fillShare.nearlyFull || fillShare.full ? " busy" : ""}`, title: label },
      el("span", { className: "sr-only" }, label),
      el("span", { className: "occupancy", "aria-hidden": "true" },
        el("span", { className: "occupancy__figure data" }, figure),
        trend ? el("span", { className: `trend trend--${trend.direction}` }, trend.direction === "up" ? "\u25B2" : "\u25BC") : null,
        extra,
        el("span", { className: "occupancy__bar" },
          el("span", { className: "occupancy__players", style: `width:${(fillShare.players * 100).toFixed(1)}%` }),
          el("span", { className: "occupancy__botshare", style: `width:${(fillShare.bots * 100).toFixed(1)}%` }))));
  }

  function mapCell(row) {
    const name = text(row.server?.current_map).trim() === "" ? DASH : mapName(row.server.current_map);
    const badge = mapNeedBadge(row.compatibility);
    return el("td", { className: "col-map", title: name },
      el("span", { className: "data" }, name),
      badge ? el("span", { className: `badge badge--${badge.kind}`, title: badge.title },
        badge.kind === "download" ? icon("download") : null, String(badge.count),
        el("span", { className: "sr-only" }, ` ${badge.title}`)) : null);
  }

  function pingCell(row) {
    const trip = roundTrip(row.server);
    return el("td", { className: "col-ping data", title: trip.title },
      trip.band ? el("span", { className: `dot ping--${trip.band}`, "aria-hidden": "true" }, "\u25CF") : null,
      el("span", { className: trip.band ? `ping--${trip.band}` : "" }, trip.text));
  }

  function nameCell(row, item, history) {
    const name = displayName(hostnameOf(row));
    const note = state.scope === "watching" ? watchedLine(item.entry ?? { address: row.address })
      : state.scope === "history" ? playedLabel(history.get(row.address)) : null;
    const found = playersFoundText(playersFound(row, state.filters?.query));
    let join = null;
    if (state.detailCollapsed) {
      const direct = joinsDirectly(row);
      join = el("button", {
        type: "button", className: "btn btn--sm row-join", tabIndex: -1,
        onclick: (event) => { event.stopPropagation(); onActivate(row.address); },
      }, compatibilityState(row) === "needs_maps" ? icon("download") : null,
      direct ? "Join this server" : "See what joining needs");
    }
    return el("td", { className: "col-name" },
      el("div", { className: "row-name truncate", title: `${name}\n${row.address}` }, name),
      note ? el("div", { className: "row-note quiet truncate" }, note) : null,
      found ? el("div", { className: "row-found quiet truncate" }, found) : null,
      join);
  }

  function liveRow(item, history) {
    const { row } = item;
    const server = row.server ?? {};
    const mode = gameType(server);
    const runs = state.scope === "history"
      ? playedLabel(history.get(row.address)) ?? DASH
      : shortVersion(server);
    return el("tr", { dataset: { address: row.address, kind: "live" }, tabIndex: -1, "aria-selected": "false" },
      starCell(row, { live: true }),
      nameCell(row, item, history),
      occupancyCell(row),
      mapCell(row),
      el("td", { className: "col-mode", title: mode.title }, mode.text),
      pingCell(row),
      el("td", { className: "col-runs data" }, runs));
  }

  function absentAction(entry, check) {
    if (check?.otherGame) {
      if (!playableGames(state.install).includes(check.otherGame)) return null;
      const wait = state.joining ? WAIT_FOR_JOIN : state.browse?.running ? WAIT_FOR_REFRESH : null;
      return el("button", {
        type: "button", className: "btn btn--sm", tabIndex: -1,
        "aria-disabled": String(wait !== null), title: wait,
        onclick: (event) => { event.stopPropagation(); if (wait === null) onGame(check.otherGame); },
      }, `Switch to ${gameLabel(check.otherGame)}`);
    }
    const reason = recheckUnavailableReason(entry.address);
    const checking = check?.status === "checking";
    return el("button", {
      type: "button", className: "btn btn--sm", tabIndex: -1,
      "aria-disabled": String(reason !== null), title: reason,
      onclick: (event) => {
        event.stopPropagation();
        if (recheckUnavailableReason(entry.address) === null) onCheck({ address: entry.address, queryPort: entry.queryPort });
      },
    }, checking ? "Checking\u2026" : "Check");
  }

  function noteAndAction(entry, span) {
    const check = state.checks?.get(entry.address);
    const note = absentNote(check);
    return el("td", { colSpan: span, className: "col-span" },
      el("span", { className: "absent-note", title: note.title }, note.text),
      absentAction(entry, check));
  }

  function entryName(entry, history) {
    const played = state.scope === "history" ? playedLabel(history.get(entry.address)) : null;
    const name = displayName(text(entry.hostname));
    return el("td", { className: "col-name" },
      el("div", { className: "row-name truncate", title: `${name}\n${entry.address}` }, name),
      played ? el("div", { className: "row-note quiet" }, played) : null);
  }

  function watchedRow(item, history, columns) {
    const { entry } = item;
    const reading = watchReading(entry.address);
    const line = watchedLine(entry);
    const noteCell = noteAndAction(entry, Math.max(1, columns - 3));
    if (line) noteCell.prepend(el("span", { className: "row-note quiet" }, line, " "));
    return el("tr", { dataset: { address: entry.address, kind: "watched" }, tabIndex: -1, className: "row--absent" },
      starCell(entry, { live: false }),
      entryName(entry, history),
      el("td", { className: "col-clients data" }, Number.isInteger(reading?.count) ? String(reading.count) : DASH),
      noteCell);
  }

  function absentRow(item, history, columns) {
    const { entry } = item;
    return el("tr", { dataset: { address: entry.address, kind: "absent" }, tabIndex: -1, className: "row--absent" },
      starCell(entry, { live: false }),
      entryName(entry, history),
      noteAndAction(entry, Math.max(1, columns - 2)));
  }

  function disclosureRow(item, columns) {
    return el("tr", { dataset: { address: "absent", kind: "disclosure" }, tabIndex: -1, className: "row--disclosure" },
      el("td", { colSpan: columns },
        el("button", {
          type: "button", className: "btn btn--utility btn--sm", tabIndex: -1, title: ABSENT_TITLE,
          "aria-expanded": String(item.open),
          onclick: (event) => { event.stopPropagation(); toggleAbsent(); },
        }, `${item.open ? "\u25BE" : "\u25B8"} ${item.count} offline`)));
  }

  function foldRow(item, columns) {
    const words = `${item.count} ${item.count === 1 ? "server" : "servers"} with no players`
      + (item.bots > 0 ? ` (${item.bots} with bots)` : "");
    return el("tr", { dataset: { address: "fold", kind: "fold" }, tabIndex: -1, className: "row--fold" },
      el("td", { colSpan: columns },
        el("button", {
          type: "button", className: "btn btn--utility btn--sm", tabIndex: -1,
          onclick: (event) => { event.stopPropagation(); changeChoices((s) => { s.showEmpty = true; }); },
        }, words)));
  }

  function toggleAbsent() {
    changeChoices((s) => { s.showAbsent = !s.showAbsent; });
  }

  let lastSignature = null;
  let lastRowsPaint = -Infinity;
  let pendingRows = null;
  let columns = COLUMNS.length;
  let items = [];
  let scopeFacts = null;

  function signature(history) {
    const prefs = preferences();
    return JSON.stringify([
      state.scope, state.sort, state.staleAt, prefs.pingGood, prefs.pingFair, columns, state.showAbsent,
      state.detailCollapsed, Boolean(state.joining), Boolean(state.browse?.running), text(state.filters?.query),
      [...favoriteAddresses()], [...watchedAddresses()], identity(state.install),
      state.scope === "history" ? [...history.values()].map((entry) => entry.lastLaunchedAt) : 0,
      state.scope === "watching" ? identity(watchReadings()) : 0,
      identity(state.previousCounts),
      items.map((item) => [item.kind, item.address, identity(item.row), item.count ?? 0,
        state.checks?.get(item.address)?.status ?? ""]),
    ]);
  }

  function placeholderText() {
    const scope = state.scope;
    const entries = scope === "all" ? [] : saved(scope);
    if (scope === "favorites" && entries.length === 0) return ["No favorites yet", "Star a server to keep it here."];
    if (scope === "watching" && entries.length === 0) {
      return ["Not watching any servers", "Turn on a server's bell and Quillmar tells you when players join it."];
    }
    if (scope === "history" && entries.length === 0) return ["Nothing played yet", "Servers you join from Quillmar appear here."];
    if (scope !== "all") return ["Nothing matches", "No saved server matches the current search and filters."];
    if (sweeping()) return ["Getting the server list", "Rows appear as each server answers."];
    if (state.browse?.error) {
      const wording = browseFailureWording(state.browse.error);
      return [wording.title, wording.remedy ?? wording.detail, "Nothing was reached, so nothing is listed."];
    }
    if ((state.servers ?? []).length > 0) {
      return ["Nothing matches", filtersActive(state.filters)
        ? "No server matches the current search and filters." : "The list is empty for this view."];
    }
    return ["No servers yet", "Press Find servers to ask the master server who is online."];
  }

  function paintRows() {
    pendingRows = null;
    lastRowsPaint = Date.now();
    const history = historyByAddress();
    columns = drawnColumns();
    scopeFacts = scopeItems(state, { entries: state.scope === "all" ? [] : saved(state.scope), history });
    items = scopeFacts.items;
    const next = signature(history);
    if (next !== lastSignature) {
      lastSignature = next;
      caption.textContent = CAPTIONS[state.scope] ?? CAPTIONS.all;
      renderHeaders();
      preserveFocus(tbody, () => {
        fill(tbody, items.map((item) => {
          switch (item.kind) {
            case "live": return liveRow(item, history);
            case "watched": return watchedRow(item, history, columns);
            case "absent": return absentRow(item, history, columns);
            case "disclosure": return disclosureRow(item, columns);
            default: return foldRow(item, columns);
          }
        }));
      });
      const stale = state.staleAt;
      staleBanner.classList.toggle("hidden", !stale);
      staleBanner.textContent = stale
        ? `This list is from ${stale}. The check just now did not finish, so these figures have not been re-asked.` : "";
      const empty = items.length === 0;
      table.classList.toggle("hidden", empty);
      placeholder.classList.toggle("hidden", !empty);
      if (empty) {
        const [title, ...lines] = placeholderText();
        fill(placeholder, el("h3", null, title), lines.filter(Boolean).map((line) => el("p", null, line)));
      }
    }
    markSelection();
  }

  function rowElements() {
    return [...tbody.rows];
  }

  function markSelection() {
    const rows = rowElements();
    let stop = null;
    for (const tr of rows) {
      const selected = tr.dataset.kind === "live" && tr.dataset.address === state.selected;
      if (tr.dataset.kind === "live") tr.setAttribute("aria-selected", String(selected));
      if (selected) stop = tr;
    }
    const holder = stop ?? rows.find((tr) => tr === document.activeElement) ?? rows[0] ?? null;
    for (const tr of rows) if (tr.tabIndex !== (tr === holder ? 0 : -1)) tr.tabIndex = tr === holder ? 0 : -1;
  }

  function scheduleRows() {
    if (!state.browse?.running || state.browse.background) {
      if (pendingRows !== null) clearTimeout(pendingRows);
      paintRows();
      return;
    }
    const since = Date.now() - lastRowsPaint;
    if (since >= ROW_REPAINT_MS) {
      if (pendingRows !== null) clearTimeout(pendingRows);
      paintRows();
    } else if (pendingRows === null) {
      pendingRows = setTimeout(() => { pendingRows = null; paintRows(); renderStatus(); }, ROW_REPAINT_MS - since);
    }
  }

  // ---- status bar ----
  function statusItem(textValue, props = {}) {
    return el("span", { className: "statusbar__item", ...props }, textValue);
  }

  function renderStatus() {
    const s = state;
    const parts = [];
    if (s.scope === "all") {
      const browse = s.browse ?? {};
      if (browse.error && !browse.running) {
        const wording = browseFailureWording(browse.error);
        parts.push(statusItem(wording.title, { className: "statusbar__item failed" }));
        if (wording.remedy) parts.push(statusItem(wording.remedy));
        parts.push(statusItem("details", { className: "statusbar__item details selectable", title: wording.detail, tabIndex: 0 }));
      } else if (!browse.running && !browse.finishedAt) {
        parts.push(statusItem("Not checked yet"));
      }
      if (browse.running || browse.finishedAt) {
        const answered = browse.running || !s.summary ? browse.answered ?? 0 : s.summary.getstatus_reachable ?? 0;
        parts.push(statusItem(`${answered} online`));
        if (filtersActive(s.filters)) parts.push(statusItem(`${scopeFacts?.present ?? 0} of ${(s.servers ?? []).length} shown`));
        if (s.summary && !browse.running) {
          parts.push(statusItem(`${s.summary.clients_reported ?? 0} players`));
          if (s.summary.bots_reported > 0) parts.push(statusItem(`${s.summary.bots_reported} bots`));
        }
        if (s.masterUnavailable) {
          parts.push(statusItem("Master server down: last known servers",
            { className: "statusbar__item warn", title: `The master server was not asked: ${s.masterUnavailable}` }));
        }
        const skipped = s.skippedPackages ?? [];
        if (skipped.length > 0) {
          parts.push(statusItem(`${skipped.length} unreadable map ${skipped.length === 1 ? "file" : "files"} skipped`,
            { title: skipped.map((item) => `${text(item.path)}: ${text(item.reason)}`).join("\n") }));
        }
        const offline = (s.nonResults ?? []).reduce((sum, group) => sum + (Number(group.count) || 0), 0);
        if (!browse.running && s.summary) {
          parts.push(el("button", { type: "button", className: "btn btn--utility btn--sm statusbar__button",
            id: "non-results", onclick: () => onShowNonResults() }, `${offline} offline`));
        }
        if (scopeFacts?.folded > 0) parts.push(statusItem(`${scopeFacts.folded} empty hidden`));
        if (browse.cancelled && !browse.running) parts.push(statusItem("stopped early"));
        if (browse.completedAt && !(browse.running && !browse.background)) parts.push(statusItem(browse.completedAt));
      }
    } else {
      const facts = scopeFacts ?? { present: 0, saved: 0, absent: 0 };
      const [one, many] = SCOPE_NOUNS[s.scope];
      parts.push(statusItem(`${facts.present} of ${facts.saved} ${facts.saved === 1 ? one : many} online`));
      if (s.showAbsent && s.scope !== "watching" && facts.absent > 0) {
        const entries = facts.absentEntries ?? [];
        parts.push(el("button", { type: "button", className: "btn btn--utility btn--sm statusbar__button",
          onclick: () => onCheck(entries.map((entry) => ({ address: entry.address, queryPort: entry.queryPort }))) },
        `Check the other ${entries.length}`));
      }
      if (s.scope === "watching" && alertError()) parts.push(statusItem(alertError(), { className: "statusbar__item failed" }));
      if (s.scope === "history" && facts.saved > 0) parts.push(clearHistoryButton());
    }
    preserveFocus(statusbar, () => fill(statusbar, parts));
  }

  let clearArmed = false;
  function clearHistoryButton() {
    return el("button", {
      type: "button", className: "btn btn--utility btn--sm statusbar__button", dataset: { focusKey: "clear-history" },
      onclick: () => {
        if (!clearArmed) {
          clearArmed = true;
          renderStatus();
          return;
        }
        clearArmed = false;
        clearHistory();
        update((s) => { s.selected = null; clearPreview(s); });
      },
      onblur: () => { if (clearArmed) { clearArmed = false; queueMicrotask(renderStatus); } },
    }, clearArmed ? "Click again to clear" : "Clear history");
  }

  // ---- live region ----
  function announcement() {
    const s = state;
    const check = s.selected != null ? s.checks?.get(s.selected) : null;
    if (check) {
      const address = s.selected;
      const name = text(check.dropped?.hostname) || address;
      if (check.status === "checking") return `Checking ${address}.`;
      if (check.status === "failed") return `The check of ${address} could not run. ${text(check.error)}`;
      if (check.otherGame) return `${name} answered for ${gameLabel(check.otherGame)} and was removed from the list.`;
      if (check.movedTo) return `${name} now publishes ${check.movedTo} as its game address.`;
      return `${name} is offline and was removed from the list.`;
    }
    if (s.scope !== "all") {
      const facts = scopeFacts ?? { present: 0, saved: 0, absent: 0 };
      const [, many] = SCOPE_NOUNS[s.scope];
      let words = `Showing ${many}. ${facts.present} of ${facts.saved} answered the last check.`;
      if (s.scope !== "watching" && !s.showAbsent && facts.absent > 0) words += ` ${facts.absent} offline hidden.`;
      return words;
    }
    const browse = s.browse ?? {};
    if (browse.running) return browse.background ? "" : sweepProgressText(browse);
    if (browse.error) {
      const wording = browseFailureWording(browse.error);
      return [`${wording.title}.`, wording.remedy, s.staleAt ? `The list from ${s.staleAt} is still on screen.` : null]
        .filter(Boolean).join(" ");
    }
    if (s.summary) return `${s.summary.getstatus_reachable ?? 0} servers answered out of ${s.summary.registered ?? 0} registered.`;
    return "";
  }

  function renderLive() {
    const words = announcement();
    if (live.textContent !== words) live.textContent = words;
  }

  function render() {
    renderToolbar();
    scheduleRows();
    renderStatus();
    renderLive();
  }

  // ---- keyboard grid and the row menu ----
  function rowOf(node) {
    const tr = node instanceof Element ? node.closest("tr") : null;
    return tr && tr.parentElement === tbody ? tr : null;
  }

  function liveRowData(tr) {
    if (!tr || tr.dataset.kind !== "live") return null;
    return (state.servers ?? []).find((row) => row.address === tr.dataset.address) ?? null;
  }

  function entryData(tr) {
    const item = items.find((known) => known.address === tr?.dataset.address && known.kind === tr?.dataset.kind);
    return item?.entry ?? null;
  }

  function select(tr) {
    if (!tr || tr.dataset.kind !== "live") return;
    const address = tr.dataset.address;
    if (state.selected !== address) update((s) => { s.selected = address; });
    onSelect(address);
  }

  function focusRow(tr) {
    if (!tr) return;
    for (const other of rowElements()) other.tabIndex = other === tr ? 0 : -1;
    tr.focus();
    select(tr);
  }

  function controlsOf(tr) {
    return [...tr.querySelectorAll("button, input")];
  }

  function openRowMenu(tr, event) {
    if (!tr) return;
    select(tr);
    const row = liveRowData(tr);
    const subject = row ?? entryData(tr);
    if (!subject) return;
    const address = subject.address;
    const items = [];
    if (row) {
      items.push({ label: joinsDirectly(row) ? "Join" : "Join\u2026", onSelect: () => onActivate(address) });
    }
    const starred = favoriteAddresses().has(address);
    items.push({ label: starred ? "Remove from favorites" : "Add to favorites",
      onSelect: () => { toggleFavorite(subject); notify(); } });
    if (row) {
      items.push({ label: "Refresh this server", disabled: recheckUnavailableReason(address) !== null,
        onSelect: () => onCheck({ address, queryPort: row.server?.endpoint?.query_port }) });
    }
    const watched = watchedAddresses().has(address);
    if (row || watched) {
      items.push({ label: watched ? "Stop watching" : "Watch for players", onSelect: () => onToggleWatch(subject) });
    }
    const hostname = row ? hostnameOf(row) : text(subject.hostname);
    items.push({ label: runsServer(address) ? "Open in Admin" : "I run this server\u2026",
      onSelect: () => onRunServer(address, hostname) });
    items.push({ label: "Copy address", onSelect: () => copyAddress(address) });
    openMenu(items, event ?? null, tr);
  }

  function copyAddress(address) {
    try {
      const pending = navigator.clipboard?.writeText(address);
      if (pending && typeof pending.catch === "function") pending.catch(() => {});
    } catch {
      // No clipboard: nothing to tell.
    }
  }

  tbody.addEventListener("click", (event) => {
    const tr = rowOf(event.target);
    if (!tr) return;
    if (event.target instanceof Element && event.target.closest("button") && tr.contains(event.target.closest("button"))) return;
    focusRow(tr);
  });
  tbody.addEventListener("dblclick", (event) => {
    const tr = rowOf(event.target);
    if (tr && tr.dataset.kind === "live" && !(event.target instanceof Element && event.target.closest("button"))) {
      onActivate(tr.dataset.address);
    }
  });
  tbody.addEventListener("contextmenu", (event) => {
    const tr = rowOf(event.target);
    if (!tr) return;
    event.preventDefault();
    openRowMenu(tr, event);
  });
  tbody.addEventListener("keydown", (event) => {
    const tr = rowOf(event.target);
    if (!tr) return;
    const rows = rowElements();
    const onRow = event.target === tr;
    const controls = controlsOf(tr);
    const at = controls.indexOf(event.target);
    let handled = true;
    if ((event.key === "F10" && event.shiftKey) || event.key === "ContextMenu") {
      openRowMenu(tr, null);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const index = rows.indexOf(tr) + (event.key === "ArrowDown" ? 1 : -1);
      if (index >= 0 && index < rows.length) focusRow(rows[index]);
    } else if (event.key === "Home" && onRow) {
      focusRow(rows[0]);
    } else if (event.key === "End" && onRow) {
      focusRow(rows[rows.length - 1]);
    } else if (event.key === "ArrowRight") {
      const next = onRow ? controls[0] : controls[at + 1];
      if (next) next.focus();
    } else if (event.key === "ArrowLeft" && !onRow) {
      if (at <= 0) tr.focus();
      else controls[at - 1].focus();
    } else if (event.key === "Escape" && !onRow) {
      tr.focus();
    } else if (event.key === " " && onRow) {
      select(tr);
    } else if (event.key === "Enter" && onRow) {
      if (tr.dataset.kind === "live") onActivate(tr.dataset.address);
      else if (tr.dataset.kind === "disclosure") toggleAbsent();
      else if (tr.dataset.kind === "fold") changeChoices((s) => { s.showEmpty = true; });
    } else {
      handled = false;
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  });

  function focusFirstRow() {
    const rows = rowElements();
    const target = rows.find((tr) => tr.tabIndex === 0) ?? rows[0];
    if (target) target.focus();
  }

  function focusSearch() {
    search.focus();
    search.select?.();
  }

  // Narrow windows drop columns; spanning cells must span what is drawn.
  if (typeof window !== "undefined") {
    window.addEventListener("resize", () => {
      if (drawnColumns() !== columns) paintRows();
    });
  }
  const ageTimer = setInterval(() => renderToolbar(), AGE_REWRITE_MS);
  if (typeof ageTimer?.unref === "function") ageTimer.unref();

  renderHeaders();

  return {
    render, toolbar, listPane, statusbar, live, selectScope, reveal, focusSearch, focusFirstRow,
    nonResultsBreakdown,
  };
}
