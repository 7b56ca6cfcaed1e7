// The section's operations: keeping the listing and the Installed list an
// answer to the current question, paging, installs with progress, removal
// and screenshots. Tickets decide which answers count: only the newest
// ask's answer is taken (one counter for listings, one for Installed).
import { errorText } from "../../lib/bridge.js";
import { openExternalUrl } from "../../lib/shell.js";
import { notify, state, update } from "../../lib/store.js";
import { trimWhiteSpace } from "../../lib/whitespace.js";
import * as defaultApi from "./api.js";
import { CANCELLED } from "./api.js";
import {
  catalogueAbsent, catalogueUnknown, filenameOf, installedKey, playedMaps, playedNowOn, queryKey, rowsOf, sessionOf,
  sweepRunning,
} from "./selectors.js";
import {
  FAILED, IMAGES_KEPT, IMAGE_CONCURRENCY, KINDS, LOADING, MODES, PLAYED_SORTS, SORTS, TABS, fileKey, imageKey,
} from "./state.js";
import { quietly } from "../../lib/page-errors.js";

const isDataUrl = (value) => typeof value === "string" && value.startsWith("data:");

export function contentController({ api = defaultApi } = {}) {
  let listingTicket = 0;
  let installedTicket = 0;
  const queue = [];
  let inFlight = 0;

  const content = () => state.content;

  // ---- the listing ----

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

  // ---- changes of the question ----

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

  // ---- installs ----

  function withState(items, matches, itemState) {
    return items.map((item) => (matches(item) ? { ...item, state: itemState } : item));
  }

  async function install(item) {
    const id = item?.id;
    if (!item?.file || item.state !== "available" || content().installs.has(id)) return false;
    const session = sessionOf();
    if (!session) return false;
    update((s) => {
      const installs = new Map(s.content.installs);
      installs.set(id, { received: 0, total: item.file.size, confirming: false });
      s.content.installs = installs;
      const failures = new Map(s.content.failures);
      failures.delete(id);
      s.content.failures = failures;
    });
    const onStep = (step) => {
      const current = content().installs.get(id);
      if (!current) return;
      let next;
      if (step?.phase === "confirming") next = { ...current, confirming: true };
      else if (step?.phase === "downloading") {
        next = { ...current, received: Number(step.received) || 0 };
        if (typeof step.total === "number" && step.total !== 0) next.total = step.total;
      } else return;
      update((s) => {
        const installs = new Map(s.content.installs);
        installs.set(id, next);
        s.content.installs = installs;
      });
    };
    let installedNow = false;
    try {
      const outcome = await api.installCatalogueItem(session, id, onStep);
      installedNow = outcome?.state === "installed";
      update((s) => {
        s.content.items = withState(s.content.items, (known) => known.id === outcome?.id, outcome?.state);
        s.content.installed.loadedFor = null;
      });
    } catch (error) {
      const reason = errorText(error);
      if (reason !== CANCELLED) {
        update((s) => {
          const failures = new Map(s.content.failures);
          failures.set(id, reason);
          s.content.failures = failures;
        });
      }
    } finally {
      update((s) => {
        const installs = new Map(s.content.installs);
        installs.delete(id);
        s.content.installs = installs;
      });
    }
    return installedNow;
  }

  async function installAndJoin(item, row, join) {
    if (item?.state === "installed" || item?.state === "present") return join(row);
    if (await install(item)) return join(row);
    return undefined;
  }

  function cancel(item) {
    if (!content().installs.has(item?.id)) return;
    // The install ends through its own call either way.
    quietly(() => api.cancelCatalogueInstall(item.id));
  }

  // ---- removal ----

  async function remove(entry) {
    const filename = filenameOf(entry);
    if (filename === null) return;
    const key = fileKey(filename);
    if (content().installed.removing.has(key)) return;
    const session = sessionOf();
    if (!session) return;
    update((s) => {
      const installed = s.content.installed;
      installed.removing = new Set(installed.removing).add(key);
      const failures = new Map(installed.failures);
      failures.delete(key);
      installed.failures = failures;
    });
    try {
      const outcome = await api.removeInstalledItem(session, filename);
      const gone = fileKey(outcome?.filename ?? filename);
      update((s) => {
        const installed = s.content.installed;
        installed.items = installed.items.filter((row) => fileKey(row.filename) !== key);
        installed.totalSize = installed.items.reduce((sum, row) => sum + (Number(row.size) || 0), 0);
        if (installed.selected === key) installed.selected = installed.items[0] ? fileKey(installed.items[0].filename) : null;
        s.content.items = withState(s.content.items,
          (item) => item.file && fileKey(item.file.filename) === gone, outcome?.state);
      });
    } catch (error) {
      update((s) => {
        const failures = new Map(s.content.installed.failures);
        failures.set(key, errorText(error));
        s.content.installed.failures = failures;
      });
    } finally {
      update((s) => {
        const removing = new Set(s.content.installed.removing);
        removing.delete(key);
        s.content.installed.removing = removing;
      });
    }
  }

  // ---- screenshots ----

  // Keeps the newest IMAGES_KEPT screenshots: the Map's order is the order
  // of showing, oldest first. Marks ("loading", "failed") are not counted.
  function keepRecent(images) {
    let kept = 0;
    for (const value of images.values()) if (isDataUrl(value)) kept += 1;
    for (const [key, value] of images) {
      if (kept <= IMAGES_KEPT) break;
      if (!isDataUrl(value)) continue;
      images.delete(key);
      kept -= 1;
    }
  }

  function serve() {
    while (inFlight < IMAGE_CONCURRENCY && queue.length > 0) {
      const { id, index, key } = queue.shift();
      inFlight += 1;
      let call;
      try {
        call = Promise.resolve(api.catalogueImage(id, index));
      } catch (error) {
        call = Promise.reject(error);
      }
      call.then((url) => (isDataUrl(url) ? url : FAILED), () => FAILED).then((value) => {
        inFlight -= 1;
        update((s) => {
          const images = s.content.images;
          images.delete(key);
          images.set(key, value);
          keepRecent(images);
        });
        serve();
      });
    }
  }

  // Called while painting: marks without notifying. A screenshot already
  // here counts as shown now.
  function requestImage(item, index = 0) {
    const count = Number(item?.image_count) || 0;
    if (!(index >= 0 && index < count)) return;
    const key = imageKey(item.id, index);
    const images = content().images;
    if (images.has(key)) {
      const value = images.get(key);
      if (isDataUrl(value)) {
        images.delete(key);
        images.set(key, value);
      }
      return;
    }
    images.set(key, LOADING);
    queue.push({ id: item.id, index, key });
    serve();
  }

  function shownIndex(item) {
    const count = Number(item?.image_count) || 0;
    const shown = content().shown.get(item?.id) ?? 0;
    return count === 0 ? 0 : Math.min(Math.max(0, shown), count - 1);
  }

  function showImage(item, delta) {
    const count = Number(item?.image_count) || 0;
    if (count < 2) return;
    const next = (((shownIndex(item) + delta) % count) + count) % count;
    update((s) => { s.content.shown = new Map(s.content.shown).set(item.id, next); });
  }

  function showImageAt(item, index) {
    const count = Number(item?.image_count) || 0;
    if (!(Number.isInteger(index) && index >= 0 && index < count) || index === shownIndex(item)) return;
    update((s) => { s.content.shown = new Map(s.content.shown).set(item.id, index); });
  }

  function openLink(url) {
    // A refused or missing opener leaves the page as it was.
    quietly(() => openExternalUrl(url));
  }

  return {
    ensureLoaded, setTab, search, setSort, setMode, togglePlayedNow, loadMore, refresh, forget, select,
    install, installAndJoin, cancel, remove, requestImage, showImage, showImageAt, shownIndex, openLink,
  };
}
