// The server's own pieces of the pane: the header with its marks and the
// refresh of this one server, the six facts, the players, the check and
// launch lines, the "More about this server" fold and the gone view. Every
// name and figure from outside is set as text.
import { isFavorite, toggleFavorite } from "../../lib/bookmarks.js";
import { el } from "../../lib/dom.js";
import {
  DASH, clockTime, engineLabel, gameType, launchedLabel, mapName, occupancy, occupancyText, playerRoster,
  rosterShortfall, roundTrip, shortVersion,
} from "../../lib/format.js";
import { icon } from "../../lib/icons.js";
import { closePopover, openPopover } from "../../lib/popover.js";
import { reportPageError } from "../../lib/page-errors.js";
import { trimWhiteSpace } from "../../lib/whitespace.js";
import { displayName, hostnameOf, nonResultReason, text } from "../servers/format.js";
import { canRecheck, recheckUnavailableReason } from "../servers/selectors.js";
import { checksumText, downloadsText, goneWording, pingLimitText, reservedText } from "./format.js";
import { PLAYERS_SHOWN } from "./state.js";

export const HISTORY_TITLE = "Last time Quillmar started the game on this server.";
export const PLAYER_PING_TITLE = "The ping this server measured for each player, in milliseconds.";

// ---- header ----

function starMark(row, redraw) {
  const starred = isFavorite(row.address);
  return el("button", {
    type: "button",
    className: "mark mark--star detail-mark",
    "aria-pressed": String(starred),
    title: starred ? "Remove from Favorites (F)" : "Keep this server in Favorites (F)",
    dataset: { focusKey: "detail-star" },
    onclick: () => { toggleFavorite(row); redraw(); },
  }, icon("star", { outline: !starred }), el("span", null, "Favorite"));
}

function ruleName(threshold) {
  return `Watch rule: notify at ${threshold} ${threshold === 1 ? "player" : "players"}`;
}

function openWatchRule(anchor, { row, watch, game, alerts, onTogglePlayerAlert, redraw }) {
  const thresholds = Array.isArray(alerts.THRESHOLDS) ? alerts.THRESHOLDS : [];
  const choose = (threshold) => {
    alerts.setAlertThreshold(game, row.address, threshold);
    closePopover({ restoreFocus: true });
    redraw();
  };
  openPopover(anchor, "Watch rule",
    el("div", { className: "popover__head" }, el("h3", { className: "popover__title" }, "Notify me when")),
    el("div", { className: "popover__body watch-rule" },
      el("p", { className: "quiet" }, "players reach"),
      el("div", { role: "radiogroup", "aria-label": "Players needed", className: "watch-rule__choices" },
        thresholds.map((threshold) => el("label", { className: "watch-rule__choice" },
          el("input", {
            type: "radio", name: "watch-threshold", value: String(threshold),
            checked: threshold === watch.threshold, onchange: () => choose(threshold),
          }), el("span", null, String(threshold))))),
      el("p", { className: "quiet" }, "Bots are not counted.")),
    el("div", { className: "popover__foot" },
      el("button", {
        type: "button", className: "btn btn--sm btn--utility",
        onclick: () => { closePopover({ restoreFocus: true }); onTogglePlayerAlert(row); },
      }, "Stop watching")));
}

function watchMarks(ctx) {
  const { row, alerts, game, onTogglePlayerAlert } = ctx;
  if (!alerts) return [];
  const watch = alerts.playerAlert(game, row.address) ?? null;
  const marks = [el("button", {
    type: "button",
    className: "mark mark--bell detail-mark",
    "aria-pressed": String(watch !== null),
    title: watch ? "Stop notifying me about this server (W)" : "Notify me when players join this server (W)",
    dataset: { focusKey: "detail-player-alert" },
    onclick: () => onTogglePlayerAlert(row),
  }, icon("bell", { outline: watch === null }), el("span", null, watch ? "Watching" : "Watch"))];
  if (watch) {
    const rule = el("button", {
      type: "button",
      className: "btn btn--sm btn--utility detail-rule",
      "aria-label": ruleName(watch.threshold),
      "aria-haspopup": "dialog",
      "aria-expanded": "false",
      title: "When to notify",
      dataset: { focusKey: "detail-watch-rule" },
    }, `${watch.threshold}+`, el("span", { "aria-hidden": "true" }, " \u25BE"));
    rule.addEventListener("click", () => openWatchRule(rule, { ...ctx, watch }));
    marks.push(rule);
  }
  return marks;
}

