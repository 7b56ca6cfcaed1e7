// The sweep controller: a sweep in front of the list (it empties and
// refills it) or behind it (the list stays until the sweep settles), and
// stopping it.
import { generations, listIsForCurrentSession, session } from "../../lib/session.js";
import { state, update } from "../../lib/store.js";
import { browseServers, cancelBrowse } from "./api.js";
import {
  adoptBackgroundSweep, applyProgress, beginBackground, beginForeground, failBackground, failForeground,
  finishForeground,
} from "./reducers.js";

export function browse({ onReselect = () => {}, api = { browseServers, cancelBrowse }, now = () => new Date() } = {}) {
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
    try {
      const payload = await api.browseServers(current,
        (message) => update((s) => applyProgress(s, message, { appendRow: true })), false);
      update((s) => finishForeground(s, payload, now()));
    } catch (failure) {
      update((s) => failForeground(s, failure, fallback));
    } finally {
      settle();
    }
  }

  async function refreshBehind() {
    if (state.browse?.running) return;
    const current = session();
    update((s) => beginBackground(s));
    let reselect = false;
    try {
      const payload = await api.browseServers(current,
        (message) => update((s) => applyProgress(s, message, { appendRow: false })), true);
      update((s) => {
        reselect = adoptBackgroundSweep(s, payload, now());
        s.browse.background = false;
      });
    } catch (failure) {
      update((s) => failBackground(s, failure));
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
    } catch {
      // The sweep ends on its own.
    }
  }

  function finished() {
    if (!state.browse?.running) return Promise.resolve();
    return new Promise((resolve) => waiters.push(resolve));
  }

  return { refresh, refreshBehind, stop, finished };
}
