// The shell's `openServer` intent: brings one server to the front from
// outside the list (a player alert's Show and Join), switching the game,
// waiting for a running sweep or join, asking the server again and
// selecting or joining it.
import { GAME_LABELS } from "./catalog.js";
import { closeDialog, openDialog } from "./dialog.js";
import { el } from "./dom.js";
import { occupancy } from "./format.js";
import { closePopover } from "./popover.js";
import { errorText } from "./bridge.js";
import { playableGames } from "./session.js";
import { state } from "./store.js";
import { reportPageError } from "./page-errors.js";

export const WAIT_FOR_JOIN = "Wait for the current join to finish";
export const WAIT_FOR_REFRESH = "Wait for the server list refresh to finish";

export function openServerUnavailableReason(game) {
  if (state.joining) return WAIT_FOR_JOIN;
  const browse = state.browse;
  if (browse?.running && (!browse.background || state.game !== game)) return WAIT_FOR_REFRESH;
  return null;
}

function openRequest(request) {
  return {
    game: request.game,
    address: request.address,
    queryPort: request.queryPort,
    hostname: typeof request.hostname === "string" && request.hostname !== ""
      ? request.hostname : "This server",
    join: request.join === true,
    source: request.source ?? null,
  };
}

function isPlayable(game) {
  return state.install != null && playableGames(state.install).includes(game);
}

function hasRow(address) {
  return Array.isArray(state.servers) && state.servers.some((row) => row.address === address);
}

function showUnavailable(text) {
  openDialog("Server unavailable", el("p", null, text));
}

export function openServerWorkflow({ selectGame, browseFinished, check, reveal, select, activate, focus }) {
  let pending = null;
  let running = false;
  let latest = 0;

  async function runRequest(request) {
    const { game, address, hostname } = request;
    if (!isPlayable(game)) {
      showUnavailable(`${hostname} (${address}) requires ${GAME_LABELS[game] ?? game}.`);
      return;
    }
    if (state.game !== game) {
      try {
        await selectGame(game);
      } catch (error) {
        showUnavailable(errorText(error));
        return;
      }
    }
    if (state.browse?.running && openServerUnavailableReason(game) !== null) {
      await browseFinished();
    }
    if (state.game !== game || state.joining) {
      if (pending === null) pending = request;
      return;
    }
    let row;
    try {
      row = await check({ address, queryPort: request.queryPort });
    } catch {
      row = null;
    }
    if (request.number !== latest) return;
    if (row && row.address === address && state.game === game) {
      reveal(address);
      select(address, request.source);
      if (!request.join) return;
      if (occupancy(row.server).clients === 0) {
        openDialog("No players right now", el("p", null,
          `${hostname} has no players right now. It is selected in the list if you still want to join.`));
      } else {
        activate(address, request.source);
      }
      return;
    }
    showUnavailable(`${hostname} (${address}) is no longer answering.`);
  }

  async function runPending() {
    if (running || pending === null || openServerUnavailableReason(pending.game) !== null) return;
    const request = pending;
    pending = null;
    running = true;
    try {
      await runRequest(request);
    } finally {
      running = false;
      // A request put back to wait runs again from resume(), not in a loop
      // of micro-tasks while its reason lasts.
      if (pending !== null && pending !== request) queueMicrotask(runPending);
    }
  }

  async function openServer(given) {
    const request = openRequest(given);
    request.number = ++latest;
    pending = request;
    closeDialog();
    closePopover();
    const { game, address } = request;
    if (openServerUnavailableReason(game) === null && isPlayable(game) && state.game === game &&
        hasRow(address)) {
      reveal(address);
      select(address, request.source);
    }
    try {
      await focus();
    } catch (error) {
      // The window could not be brought forward; the request goes on.
      reportPageError(error, "bringing the window forward");
    }
    return runPending();
  }

  function resume() {
    if (pending !== null && !running && openServerUnavailableReason(pending.game) === null) {
      queueMicrotask(runPending);
    }
  }

  return { openServer, resume };
}
