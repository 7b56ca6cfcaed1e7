// The Maps & mods section on screen: the toolbar, the list, the detail
// pane and the status bar, put together; the full-window screenshot viewer
// is opened from the list and the pane.
import { el, fill, preserveFocus, setText } from "../../lib/dom.js";
import { bytes, plural } from "../../lib/format.js";
import { icon } from "../../lib/icons.js";
import { openMenu } from "../../lib/menu.js";
import { state, update } from "../../lib/store.js";
import { contentDetail } from "./detail.js";
import {
  MODE_LABELS, SEARCH_LABELS, SORT_LABELS, TAB_LABELS, grouped, opensText, siteOf, sortLabel,
} from "./format.js";
import { contentList } from "./list.js";
import { catalogueAbsent, playedNowOn, visibleItems } from "./selectors.js";
import { LAYOUTS, MODES, PLAYED_SORTS, SEARCH_DELAY_MS, SORTS, TABS, layout, setLayout } from "./state.js";
import { screenshotViewer } from "./viewer.js";

// The catalogue web site, read from the page addresses the native side
// built for the entries on screen; none in a build without a catalogue.
function catalogueSite() {
  if (catalogueAbsent()) return null;
  const c = state.content;
  for (const entry of [...c.items, ...c.installed.items]) {
    const site = siteOf(entry.page_url);
    if (site) return site;
  }
  return null;
}

