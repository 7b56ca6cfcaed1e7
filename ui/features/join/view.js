// The join pane drawn from the store: the server's header and facts, then
// the outcome, the install list or what the join needs, the action bar,
// the players, the check and launch lines and the fold. A render whose
// inputs did not change draws nothing, so a sweep's counters never replace
// a button between press and release; focus survives by focus key.
import { historyByAddress, isFavorite } from "../../lib/bookmarks.js";
import { el, fill, focusKeySelector, preserveFocus } from "../../lib/dom.js";
import { playableGames } from "../../lib/session.js";
import { state, update } from "../../lib/store.js";
import { selectedRow } from "../servers/selectors.js";
import { facts, goneView, header, historyLine, lines, moreFold, players } from "./detail.js";
import { discordPresence, presenceOffered } from "./presence.js";
import { actionBar, installSection, needsSection, outcomeSection } from "./sections.js";
import {
  currentMapFetchable, primaryAction, readinessOf, shoppingTotals, verdictOf, withChoice,
} from "./selectors.js";
import { choicesOf } from "./state.js";

const plain = (value) => (value instanceof Map || value instanceof Set ? [...value] : value);

function sameValue(a, b) {
  if (Object.is(a, b)) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  try {
    return JSON.stringify(a, (key, value) => plain(value)) === JSON.stringify(b, (key, value) => plain(value));
  } catch {
    return false;
  }
}

function sameSnapshot(a, b) {
  return a !== null && b !== null && a.length === b.length && a.every((value, index) => sameValue(value, b[index]));
}

// `alerts`: {playerAlert, setAlertThreshold, THRESHOLDS} when the player
// alerts are on the page, else null (no watch marks are drawn).
export function joinView({
  root, onInstallServerFiles = () => {}, onJoin = () => {}, onRecheck = () => {},
  onTogglePlayerAlert = () => {}, alerts = null,
} = {}) {
  // Kept for the whole run, so they survive a change of selection.
  const flags = { allPlayersShown: false, moreOpen: false, copiedAddress: null };
  let last = null;
  let lastGame;
  let lastAddress;
  let focusJoinFor = null;
  root.classList.add("join-pane");

  const redraw = () => render();
  const watchOf = (address) => {
    if (!alerts || typeof alerts.playerAlert !== "function") return null;
    try {
      return alerts.playerAlert(state.game, address) ?? null;
    } catch {
      return null;
    }
  };

  function inputs(s) {
    const address = s.selected ?? null;
    const row = selectedRow(s);
    const check = address === null ? null : s.checks?.get?.(address) ?? null;
    const preview = row && s.preview?.address === address ? s.preview : null;
    const result = row && s.joinResult?.address === address ? s.joinResult : null;
    const history = address === null ? null : historyLine(historyByAddress().get(address));
    return { address, row, check, preview, result, history };
  }

  function snapshotOf(s, given) {
    const { address, row, check, preview, result, history } = given;
    return [
      s.game, address, row, check, address === null ? null : s.checkedAt?.get?.(address) ?? null,
      Boolean(s.browse?.running), Boolean(s.browse?.background), s.browse?.finishedAt ?? null,
      preview, s.previewProgress ?? null, s.previewError ?? null, choicesOf(s), s.installRun ?? null,
      Boolean(s.joining), s.joinError ?? null, result, playableGames(s.install).join(","),
      address === null ? false : isFavorite(address), address === null ? null : watchOf(address), history,
      flags.allPlayersShown, flags.moreOpen, flags.copiedAddress, presenceOffered(s), discordPresence(),
    ];
  }

  function placeholder() {
    return el("div", { className: "placeholder" },
      el("h2", null, "No server selected"), el("p", null, "Pick one to see what it needs."));
  }

  function pane(s, given) {
    const { address, row, check, preview, result, history } = given;
    if (!row) {
      if (!check || !check.dropped) return [placeholder()];
      return [goneView({ s, address, check, playable: playableGames(s.install), onRecheck })];
    }
    const server = row.server ?? {};
    const choices = choicesOf(s);
    const totals = shoppingTotals(preview, choices);
    const verdict = verdictOf(preview, row);
    const pricing = s.previewProgress != null && !preview;
    const action = primaryAction(totals, verdict, Boolean(s.joining));
    const ctx = {
      s, row, server, game: s.game, alerts, flags, redraw, history, onRecheck, onTogglePlayerAlert,
    };
    const main = [];
    if (result) main.push(outcomeSection(result));
    if (s.installRun) main.push(installSection(s.installRun));
    if (!result && !s.installRun) {
      main.push(needsSection({
        verdict, pricing, progress: s.previewProgress, totals, preview, previewError: s.previewError, server, choices,
        onChoose: (name, id) => update((next) => { next.choices = withChoice(choicesOf(next), name, id); }),
      }));
    }
    const bar = actionBar({
      result,
      readiness: readinessOf(preview, row),
      verdict,
      fetchable: currentMapFetchable(preview, server.current_map, choices),
      currentMap: server.current_map,
      totals,
      action,
      disabled: Boolean(s.joining) || pricing || check?.status === "checking",
      joinError: s.joinError,
      discordRunning: presenceOffered(s),
      onPrimary: () => {
        if (action.action === "server_files") onInstallServerFiles(row);
        else onJoin(row, action.acceptIncomplete);
      },
      onBack: () => update((next) => { next.joinResult = null; }),
    });
    return [header(ctx), facts(server), ...main, bar, players(server, flags, redraw), lines(ctx), moreFold(ctx)];
  }

  function carryOutFocus(address) {
    if (focusJoinFor === null) return;
    if (focusJoinFor !== address) {
      focusJoinFor = null;
      return;
    }
    const button = root.querySelector(focusKeySelector("join"));
    if (button && !button.disabled) {
      button.focus();
      focusJoinFor = null;
    }
  }

  function render() {
    const s = state;
    const given = inputs(s);
    const snapshot = snapshotOf(s, given);
    if (!sameSnapshot(snapshot, last)) {
      last = snapshot;
      const keepScroll = s.game === lastGame && given.address === lastAddress;
      const scrollTop = root.scrollTop;
      preserveFocus(root, () => fill(root, ...pane(s, given)));
      root.scrollTop = keepScroll ? scrollTop : 0;
      lastGame = s.game;
      lastAddress = given.address;
    }
    carryOutFocus(given.address);
  }

  function focusJoin(address) {
    focusJoinFor = address;
    render();
  }

  return { render, focusJoin };
}
