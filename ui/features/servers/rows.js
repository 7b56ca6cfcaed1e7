// The server table's rows: a live server's cells, a saved entry that is
// absent from the list (watched or not) with its note and action, the
// offline disclosure and the fold of empty servers. Every server, map and
// player name goes in as text, never as markup.
import { favoriteAddresses, toggleFavorite } from "../../lib/bookmarks.js";
import { el } from "../../lib/dom.js";
import {
  DASH, gameType, mapName, occupancy, occupancyFill, occupancyText, playedLabel, playersFoundText, plural,
  roundTrip, shortVersion,
} from "../../lib/format.js";
import { icon, iconBefore } from "../../lib/icons.js";
import { WAIT_FOR_JOIN, WAIT_FOR_REFRESH } from "../../lib/open-server.js";
import { playableGames } from "../../lib/session.js";
import { notify, state } from "../../lib/store.js";
import { showEmpty, toggleAbsent } from "./choices.js";
import { displayName, gameLabel, hostnameOf, mapNeedBadge, nonResultReason, text } from "./format.js";
import {
  compatibilityState, joinsDirectly, playerTrend, playersFound, recheckUnavailableReason,
} from "./selectors.js";

const NEVER_CHECKED = "Not in the list the master server returned. Check it on its own to be sure.";
const ABSENT_TITLE = "These were not in the list the master server returned, so they were never asked. "
  + "Servers saved under another game always end up here.";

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
  // A screen reader reads the cell's label; what is drawn is for the eye:
  // the figures (the grid's first item, a text of their own), then the
  // trend and the extra, and the bar under them (servers.css). The bar's
  // shares are the sizes of its two background layers, given as a plain
  // property: custom properties in an element's own style cost the page
  // engine memory it keeps each time the row is drawn.
  const players = `${(fillShare.players * 100).toFixed(1)}%`;
  const filled = `${((fillShare.players + fillShare.bots) * 100).toFixed(1)}%`;
  return el("td", { className: `col-clients${fillShare.nearlyFull || fillShare.full ? " busy" : ""}`, title: label,
    "aria-label": label },
    el("span", { className: "occupancy", "aria-hidden": "true" },
      figure,
      trend ? el("span", { className: `trend trend--${trend.direction}` }, trend.direction === "up" ? "\u25B2" : "\u25BC") : null,
      extra,
      el("span", { className: "occupancy__bar", style: `background-size:${players} 100%,${filled} 100%` })));
}

// The map, and below it the mode when the window is too narrow for the
// Mode column (`modeUnderMap`).
function mapCell(row, mode, modeUnderMap) {
  const name = text(row.server?.current_map).trim() === "" ? DASH : mapName(row.server.current_map);
  const badge = mapNeedBadge(row.compatibility);
  return el("td", { className: "col-map", title: name },
    el("span", { className: "data cell-cap" }, name),
    badge ? el("span", { className: `badge badge--${badge.kind}`, title: badge.title },
      badge.kind === "download" ? icon("download") : null, String(badge.count),
      el("span", { className: "sr-only" }, ` ${badge.title}`)) : null,
    modeUnderMap ? el("div", { className: "map-mode quiet cell-cap", "aria-hidden": "true" }, mode.text) : null);
}

// The band's dot is the cell's `::before` (servers.css).
function pingCell(row) {
  const trip = roundTrip(row.server);
  return el("td", { className: `col-ping data${trip.band ? ` ping-dot ping--${trip.band}` : ""}`, title: trip.title }, trip.text);
}

function entryName(entry, history) {
  const played = state.scope === "history" ? playedLabel(history.get(entry.address)) : null;
  const name = displayName(text(entry.hostname));
  return el("td", { className: "col-name" },
    el("div", { className: "row-name truncate", dataset: { hover: `${name}\n${entry.address}` } }, name),
    played ? el("div", { className: "row-note quiet" }, played) : null);
}

// The row builders, given the section's actions and the watch monitor
// (neighbours.js). `history` maps addresses to their played entries;
// `columns` is the count of columns drawn, which spanning cells span, and
// `modeUnderMap` whether the Mode column is one a narrow window dropped.
export function rowBuilders({
  onActivate = () => {}, onToggleWatch = () => {}, onGame = () => {}, onCheck = () => {}, watch,
} = {}) {
  function starCell(subject, { live }) {
    const address = subject.address;
    const starred = favoriteAddresses().has(address);
    const watched = watch.watchedAddresses().has(address);
    const star = el("button", {
      type: "button", className: `mark mark--star ${iconBefore("star")}`, tabIndex: -1,
      "aria-pressed": String(starred),
      title: starred ? "Remove from favorites (F)" : "Add to favorites (F)",
      "aria-label": starred ? "Remove from favorites" : "Add to favorites",
      onclick: (event) => { event.stopPropagation(); toggleFavorite(subject); notify(); },
    });
    const bell = live || watched ? el("button", {
      type: "button", className: `mark mark--bell ${iconBefore("bell")}`, tabIndex: -1,
      "aria-pressed": String(watched),
      title: watched ? "Stop watching (W)" : "Watch: notify me when players join (W)",
      "aria-label": watched ? "Stop watching" : "Watch for players",
      onclick: (event) => { event.stopPropagation(); onToggleWatch(subject); },
    }) : null;
    return el("td", { className: "col-star marks" }, star, bell);
  }

  function nameCell(row, item, history) {
    const name = displayName(hostnameOf(row));
    const note = state.scope === "watching" ? watch.watchedLine(item.entry ?? { address: row.address })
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
      el("div", { className: "row-name truncate", dataset: { hover: `${name}\n${row.address}` } }, name),
      note ? el("div", { className: "row-note quiet truncate" }, note) : null,
      found ? el("div", { className: "row-found quiet truncate" }, found) : null,
      join);
  }

  function liveRow(item, history, modeUnderMap) {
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
      mapCell(row, mode, modeUnderMap),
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

  function watchedRow(item, history, columns) {
    const { entry } = item;
    const reading = watch.watchReading(entry.address);
    const line = watch.watchedLine(entry);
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
          onclick: (event) => { event.stopPropagation(); showEmpty(); },
        }, words)));
  }

  function rowOf(item, history, columns, modeUnderMap) {
    switch (item.kind) {
      case "live": return liveRow(item, history, modeUnderMap);
      case "watched": return watchedRow(item, history, columns);
      case "absent": return absentRow(item, history, columns);
      case "disclosure": return disclosureRow(item, columns);
      default: return foldRow(item, columns);
    }
  }

  // The row element for one item of the scope.
  return (item, history, columns, modeUnderMap = false) => asGridRow(rowOf(item, history, columns, modeUnderMap));
}

// The rows are laid out as grids rather than as a table (servers.css), so
// each tells a screen reader what it is, and a spanning cell spans its
// columns of the grid.
function asGridRow(tr) {
  tr.setAttribute("role", "row");
  for (const cell of tr.cells) {
    cell.setAttribute("role", "gridcell");
    if (cell.colSpan > 1) {
      cell.setAttribute("aria-colspan", String(cell.colSpan));
      cell.style.gridColumn = `span ${cell.colSpan}`;
    }
  }
  return tr;
}