export function contentView({
  controller, onShowServer = () => {}, onJoinServer = () => {}, onToggleDetail = () => {},
} = {}) {
  const viewer = screenshotViewer(controller);
  const openViewer = (item) => viewer.open(item);
  const list = contentList({ controller, openViewer });
  const pane = contentDetail({ controller, openViewer, onShowServer, onJoinServer });

  // ---- toolbar ----
  const tabButtons = new Map(TABS.map((tab) => [tab, el("button", {
    type: "button", className: "scope__option", dataset: { tab },
    onclick: () => changeTab(tab),
  }, el("span", { className: "scope__label" }, TAB_LABELS[tab]), el("span", { className: "scope__count data" }))]));
  const search = el("input", {
    type: "search", id: "content-search", autocomplete: "off", spellcheck: false,
    title: "Search (Ctrl+F or /)", dataset: { focusKey: "content-search" },
  });
  let pending = null;
  function cancelPending() {
    if (pending !== null) clearTimeout(pending);
    pending = null;
  }
  search.addEventListener("input", () => {
    cancelPending();
    const c = state.content;
    if (c.tab === "installed" || playedNowOn(c)) {
      controller.search(search.value);
      return;
    }
    pending = setTimeout(() => {
      pending = null;
      controller.search(search.value);
    }, SEARCH_DELAY_MS);
  });
  const modeChip = el("button", { type: "button", className: "chip chip--plain filter-chip", id: "content-mode",
    "aria-haspopup": "menu", title: "Only maps of one game mode", onclick: () => openModes() });
  const playedChip = el("button", { type: "button", className: "chip chip--plain filter-chip", id: "content-played",
    title: "Only the maps servers in your list are running now", onclick: () => controller.togglePlayedNow() }, "Played now");
  const sortChip = el("button", { type: "button", className: "chip chip--plain filter-chip", id: "content-sort",
    "aria-haspopup": "menu", title: "Order of the list", onclick: () => openSorts() });
  const layoutButtons = new Map([...LAYOUTS].reverse().map((name) => [name, el("button", {
    type: "button", className: "scope__option", dataset: { layout: name },
    "aria-label": name === "list" ? "List" : "Cards", title: name === "list" ? "List" : "Cards",
    onclick: () => { if (setLayout(name)) update(() => {}); },
  }, icon(name === "list" ? "list" : "cards", { className: "scope__icon" }))]));
  const layoutGroup = el("div", { className: "scope", role: "group", "aria-label": "Layout" }, [...layoutButtons.values()]);
  const detailToggle = el("button", { type: "button", className: "btn btn--sm btn--utility", id: "content-detail-toggle",
    onclick: () => onToggleDetail() }, "Details");
  const filters = el("div", { className: "filter-chips", role: "group", "aria-label": "Filters and order" },
    modeChip, playedChip, sortChip);
  const searchField = el("label", { className: "field content-search" }, search);
  const toolbar = el("div", { className: "toolbar content-toolbar", id: "content-toolbar" },
    el("div", { className: "scope content-tabs", role: "group", "aria-label": "What to list" }, [...tabButtons.values()]),
    searchField,
    filters, el("span", { className: "toolbar__spacer" }), layoutGroup, detailToggle);

  function changeTab(tab) {
    cancelPending();
    controller.setTab(tab);
    search.value = state.content.query;
  }

  function openModes() {
    const mode = state.content.mode;
    openMenu([
      { label: "Every mode", checked: mode === null, onSelect: () => controller.setMode(null) },
      { separator: true },
      ...MODES.map((name) => ({ label: MODE_LABELS[name], checked: mode === name, onSelect: () => controller.setMode(name) })),
    ], null, modeChip);
  }

  function openSorts() {
    const c = state.content;
    const allowed = playedNowOn(c) ? PLAYED_SORTS : SORTS;
    openMenu(allowed.map((name) => ({
      label: SORT_LABELS[name], checked: c.sort === name, onSelect: () => controller.setSort(name),
    })), null, sortChip);
  }

  function renderToolbar() {
    const c = state.content;
    for (const [tab, button] of tabButtons) {
      button.setAttribute("aria-pressed", String(tab === c.tab));
      let count;
      if (tab === "installed") {
        const known = c.installed.loadedFor !== null && !c.installed.loading && c.installed.error === null;
        count = known ? grouped(c.installed.items.length) : "";
      }
      else count = grouped(c.totals[tab]);
      const holder = button.querySelector(".scope__count");
      setText(holder, count);
    }
    const label = SEARCH_LABELS[c.tab];
    if (search.placeholder !== label) {
      search.placeholder = label;
      search.setAttribute("aria-label", label);
    }
    if (document.activeElement !== search && search.value !== c.query) search.value = c.query;
    const maps = c.tab === "maps";
    modeChip.classList.toggle("hidden", !maps);
    playedChip.classList.toggle("hidden", !maps);
    modeChip.textContent = `${c.mode ? MODE_LABELS[c.mode] : "Mode"} \u25BE`;
    modeChip.classList.toggle("chip--brass", c.mode !== null);
    playedChip.setAttribute("aria-pressed", String(playedNowOn(c)));
    playedChip.classList.toggle("chip--brass", playedNowOn(c));
    const installed = c.tab === "installed";
    // Without a catalogue Maps and Mods have nothing to search, filter or lay out.
    const nothing = !installed && catalogueAbsent();
    searchField.classList.toggle("hidden", nothing);
    sortChip.classList.toggle("hidden", installed);
    sortChip.textContent = `${sortLabel(c.sort)} \u25BE`;
    filters.classList.toggle("hidden", installed || nothing);
    layoutGroup.classList.toggle("hidden", installed || nothing);
    const current = layout();
    for (const [name, button] of layoutButtons) button.setAttribute("aria-pressed", String(name === current));
    const hidden = Boolean(state.detailCollapsed);
    detailToggle.setAttribute("aria-pressed", String(!hidden));
    detailToggle.title = hidden ? "Show details (Ctrl+D)" : "Hide details (Ctrl+D)";
  }

  // ---- status bar ----
  const statusbar = el("div", { className: "statusbar content-status", id: "content-status" });
  let statusSignature = null;

  function renderStatus() {
    const c = state.content;
    const site = catalogueSite();
    const played = playedNowOn(c);
    const shown = c.tab === "installed" ? 0 : visibleItems().length;
    const installedKnown = c.installed.loadedFor !== null && !c.installed.loading && !c.installed.error;
    const signature = JSON.stringify([site?.origin ?? null, c.tab, played, c.total, shown, installedKnown,
      c.installed.items.length, c.installed.totalSize, c.installs.size]);
    if (signature === statusSignature) return;
    statusSignature = signature;
    const left = [];
    const right = [];
    if (site) {
      const page = `${site.origin}/${c.tab === "mods" ? "mods" : "maps"}`;
      left.push(el("a", { href: "#", className: "statusbar__item link", title: opensText(site.host),
        dataset: { focusKey: "site" },
        onclick: (event) => { event.preventDefault(); controller.openLink(page); } }, `Maps and mods from ${site.host} \u2197`));
    }
    const counted = c.tab !== "installed" && !played && typeof c.total === "number";
    if (counted) left.push(el("span", { className: "statusbar__item" }, el("strong", null, grouped(c.total)), " available"));
    if (installedKnown) left.push(el("span", { className: "statusbar__item" }, `${grouped(c.installed.items.length)} installed`));
    if (c.installs.size > 0) left.push(el("span", { className: "statusbar__item" }, `${c.installs.size} downloading`));
    if (counted && shown > 0) right.push(el("span", { className: "statusbar__item" }, `Showing ${grouped(shown)} of ${grouped(c.total)}`));
    if (played) right.push(el("span", { className: "statusbar__item" }, plural(shown, "custom map") + " played now"));
    if (installedKnown && c.installed.items.length > 0) {
      right.push(el("span", { className: "statusbar__item" }, `${bytes(c.installed.totalSize)} installed by Quillmar`));
    }
    preserveFocus(statusbar, () => fill(statusbar, left, el("span", { className: "toolbar__spacer" }), right));
  }

  function render() {
    renderToolbar();
    list.render();
    pane.render();
    renderStatus();
    viewer.render();
  }

  function focusSearch() {
    search.focus();
    search.select?.();
  }

  function clearSearch() {
    cancelPending();
    search.value = "";
    controller.search("");
  }

  return {
    toolbar, listPane: list.listPane, detail: pane.detail, statusbar,
    render, focusSearch, focusList: list.focusList, clearSearch, openViewer,
  };
}