function refreshTitle(s, address) {
  const reason = recheckUnavailableReason(address, s);
  if (reason) return reason;
  const at = Date.parse(s.checkedAt?.get?.(address) ?? s.browse?.finishedAt ?? "");
  if (Number.isFinite(at)) return `Figures from ${clockTime(new Date(at))}. Refresh this server (R)`;
  return "Refresh this server (R)";
}

function refreshButton({ s, row, onRecheck }) {
  const checking = s.checks?.get?.(row.address)?.status === "checking";
  return el("button", {
    type: "button",
    className: `btn btn--icon detail-recheck${checking ? " spinning" : ""}`,
    "aria-label": checking ? "Refreshing this server" : "Refresh this server",
    "aria-disabled": canRecheck(row.address, s) ? null : "true",
    title: refreshTitle(s, row.address),
    dataset: { focusKey: "detail-recheck" },
    onclick: () => onRecheck(row),
  }, icon("reload", { outline: true }));
}

export function header(ctx) {
  const name = displayName(hostnameOf(ctx.row));
  return el("header", { className: "detail-head" },
    el("h2", { className: "display detail-title", title: name }, name),
    el("div", { className: "marks detail-marks" }, starMark(ctx.row, ctx.redraw), watchMarks(ctx), refreshButton(ctx)));
}

// ---- facts ----

function fact(term, value, title = null) {
  return el("div", { className: "fact", title },
    el("dt", { className: "label" }, term),
    el("dd", { className: "data" }, value));
}

export function facts(server) {
  const counts = occupancy(server);
  let players = DASH;
  if (counts.clients != null) {
    const full = counts.capacity != null && counts.clients >= counts.capacity;
    players = [el("span", { className: full ? "fact__full" : null }, String(counts.clients)),
      counts.capacity != null ? `/${counts.capacity}` : null];
  }
  const trip = roundTrip(server);
  const ping = trip.band
    ? [el("span", { className: `dot ping--${trip.band}`, "aria-hidden": "true" }, "\u25CF"), trip.text]
    : trip.text;
  const map = trimWhiteSpace(text(server?.current_map));
  const mode = gameType(server);
  return el("dl", { className: "facts" },
    fact("Players", players, occupancyText(counts)),
    fact("Bots", counts.bots != null ? String(counts.bots) : "none"),
    fact("Ping", ping, trip.title),
    fact("Map", map === "" ? DASH : mapName(map), map === "" ? "This server did not publish its map." : map),
    fact("Mode", mode.text, mode.title),
    fact("Version", shortVersion(server), engineLabel(server)));
}

// ---- players ----

const figure = (value) => (Number.isInteger(value) ? String(value) : DASH);

export function players(server, flags, redraw) {
  const roster = playerRoster(server);
  if (roster.length === 0) return null;
  const withKills = roster.some((player) => Number.isInteger(player?.kills));
  const shown = flags.allPlayersShown ? roster : roster.slice(0, PLAYERS_SHOWN);
  const head = el("tr", null,
    el("th", { scope: "col" }, "Player"),
    withKills ? el("th", { scope: "col", className: "num" }, "Kills") : null,
    withKills ? el("th", { scope: "col", className: "num" }, "Deaths") : null,
    el("th", { scope: "col", className: "num", title: PLAYER_PING_TITLE }, "Ping"));
  const rows = shown.map((player) => {
    const name = trimWhiteSpace(text(player?.name));
    return el("tr", null,
      el("td", { className: name === "" ? "player player--unnamed" : "player", title: name === "" ? null : name },
        name === "" ? "No name" : name),
      withKills ? el("td", { className: "num data" }, figure(player?.kills)) : null,
      withKills ? el("td", { className: "num data" }, figure(player?.deaths)) : null,
      el("td", { className: "num data" }, figure(player?.ping)));
  });
  const toggleAll = roster.length > PLAYERS_SHOWN
    ? el("button", {
      type: "button", className: "btn btn--sm btn--utility detail-players",
      dataset: { focusKey: "detail-players" },
      onclick: () => { flags.allPlayersShown = !flags.allPlayersShown; redraw(); },
    }, flags.allPlayersShown ? "Show fewer" : `Show all ${roster.length}`)
    : null;
  const shortfall = rosterShortfall(server, roster.length);
  return el("section", { className: "detail-players-section" },
    el("table", { className: "players" },
      el("caption", { className: "label" }, "Players on this server"),
      el("thead", null, head), el("tbody", null, rows)),
    toggleAll,
    shortfall ? el("p", { className: "quiet" }, shortfall) : null);
}

