// The check controller: asks single servers again, one after another,
// under the check generation a foreground sweep retires.
import { errorText } from "../../lib/bridge.js";
import { favorites } from "../../lib/bookmarks.js";
import { generations, session } from "../../lib/session.js";
import { state, update } from "../../lib/store.js";
import { checkServer } from "./api.js";
import {
  applyCheckNonResult, applyCheckedRow, clearPreview, markCheckFailed, markChecking, retainBackgroundRow,
} from "./reducers.js";
import { canRecheck, joinQuestionUnchanged } from "./selectors.js";
import { reportPageError } from "../../lib/page-errors.js";

// At most this many entries are asked in one go.
const CHECK_LIMIT = 200;

function entriesOf(given) {
  const list = Array.isArray(given) ? given : [given];
  return list.filter((entry) => entry && typeof entry.address === "string").slice(0, CHECK_LIMIT);
}

export function checks({ onReselect = () => {}, api = { checkServer }, now = () => new Date(),
  savedFavorites = favorites } = {}) {
  async function checkOne(entry, token) {
    const { address } = entry;
    const queryPort = Number(entry.queryPort);
    const before = state.servers.find((row) => row.address === address) ?? null;
    const dropped = before
      ? { hostname: before.server?.hostname ?? "", queryPort }
      : state.checks.get(address)?.dropped ?? null;
    let added = false;
    update((s) => {
      markChecking(s, address, dropped);
      if (s.browse?.running && s.browse.background && !s.browse.protectedAddresses?.has(address)) {
        retainBackgroundRow(s, address);
        added = true;
      }
    });
    let result;
    try {
      result = await api.checkServer(session(), address, queryPort);
    } catch (error) {
      if (!generations.check.isCurrent(token)) return { stop: true };
      update((s) => {
        markCheckFailed(s, address, errorText(error), dropped);
        if (added && s.browse?.protectedAddresses) {
          const kept = new Set(s.browse.protectedAddresses);
          kept.delete(address);
          s.browse.protectedAddresses = kept;
        }
      });
      return { row: null };
    }
    if (!generations.check.isCurrent(token)) return { stop: true };
    const row = result?.row && typeof result.row.address === "string" ? result.row : null;
    update((s) => {
      if (row) {
        retainBackgroundRow(s, row.address);
        applyCheckedRow(s, address, row, dropped, now());
      } else {
        applyCheckNonResult(s, address, result, dropped);
      }
    });
    if (state.selected === address) {
      if (!row || row.address !== address) {
        generations.preview.next();
        update((s) => clearPreview(s));
      } else if (!before || !joinQuestionUnchanged(before, row)) {
        onReselect(address);
      }
    }
    return { row };
  }

  // Resolves with the last answered row, or null.
  async function check(given) {
    const token = generations.check.current();
    let last = null;
    for (const entry of entriesOf(given)) {
      if (!generations.check.isCurrent(token)) break;
      const outcome = await checkOne(entry, token);
      if (outcome.stop) break;
      if (outcome.row) last = outcome.row;
    }
    return last;
  }

  function recheck(row) {
    if (!row || !canRecheck(row.address)) return Promise.resolve(null);
    return check({ address: row.address, queryPort: row.server?.endpoint?.query_port });
  }

  let running = false;

  // Run on every store change: in Favorites with the absent block open,
  // once per completed sweep, the favourites the sweep did not list.
  function autoCheckFavorites() {
    if (running || state.scope !== "favorites" || !state.showAbsent) return;
    const completed = state.browse?.finishedAt;
    if (state.browse?.running || !completed || state.autoCheckedAt === completed) return;
    const listed = new Set(state.servers.map((row) => row.address));
    const missing = savedFavorites().filter((entry) => !listed.has(entry.address));
    running = true;
    try {
      update((s) => { s.autoCheckedAt = completed; });
    } finally {
      running = false;
    }
    if (missing.length > 0) check(missing).catch(reportPageError);
  }

  return { check, recheck, autoCheckFavorites };
}
