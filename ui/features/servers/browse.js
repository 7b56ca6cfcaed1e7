// The sweep controller: a sweep in front of the list (it empties and
// refills it) or behind it (the list stays until the sweep settles), and
// stopping it. Progress messages are gathered and applied together, at
// most once per animation frame, so a sweep that reports thousands of
// times a second costs one store update a frame.
import { nextFrame } from "../../lib/frame.js";
import { generations, listIsForCurrentSession, session } from "../../lib/session.js";
import { state, update } from "../../lib/store.js";
import { browseServers, cancelBrowse } from "./api.js";
import {
  adoptBackgroundSweep, applyProgressBatch, beginBackground, beginForeground, failBackground, failForeground,
  finishForeground,
} from "./reducers.js";
import { reportPageError } from "../../lib/page-errors.js";

// One sweep's progress, gathered until the next frame. `end()` hands over
// what is still waiting (the sweep's end applies it with its own update)
// and drops whatever comes after.
function progressBatch(appendRow, requestFrame) {
  let waiting = [];
  let asked = false;
  let ended = false;
  function flush() {
    asked = false;
    const batch = waiting;
    waiting = [];
    if (batch.length > 0 && !ended) update((s) => applyProgressBatch(s, batch, { appendRow }));
  }
  function end() {
    ended = true;
    const batch = waiting;
    waiting = [];
    return batch;
  }
  function add(message) {
    if (ended) return;
    waiting.push(message);
    if (asked) return;
    asked = true;
    requestFrame(flush);
  }
  return { add, end };
}

export function browse({
  onReselect = () => {}, api = { browseServers, cancelBrowse }, now = () => new Date(), requestFrame = nextFrame,
} = {}) {
  let waiters = [];

  function settle() {
    const pending = waiters;
    waiters = [];
    for (const resolve of pending) resolve();
  }

  async function refresh() {
    if (state.browse?.running) return;
    generations.check.next();
    const current = session();
    let fallback = null;
    const sameSession = listIsForCurrentSession();
    update((s) => { fallback = beginForeground(s, current, { sameSession }); });
    const progress = progressBatch(true, requestFrame);
    try {
      const payload = await api.browseServers(current, progress.add, false);
      const rest = progress.end();
      update((s) => {
        applyProgressBatch(s, rest, { appendRow: true });
        finishForeground(s, payload, now());
      });
    } catch (failure) {
      const rest = progress.end();
      update((s) => {
        applyProgressBatch(s, rest, { appendRow: true });
        failForeground(s, failure, fallback);
      });
    } finally {
      settle();
    }
  }

  async function refreshBehind() {
    if (state.browse?.running) return;
    const current = session();
    update((s) => beginBackground(s));
    let reselect = false;
    const progress = progressBatch(false, requestFrame);
    try {
      const payload = await api.browseServers(current, progress.add, true);
      const rest = progress.end();
      update((s) => {
        applyProgressBatch(s, rest, { appendRow: false });
        reselect = adoptBackgroundSweep(s, payload, now());
        s.browse.background = false;
      });
    } catch (failure) {
      const rest = progress.end();
      update((s) => {
        applyProgressBatch(s, rest, { appendRow: false });
        failBackground(s, failure);
      });
    } finally {
      settle();
    }
    if (reselect && state.selected != null) onReselect(state.selected);
  }

  async function stop() {
    if (!state.browse?.running) return;
    update((s) => { s.browse.stopping = true; });
    try {
      await api.cancelBrowse();
    } catch (error) {
      // The sweep ends on its own.
      reportPageError(error, "stopping the server list");
    }
  }

  function finished() {
    if (!state.browse?.running) return Promise.resolve();
    return new Promise((resolve) => waiters.push(resolve));
  }

  return { refresh, refreshBehind, stop, finished };
}
