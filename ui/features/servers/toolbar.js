// The Servers section's toolbar: the scope switch, the search, the filter
// chips with their pop-overs, Refresh/Stop with its meter, and the detail
// toggle. Built once and rewritten in place.
import { el, setText } from "../../lib/dom.js";
import { timeAgo } from "../../lib/format.js";
import { icon } from "../../lib/icons.js";
import { closePopover, openPopover } from "../../lib/popover.js";
import { saved, state, update } from "../../lib/store.js";
import { changeFilters, selectScope } from "./choices.js";
import { text } from "./format.js";
import { filtersActive, listIsStale, modeChoices } from "./selectors.js";
import { PING_LIMITS, SCOPES, defaultFilters } from "./state.js";

const STOP_GRACE_MS = 500;
const AGE_REWRITE_MS = 30_000;

const SCOPE_LABELS = Object.freeze({ all: "Servers", favorites: "Favorites", watching: "Watching", history: "History" });
const SCOPE_ICONS = Object.freeze({ all: "list", favorites: "star", watching: "bell", history: "clock" });

export function serversToolbar({ onRefresh = () => {}, onCancel = () => {}, onToggleDetail = () => {} } = {}) {
  const scopeButtons = new Map(SCOPES.map((scope, index) => [scope, el("button", {
    type: "button",
    className: "scope__option",
    dataset: { scope },
    title: `${SCOPE_LABELS[scope]} (Ctrl+${index + 1})`,
    onclick: () => selectScope(scope),
  }, icon(SCOPE_ICONS[scope], { className: "scope__icon" }),
  el("span", { className: "scope__label" }, SCOPE_LABELS[scope]),
  el("span", { className: "scope__count data" }))]));
  const search = el("input", {
    type: "search",
    id: "server-search",
    placeholder: "Search servers, maps, modes or players",
    "aria-label": "Search servers",
    autocomplete: "off",
    spellcheck: false,
    dataset: { focusKey: "server-search" },
  });
  search.addEventListener("input", () => {
    update((s) => { s.filters = { ...s.filters, query: search.value }; });
  });
  const modeChip = el("button", { type: "button", className: "chip chip--plain filter-chip", id: "mode-chip",
    "aria-haspopup": "dialog", "aria-expanded": "false", onclick: () => openModes() });
  const pingChip = el("button", { type: "button", className: "chip chip--plain filter-chip", id: "ping-chip",
    "aria-haspopup": "dialog", "aria-expanded": "false", onclick: () => openPing() });
  const readyChip = el("button", {
    type: "button", className: "chip chip--plain filter-chip", id: "ready-chip",
    title: "Only servers you can join now: no maps to download and a free slot",
    onclick: () => changeFilters({ ready: !state.filters.ready }),
  }, "Ready to join");
  const clearAll = el("button", { type: "button", className: "btn btn--utility btn--sm", id: "clear-filters",
    onclick: () => { changeFilters(defaultFilters()); search.value = ""; search.focus(); } }, "Clear all");
  const refreshLabel = el("span", { className: "refresh__label" });
  const refreshMeta = el("span", { className: "refresh__meta data" });
  const meterFill = el("span", { className: "meter__fill" });
  const meter = el("span", { className: "meter refresh__meter", "aria-hidden": "true" }, meterFill);
  const refreshButton = el("button", {
    type: "button", className: "btn btn--sm refresh", id: "servers-refresh",
    onclick: (event) => refreshClicked(event),
  }, refreshLabel, refreshMeta, meter);
  const detailToggle = el("button", { type: "button", className: "btn btn--icon", id: "detail-toggle",
    onclick: () => onToggleDetail() }, icon("expand", { outline: true }));

  const element = el("div", { className: "toolbar servers-toolbar", id: "servers-toolbar" },
    el("div", { className: "scope", role: "group", "aria-label": "Which servers" }, [...scopeButtons.values()]),
    el("label", { className: "field servers-search" }, search),
    el("div", { className: "filter-chips" }, modeChip, pingChip, readyChip, clearAll),
    el("span", { className: "toolbar__spacer" }),
    refreshButton, detailToggle);

  // ---- the filter pop-overs ----
  function openModes() {
    const kept = state.filters.modes ?? [];
    const choices = modeChoices(state.servers, kept);
    const boxes = choices.map((choice) => {
      const box = el("input", { type: "checkbox", checked: kept.includes(choice.key), dataset: { mode: choice.key } });
      box.addEventListener("change", () => {
        const now = state.filters.modes ?? [];
        changeFilters({ modes: box.checked ? [...now, choice.key] : now.filter((mode) => mode !== choice.key) });
        updateChips();
      });
      return el("label", { className: "settings__toggle" }, box, el("span", null, choice.label),
        el("span", { className: "quiet data" }, String(choice.count)));
    });
    openPopover(modeChip, "Modes",
      el("div", { className: "popover__head" }, el("span", { className: "popover__title" }, "Modes")),
      choices.length === 0
        ? el("p", { className: "popover__empty" }, "No server in this list publishes its mode yet.")
        : el("div", { className: "stack--tight popover__body" }, boxes,
          el("p", { className: "quiet" }, "None ticked shows every mode.")),
      el("div", { className: "popover__foot" }, el("button", {
        type: "button", className: "btn btn--sm",
        onclick: () => { changeFilters({ modes: [] }); closePopover({ restoreFocus: true }); },
      }, "Any mode")));
  }

  function openPing() {
    const options = PING_LIMITS.map((limit) => el("button", {
      type: "button",
      className: "menu__item",
      role: "menuitemradio",
      "aria-checked": String(state.filters.maxPing === limit),
      onclick: () => { changeFilters({ maxPing: limit }); closePopover({ restoreFocus: true }); },
    }, limit === null ? "Any" : `${limit} ms`));
    openPopover(pingChip, "Ping at most",
      el("div", { className: "popover__head" }, el("span", { className: "popover__title" }, "Ping at most")),
      el("div", { className: "stack--tight popover__body" }, options));
  }

  // ---- refresh / stop ----
  let stopShownAt = null;

  // The second click of a double click (detail 2 and up) never stops the
  // sweep the first one started, however long the machine took between them.
  function refreshClicked(event) {
    if (refreshButton.getAttribute("aria-disabled") === "true") return;
    if (state.browse?.running) {
      if ((event?.detail ?? 0) > 1) return;
      if (stopShownAt !== null && Date.now() - stopShownAt < STOP_GRACE_MS) return;
      if (!state.browse.stopping) onCancel();
      return;
    }
    onRefresh();
  }

  function updateChips() {
    const filters = state.filters ?? defaultFilters();
    const modes = filters.modes ?? [];
    if (modes.length === 0) setText(modeChip, "Mode");
    else if (modes.length === 1) {
      const choice = modeChoices(state.servers, modes).find((known) => known.key === modes[0]);
      setText(modeChip, choice ? choice.label : modes[0]);
    } else setText(modeChip, `${modes.length} modes`);
    modeChip.classList.toggle("chip--brass", modes.length > 0);
    setText(pingChip, filters.maxPing == null ? "Ping" : `Ping \u2264 ${filters.maxPing}`);
    pingChip.classList.toggle("chip--brass", filters.maxPing != null);
    readyChip.setAttribute("aria-pressed", String(filters.ready === true));
    readyChip.classList.toggle("chip--brass", filters.ready === true);
    clearAll.classList.toggle("hidden", !filtersActive(filters));
  }

  function render() {
    const s = state;
    for (const [scope, button] of scopeButtons) {
      button.setAttribute("aria-pressed", String(scope === s.scope));
      const count = scope === "all" ? (s.servers ?? []).length : saved(scope).length;
      setText(button.querySelector(".scope__count"), count > 0 ? String(count) : "");
    }
    if (search.value !== text(s.filters?.query)) search.value = text(s.filters?.query);
    updateChips();

    const browse = s.browse ?? {};
    refreshButton.classList.toggle("refresh--running", Boolean(browse.running));
    if (browse.running) {
      if (stopShownAt === null) stopShownAt = Date.now();
      const inspected = browse.inspected ?? 0;
      setText(refreshLabel, browse.stopping ? "Stopping\u2026" : "\u2715 Stop");
      setText(refreshMeta, inspected > 0 ? `${browse.probed ?? 0}/${inspected}` : "contacting master");
      meter.classList.remove("hidden");
      meter.classList.toggle("meter--indeterminate", !(inspected > 0));
      meterFill.style.width = inspected > 0 ? `${Math.min(100, (100 * (browse.probed ?? 0)) / inspected)}%` : "";
      refreshButton.setAttribute("aria-disabled", String(Boolean(browse.stopping)));
      refreshButton.title = browse.background ? "Getting a fresh list behind this one. Stop" : "Stop";
    } else {
      stopShownAt = null;
      const anyList = Boolean(browse.finishedAt) || (s.servers ?? []).length > 0 || browse.error != null;
      setText(refreshLabel, anyList ? "\u27F3 Refresh" : "Find servers");
      meter.classList.add("hidden");
      const age = anyList && listIsStale(s) ? timeAgo(browse.finishedAt) : null;
      setText(refreshMeta, age ?? "");
      refreshButton.title = age
        ? `This list is from ${age}, so player counts have likely moved. Get it again (Ctrl+R)`
        : "Get the server list again (Ctrl+R)";
      refreshButton.setAttribute("aria-disabled", String(Boolean(s.joining)));
    }
    const hidden = Boolean(s.detailCollapsed);
    detailToggle.title = hidden ? "Show server details (Ctrl+D)" : "Hide server details (Ctrl+D)";
    detailToggle.setAttribute("aria-label", detailToggle.title);
    detailToggle.setAttribute("aria-pressed", String(!hidden));
  }

  function setSearch(value) {
    search.value = value;
  }

  function focusSearch() {
    search.focus();
    search.select?.();
  }

  // The list's age in Refresh's corner is rewritten as time passes.
  const ageTimer = setInterval(() => render(), AGE_REWRITE_MS);
  if (typeof ageTimer?.unref === "function") ageTimer.unref();

  return { element, render, setSearch, focusSearch };
}