// ---- check and launch lines ----

export function lines({ s, row, history }) {
  const check = s.checks?.get?.(row.address);
  const foreground = Boolean(s.browse?.running) && !s.browse?.background;
  const failed = check?.status === "failed" && !foreground
    ? el("p", { className: "note note--bad", role: "alert" }, `The check could not run. ${check.error ?? ""}`)
    : null;
  const launched = history ? el("p", { className: "quiet detail-history", title: HISTORY_TITLE }, history) : null;
  if (!failed && !launched) return null;
  return el("div", { className: "stack--tight detail-lines" }, failed, launched);
}

export function historyLine(entry) {
  return entry ? launchedLabel(entry) : null;
}

// ---- "More about this server" ----

function copyAddress(address, flags, redraw) {
  try {
    const clipboard = globalThis.navigator?.clipboard;
    if (!clipboard || typeof clipboard.writeText !== "function") return;
    clipboard.writeText(address).then(() => {
      flags.copiedAddress = address;
      redraw();
    }, (error) => reportPageError(error, "copy of the server address"));
  } catch (error) {
    // The address stays selectable beside the button.
    reportPageError(error, "copy of the server address");
  }
}

function term(name, ...value) {
  return [el("dt", null, name), el("dd", null, ...value)];
}

export function moreFold({ row, server, flags, redraw }) {
  const open = Boolean(flags.moreOpen);
  const toggleMore = el("button", {
    type: "button",
    className: "btn btn--utility detail-more",
    "aria-expanded": String(open),
    dataset: { focusKey: "detail-more" },
    onclick: () => { flags.moreOpen = !flags.moreOpen; redraw(); },
  }, el("span", { className: "chevron", "aria-hidden": "true" }, "\u203A"), "More about this server");
  if (!open) return el("section", { className: "detail-more-section" }, toggleMore);
  const rotation = Array.isArray(server?.rotation) ? server.rotation.map(text).filter((name) => name !== "") : [];
  const limit = pingLimitText(server?.minimum_ping, server?.maximum_ping);
  const reserved = reservedText(server?.reserved_slots);
  const copied = flags.copiedAddress === row.address;
  return el("section", { className: "detail-more-section" }, toggleMore,
    el("dl", { className: "kv detail-more-list" },
      term("Address", el("span", { className: "data selectable" }, row.address), " ",
        el("button", {
          type: "button", className: "btn btn--sm btn--utility detail-copy",
          dataset: { focusKey: "detail-copy" },
          onclick: () => copyAddress(row.address, flags, redraw),
        }, copied ? "Copied" : "Copy")),
      term("Map list", rotation.length > 0 ? rotation.join(", ") : "not published"),
      term("Downloads", downloadsText(server?.allow_download)),
      term("Checksum", checksumText(server?.map_checksum)),
      limit ? term("Ping limit", limit) : null,
      reserved ? term("Reserved", reserved) : null,
      term("Build", engineLabel(server))));
}

// ---- the gone view ----

export function goneView({ s, address, check, playable, onRecheck }) {
  const name = text(check?.dropped?.hostname);
  const wording = goneWording(check, address, playable, nonResultReason);
  const checking = check?.status === "checking";
  const reason = recheckUnavailableReason(address, s);
  return el("div", { className: "stack detail-gone" },
    el("header", { className: "detail-head" },
      el("h2", { className: "display detail-title detail-title--gone", title: displayName(name) }, displayName(name))),
    el("p", { className: "data selectable" }, address),
    el("div", { className: "stack--tight" },
      el("p", { className: "label" }, "Last check"),
      el("h3", { className: "display heading-sm" }, wording.headline),
      el("p", { className: "verdict-note" }, wording.detail)),
    el("button", {
      type: "button",
      className: "btn btn--block detail-recheck",
      "aria-disabled": reason ? "true" : null,
      title: reason ?? "Check this server again",
      dataset: { focusKey: "detail-recheck" },
      onclick: () => onRecheck({ address, server: { endpoint: { query_port: check?.dropped?.queryPort } } }),
    }, checking ? "Checking\u2026" : "Check again"));
}

