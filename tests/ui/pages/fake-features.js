// Stand-in features for the frame's page checks, served in place of
// ui/features/landed.js. Each records what the composition root asks of it
// in window.__log, and the test drives it through window.__fake.
import { el } from "/ui/lib/dom.js";
import { state, update } from "/ui/lib/store.js";
import { PING_GOOD_CHOICES, preferences } from "/ui/lib/preferences.js";
import { choice, section, toggle } from "/ui/features/settings/index.js";
// The sections' own registrations, as the landed features hand them.
import { adminSection } from "/ui/features/admin/section.js";
import { contentSection } from "/ui/features/content/section.js";
import { serversSection } from "/ui/features/servers/section.js";

const log = (window.__log = window.__log ?? []);
const record = (entry) => log.push(entry);
const config = window.__fakeConfig ?? {};

let sweepEnded = null;
const waiters = [];

const fake = {
  // Ends the running sweep with these rows, swept for the current session.
  endSweep(rows = [{ address: "203.0.113.10:12203", server: { hostname: "Omaha" } }]) {
    update((s) => {
      s.servers = rows;
      s.browse = { ...s.browse, running: false, stopping: false, finishedAt: new Date().toISOString() };
      s.listSession = { path: s.install.root, engine: s.engine, game: s.game };
    });
    for (const resolve of waiters.splice(0)) resolve();
    if (sweepEnded) sweepEnded();
  },
  accept(install, engine = "openmohaa", game = install.playable[0]) {
    update((s) => { s.install = install; s.engine = engine; s.game = game; });
    return fake.onReady();
  },
  onReady: null,
  onApply: null,
  setJoining(value) {
    update((s) => { s.joining = value; });
  },
};
window.__fake = fake;
window.__state = () => state;

const servers = {
  SCOPES: Object.freeze(["all", "favorites", "watching", "history"]),
  initial: () => ({
    servers: [],
    browse: { running: false, stopping: false, background: false, error: null, finishedAt: null },
    selected: null,
    filters: { query: "" },
    detailCollapsed: false,
    scope: "all",
    checks: new Map(),
    checkedAt: new Map(),
  }),
  loadFilters: () => record("loadFilters"),
  saveFilters: () => record("saveFilters"),
  listIsStale: (now = Date.now()) => {
    const at = Date.parse(state.browse.finishedAt ?? "");
    return Number.isFinite(at) && now - at > 300_000;
  },
  selectedRow: () => state.servers.find((row) => row.address === state.selected) ?? null,
  browse: () => ({
    refresh() {
      if (state.browse.running) return Promise.resolve();
      record(`refresh:${state.game}`);
      update((s) => { s.servers = []; s.browse = { ...s.browse, running: true }; });
      return new Promise((resolve) => { sweepEnded = resolve; });
    },
    refreshBehind() {
      record(`refreshBehind:${state.game}`);
      return Promise.resolve();
    },
    stop() {
      record("stop");
      update((s) => { s.browse = { ...s.browse, stopping: true }; });
    },
    finished() {
      if (!state.browse.running) return Promise.resolve();
      return new Promise((resolve) => waiters.push(resolve));
    },
  }),
  checks: () => ({
    check: async (entry) => { record(`check:${entry.address}`); return null; },
    recheck: (row) => record(`recheck:${row.address}`),
    autoCheckFavorites: () => {},
  }),
  serversView(handed) {
    fake.serversHanded = handed;
    const search = el("input", { type: "search", id: "server-search", dataset: { focusKey: "server-search" } });
    const grid = el("div", { id: "server-grid", tabIndex: 0, role: "grid" }, "rows");
    return {
      toolbar: el("div", { className: "toolbar", id: "servers-toolbar" }, search,
        el("button", { type: "button", id: "servers-refresh", onclick: handed.onRefresh }, "Refresh")),
      listPane: el("div", { id: "servers-list" }, grid,
        el("span", { id: "server-address", className: "data" }, "203.0.113.10:12203")),
      statusbar: el("div", { className: "statusbar", id: "servers-status" }, "status"),
      live: el("p", { id: "servers-live", className: "sr-only" }),
      render: () => {},
      reveal: (address) => record(`reveal:${address}`),
      selectScope: (scope) => record(`scope:${scope}`),
      focusSearch: () => search.focus(),
      focusFirstRow: () => grid.focus(),
    };
  },
  serversSection,
  nonResultsBreakdown: () => el("p", { className: "quiet" }, "No breakdown is available for this sweep."),
  serverListSettingsSection: () => ({ change }) => section("Server list",
    toggle("refresh-on-focus", "Refresh a list older than 5 minutes when I come back to Quillmar",
      preferences().refreshOnFocus, (on) => change("refreshOnFocus", on)),
    choice("ping-good", "Ping is green below", PING_GOOD_CHOICES, preferences().pingGood,
      (value) => `${value} ms`, (value) => { record(`pingGood:${typeof value}:${value}`); change("pingGood", value); })),
};

