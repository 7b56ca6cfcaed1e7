// The join pane's flows: selecting and pricing a server, its own files,
// the join itself, install progress and the Discord check. Overlapping
// calls are kept apart by the preview and join generations: only the
// latest selection's preview and the latest join's answer are stored.
import { errorText } from "../../lib/bridge.js";
import { recordLaunch } from "../../lib/bookmarks.js";
import { generations, session } from "../../lib/session.js";
import { quietly } from "../../lib/page-errors.js";
import { trackEvent } from "../../lib/shell.js";
import { notify, state, update } from "../../lib/store.js";
import { rememberReadyJoin, retainBackgroundRow } from "../servers/reducers.js";
import { compatibilityState, joinsDirectly, publishesServerFiles } from "../servers/selectors.js";
import * as defaultApi from "./api.js";
import { discordCheck } from "./presence.js";
import {
  failuresLine, joinSource, mergeInstallProgress, selectedCandidateIds, shoppingTotals,
} from "./selectors.js";
import { PREVIEW_SETTLE_MS, QUICK_EXIT_SECONDS, choicesOf, placeholderProgress } from "./state.js";

// A launched result once its game has ended: cleared, or marked as ended
// within seconds of its start.
function afterExit(result, seconds) {
  if (seconds !== null && seconds < QUICK_EXIT_SECONDS) return { ...result, ended: { seconds } };
  return null;
}

const rowFor = (address) => (Array.isArray(state.servers) ? state.servers : [])
  .find((row) => row.address === address) ?? null;

// A row is priced unless it is ready as listed: compatible, and with no
// download list of its own that the join would have to install first.
export function needsPricing(row) {
  return compatibilityState(row) !== "compatible" || publishesServerFiles(row);
}

export function joinController({
  showPane = () => {}, focusJoin = () => {}, onFilesChanged = () => {},
  api = defaultApi, now = () => Date.now(),
} = {}) {
  let timer = null;
  let origin = null;
  const checkDiscord = discordCheck({ commands: api, now });

  function onProgress(message) {
    if (!state.installRun) return;
    update((s) => { s.installRun = mergeInstallProgress(s.installRun, message); });
  }
  quietly(() => api.onInstallProgress(onProgress));

  // The launched state lasts while the game runs: when the watch reports
  // the end of play, a game that ran leaves the pane to the server's
  // details, and one that ended within seconds says so. An end heard before
  // the join's own answer (a program that could not start at all) is kept
  // for that answer.
  let lastExit = null;
  function onGameExited(payload) {
    const seconds = Number.isFinite(payload?.seconds) && payload.seconds >= 0 ? payload.seconds : null;
    lastExit = { seconds };
    if (state.joinResult?.outcome?.launch !== "launched" || state.joinResult.ended) return;
    update((s) => { s.joinResult = afterExit(s.joinResult, seconds); });
  }
  quietly(() => api.onGameExited?.(onGameExited));

  async function price(address, token) {
    if (!generations.preview.isCurrent(token)) return;
    try {
      const preview = await api.previewJoin(session(), address, (message) => {
        if (generations.preview.isCurrent(token)) update((s) => { s.previewProgress = message; });
      });
      if (!generations.preview.isCurrent(token)) return;
      update((s) => {
        s.preview = preview;
        s.previewProgress = null;
      });
    } catch (error) {
      if (!generations.preview.isCurrent(token)) return;
      update((s) => {
        s.previewProgress = null;
        s.previewError = errorText(error);
      });
    }
  }

  function select(address, source) {
    if (source) origin = { address, source };
    else if (origin && origin.address !== address) origin = null;
    const token = generations.preview.next();
    if (timer !== null) clearTimeout(timer);
    timer = null;
    update((s) => {
      s.selected = address;
      s.preview = null;
      s.previewProgress = null;
      s.previewError = null;
      s.choices = new Map();
      s.installRun = null;
      s.joinResult = null;
      s.joinError = null;
    });
    quietly(checkDiscord);
    const row = rowFor(address);
    if (row) trackEvent({ event: "server_selected", ready: compatibilityState(row) === "compatible" });
    if (!row || !needsPricing(row)) return;
    update((s) => { s.previewProgress = placeholderProgress(); });
    timer = setTimeout(() => {
      timer = null;
      quietly(() => price(address, token));
    }, PREVIEW_SETTLE_MS);
  }

  function busy(address) {
    return Boolean(state.joining) || state.checks?.get?.(address)?.status === "checking";
  }

  function activate(address, source) {
    if (state.selected !== address) select(address, source);
    else if (source) origin = { address, source };
    const row = rowFor(address);
    if (row && joinsDirectly(row) && !busy(address)) {
      return getAndJoin(row, compatibilityState(row) !== "compatible");
    }
    if (state.detailCollapsed) quietly(showPane);
    quietly(() => focusJoin(address));
    return Promise.resolve();
  }

  function begin(row, installRun) {
    update((s) => {
      s.joinError = null;
      s.joinResult = null;
      s.joining = true;
      retainBackgroundRow(s, row.address);
      s.installRun = installRun;
    });
  }

  function fail(token, error) {
    if (!generations.join.isCurrent(token)) return;
    update((s) => {
      s.joining = false;
      s.installRun = null;
      s.joinError = errorText(error);
    });
  }

  async function getServerFiles(row) {
    if (!row || typeof row.address !== "string") return;
    const token = generations.join.next();
    const previewToken = generations.preview.current();
    const address = row.address;
    const onPreviewProgress = (message) => {
      if (generations.preview.isCurrent(previewToken) && state.selected === address) {
        update((s) => { s.previewProgress = message; });
      }
    };
    begin(row, { items: new Map() });
    let result;
    try {
      result = await api.installServerFiles(session(), address, onPreviewProgress);
    } catch (error) {
      fail(token, error);
      return;
    }
    quietly(onFilesChanged);
    if (!generations.join.isCurrent(token)) return;
    update((s) => {
      s.joining = false;
      s.installRun = null;
      // Another selection keeps its own preview; this one is drawn only here.
      if (s.selected === address) {
        s.preview = result?.preview ?? null;
        s.previewProgress = null;
        s.choices = new Map();
      }
      s.joinError = failuresLine(result?.failures);
    });
  }

  async function getAndJoin(row, acceptIncomplete) {
    if (!row || typeof row.address !== "string") return;
    const token = generations.join.next();
    const address = row.address;
    const preview = state.preview?.address === address ? state.preview : null;
    const choices = preview ? choicesOf(state) : new Map();
    const totals = shoppingTotals(preview, choices);
    const ids = selectedCandidateIds(choices);
    const source = joinSource(origin, address, state.scope);
    begin(row, totals.count > 0 ? { items: new Map() } : null);
    lastExit = null;
    let result;
    try {
      result = await api.installAndLaunch(session(), address, ids, acceptIncomplete, source);
    } catch (error) {
      fail(token, error);
      return;
    }
    // A launch is the player's history even when the pane has moved on.
    if (result?.outcome?.launch === "launched") recordLaunch(row);
    if (Array.isArray(result?.installed) && result.installed.length > 0) quietly(onFilesChanged);
    if (!generations.join.isCurrent(token)) {
      notify();
      return;
    }
    update((s) => {
      s.joining = false;
      s.installRun = null;
      s.joinResult = { ...result, address };
      if (result?.outcome?.launch === "launched" && lastExit !== null) {
        s.joinResult = afterExit(s.joinResult, lastExit.seconds);
      }
      rememberReadyJoin(s, row, result);
    });
  }

  return { select, activate, getServerFiles, getAndJoin, checkDiscord };
}
