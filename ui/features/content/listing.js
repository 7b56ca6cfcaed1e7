// The listing and the Installed list, each kept an answer to the current
// question: the asks, the changes of the question (tab, search, sort, mode,
// played now), paging and selection. Tickets decide which answers count:
// only the newest ask's answer is taken (one counter for listings, one for
// Installed).
import { errorText } from "../../lib/bridge.js";
import { notify, state, update } from "../../lib/store.js";
import { trimWhiteSpace } from "../../lib/whitespace.js";
import {
  catalogueAbsent, catalogueUnknown, installedKey, playedMaps, playedNowOn, queryKey, rowsOf, sessionOf, sweepRunning,
} from "./selectors.js";
import { KINDS, MODES, PLAYED_SORTS, SORTS, TABS, fileKey } from "./state.js";

export function contentListing({ api }) {
  let listingTicket = 0;
  let installedTicket = 0;

  const content = () => state.content;

  async function load({ append = false, fresh = false } = {}) {
    const session = sessionOf();
    if (!session || catalogueAbsent() || catalogueUnknown()) {
      notify();
      return;
    }
    const ticket = ++listingTicket;
    const c = content();
    const tab = c.tab;
    const played = playedNowOn(c);
    const page = append ? c.page + 1 : 0;
    const rows = rowsOf();
    const search = c.query;
    const mode = tab === "maps" ? c.mode : null;
    update((s) => {
      const own = s.content;
      own.loading = true;
      own.error = null;
      if (!append) {
        own.loadedFor = queryKey(session, own, rows);
        own.items = [];
        own.total = null;
        own.hasMore = false;
      }
    });
    let answer;
    try {
      if (played) {
        const entries = await api.cataloguePlayedNow(session, playedMaps(rows), fresh);
        const list = Array.isArray(entries) ? entries : [];
        answer = { entries: list, total: list.length, page: 0, has_more: false };
      } else {
        answer = await api.browseCatalogue(session, { kind: KINDS[tab], search, sort: c.sort, mode, page });
        if (trimWhiteSpace(String(search)) === "" && mode === null && typeof answer?.total === "number") {
          update((s) => { s.content.totals = { ...s.content.totals, [tab]: answer.total }; });
        }
      }
    } catch (error) {
      if (ticket !== listingTicket) return;
      update((s) => {
        s.content.loading = false;
        s.content.error = errorText(error);
      });
      return;
    }
    if (ticket !== listingTicket) return;
    update((s) => {
      const own = s.content;
      const known = new Set(own.items.map((item) => item.id));
      const entries = Array.isArray(answer?.entries) ? answer.entries : [];
      own.items = [...own.items, ...entries.filter((item) => !known.has(item.id) && known.add(item.id))];
      own.total = typeof answer?.total === "number" ? answer.total : own.items.length;
      own.page = typeof answer?.page === "number" ? answer.page : page;
      own.hasMore = answer?.has_more === true;
      own.loading = false;
      if (own.selected === null || !own.items.some((item) => item.id === own.selected)) {
        own.selected = own.items[0]?.id ?? null;
      }
    });
  }

  async function readInstalled() {
    const session = sessionOf();
    if (!session) return;
    const ticket = ++installedTicket;
    update((s) => {
      const installed = s.content.installed;
      installed.loading = true;
      installed.error = null;
      installed.loadedFor = installedKey(session);
    });
    let payload;
    try {
      payload = await api.installedContent(session);
    } catch (error) {
      if (ticket !== installedTicket) return;
      update((s) => {
        s.content.installed.loading = false;
        s.content.installed.error = errorText(error);
      });
      return;
    }
    if (ticket !== installedTicket) return;
    update((s) => {
      const installed = s.content.installed;
      installed.items = Array.isArray(payload?.items) ? payload.items : [];
      installed.totalSize = typeof payload?.total_size === "number" ? payload.total_size : 0;
      installed.loading = false;
      const keys = installed.items.map((entry) => fileKey(entry.filename));
      if (installed.selected === null || !keys.includes(installed.selected)) installed.selected = keys[0] ?? null;
    });
  }

  function ensureLoaded() {
    const session = sessionOf();
    if (!session) return;
    const c = content();
    if (c.installed.loadedFor !== installedKey(session) && !c.installed.loading) readInstalled();
    if (c.tab === "installed" || catalogueAbsent() || catalogueUnknown()) return;
    if (playedNowOn(c) && sweepRunning() && c.loadedFor !== null) return;
    if (c.loadedFor !== queryKey(session, c, rowsOf())) load();
  }

  // Changes of the question.

  function setTab(tab) {
    const c = content();
    if (!TABS.includes(tab) || tab === c.tab) return;
    update((s) => {
      const own = s.content;
      own.tab = tab;
      own.loadedFor = null;
      own.items = [];
      own.selected = null;
      if (tab === "mods" && own.sort === "played") own.sort = "popular";
    });
    if (tab === "installed") readInstalled();
  }

  function search(query) {
    const text = String(query ?? "");
    const c = content();
    if (text === c.query) return;
    // The load that follows notifies once, with the new question's key in
    // place, so the render it causes does not ask a second time.
    c.query = text;
    if (c.tab === "installed" || playedNowOn(c)) notify();
    else load();
  }

  function setSort(sort) {
    const c = content();
    const allowed = playedNowOn(c) ? PLAYED_SORTS : SORTS;
    if (!allowed.includes(sort) || sort === c.sort) return;
    c.sort = sort;
    if (playedNowOn(c)) notify();
    else load();
  }

  function setMode(mode) {
    const c = content();
    if (mode !== null && !MODES.includes(mode)) return;
    if (mode === c.mode) return;
    c.mode = mode;
    if (playedNowOn(c)) notify();
    else load();
  }

  function togglePlayedNow() {
    const c = content();
    c.playedNow = !c.playedNow;
    c.sort = c.playedNow ? "played" : "popular";
    load();
  }

  function loadMore() {
    const c = content();
    if (c.loading || !c.hasMore) return;
    load({ append: true });
  }

  function refresh() {
    if (content().tab === "installed") {
      readInstalled();
      return;
    }
    load({ fresh: true });
  }

  // The join flow wrote to the game folder: both lists are asked again.
  function forget() {
    update((s) => {
      s.content.loadedFor = null;
      s.content.installed.loadedFor = null;
    });
  }

  function select(id) {
    const c = content();
    if (c.tab === "installed") {
      if (c.installed.selected !== id) update((s) => { s.content.installed.selected = id; });
      return;
    }
    if (c.selected !== id) update((s) => { s.content.selected = id; });
  }

  return { ensureLoaded, setTab, search, setSort, setMode, togglePlayedNow, loadMore, refresh, forget, select };
}