const join = {
  initial: () => ({
    preview: null, previewProgress: null, previewError: null,
    joining: false, joinResult: null, joinError: null,
  }),
  joinController: () => ({
    select: (address) => record(`select:${address}`),
    activate: (address) => record(`activate:${address}`),
    getServerFiles: () => {},
    getAndJoin: () => {},
    checkDiscord: () => record("checkDiscord"),
  }),
  joinView: ({ root }) => {
    root.append(el("button", { type: "button", id: "join-button" }, "Join"));
    return { render: () => {}, focusJoin: () => {} };
  },
  syncDiscordPresence: () => record("syncDiscordPresence"),
};

function plainSection(name, detailVisible) {
  const input = el("input", { type: "search", id: `${name}-search` });
  const list = el("div", { id: `${name}-list`, tabIndex: 0 }, name);
  return {
    toolbar: el("div", { id: `${name}-toolbar` }, input),
    listPane: el("div", { id: `${name}-pane` }, list),
    detail: el("aside", { id: `${name}-detail` }, el("button", { type: "button", id: `${name}-detail-button` }, "Act")),
    statusbar: el("div", { id: `${name}-status` }),
    render: () => {},
    focusSearch: () => input.focus(),
    focusList: () => list.focus(),
    clearSearch: () => { input.value = ""; },
    detailVisible,
  };
}

const content = {
  initial: () => ({ content: { tab: "maps" } }),
  installShare: () => null,
  contentController: () => ({ ensureLoaded: () => {}, refresh: () => record("content:refresh"), forget: () => {} }),
  contentView: () => plainSection("content"),
  contentSection,
};

const admin = {
  initial: () => ({ admin: { servers: [], vault: "memory" } }),
  adminController: () => ({
    load: () => record("admin:load"),
    refresh: () => record("admin:refresh"),
    watch: () => {},
    select: (address) => record(`admin:select:${address}`),
  }),
  adminView: () => plainSection("admin"),
  adminSection,
  openAddServer: () => record("admin:add"),
};

const setup = {
  setupView: ({ root, onReady, onApply }) => {
    fake.onReady = onReady;
    fake.onApply = onApply;
    root.append(el("p", { id: "first-run-card" }, "Finding your game folder"));
    return {
      detect: () => {
        record("detect");
        if (config.detect) fake.accept(config.detect);
      },
      change: () => record("setup:change"),
      renderUpdateOffer: () => {},
    };
  },
  installSettingsSection: ({ engine, onChangeInstall }) => () => section("Game and engine",
    el("p", null, engine),
    el("button", { type: "button", id: "change-install", onclick: onChangeInstall }, "Change folder or engine…")),
};

const selfUpdate = {
  initial: () => ({ selfUpdate: { offer: null } }),
  selfUpdate: () => ({
    open: () => record("update:open"),
    find: () => { record("update:find"); return Promise.reject("offline"); },
    check: () => Promise.resolve(null),
  }),
  aboutSettingsSection: ({ version }) => () => section("About", el("p", { id: "about-version" }, String(version))),
};

const privacy = {
  // "What is sent" only when the shell hands a way to show it, as the real section.
  privacySettingsSection: ({ telemetry, onTelemetryDetails }) => () =>
    (telemetry && telemetry.available ? section("Privacy", el("p", null, String(telemetry.shared)),
      typeof onTelemetryDetails === "function"
        ? el("button", { type: "button", onclick: () => onTelemetryDetails() }, "What is sent") : null) : null),
};

const alerts = {
  playerAlertsController: () => ({
    start: () => record("alerts:start"),
    togglePlayerAlert: (row) => record(`watch:${row.address}`),
    keepWatchingInBackground: () => record("keepWatching"),
    syncCloseToTray: (on) => record(`closeToTray:${on}`),
    sendTestAlert: () => {},
    openSystemNotificationSettings: () => {},
    popupAvailable: () => Promise.resolve(true),
  }),
  alertsSettingsSection: (handed) => {
    fake.alertsHanded = handed;
    return (context) => (fake.settingsContext = context) && section("Notifications", el("p", { id: "popup-supported" }, String(handed.popupSupported)));
  },
};

const selected = config.features ?? ["servers", "join", "content", "admin", "setup", "selfUpdate", "alerts", "privacy"];
const all = { servers, join, content, admin, setup, selfUpdate, alerts, privacy };
export const FEATURES = Object.freeze(Object.fromEntries(selected.map((name) => [name, all[name]])));
