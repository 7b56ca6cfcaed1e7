// The composition root of the main page. Features own their state, commands
// and views; this module composes them: it adds each landed feature's part
// to the one state object, builds each feature's controller and view with
// only the operations it may call and what it reads of its neighbours (no
// feature reads the feature table), binds the intents table, registers the
// sections, and keeps what belongs to no one feature: the title bar, the
// session changes, the cross-section moves, the frame's rendering, the
// context-menu rule, the global keys and the boot sequence.
import { FEATURES } from "./features/landed.js";
import { appVersion, focusWindow } from "./lib/bridge.js";
import { buildFeaturesInitial, loadBuildFeatures } from "./lib/build-features.js";
import { toggleFavorite } from "./lib/bookmarks.js";
import { ENGINE_LABELS, GAME_LABELS } from "./lib/catalog.js";
import { closeDialog, openDialog } from "./lib/dialog.js";
import { el, setText } from "./lib/dom.js";
import { displayPath } from "./lib/format.js";
import { icon } from "./lib/icons.js";
import { intentsTable } from "./lib/intents.js";
import { openMenu } from "./lib/menu.js";
import { openServerWorkflow } from "./lib/open-server.js";
import { preferences } from "./lib/preferences.js";
import { railView } from "./lib/rail.js";
import { activeSection, initial as sectionsInitial, registerSection, registeredSections, showSection }
  from "./lib/sections.js";
import { listIsForCurrentSession, playableGames, recallInstall, rememberGame, retireInFlight }
  from "./lib/session.js";
import { openExternalUrl, trackEvent } from "./lib/shell.js";
import { composeState, notify, state, subscribe, update } from "./lib/store.js";
import { openBugReport } from "./features/bug-report/index.js";
import { openSettings } from "./features/settings/dialog.js";
import { telemetryDetailsUrl } from "./lib/project.js";
import { quitQuillmar, setStartAtLogin, setTelemetryShared, startAtLogin, telemetryStatus }
  from "./features/settings/api.js";
import { keyListener } from "./features/shortcuts/keys.js";
import { openShortcuts } from "./features/shortcuts/view.js";
import { droppingError, quietly, watchPageErrors } from "./lib/page-errors.js";

const F = FEATURES;
const ORIGINAL_ENGINE = "original";

// ---- small helpers ----

const byId = (id) => document.getElementById(id);

// Writes a feature-owned key only when its feature declared it.
function reset(s, key, value) {
  if (key in s) s[key] = value;
}

function gameLabel(game) {
  return GAME_LABELS[game] ?? String(game);
}

function engineLabel(engine) {
  return (engine != null && ENGINE_LABELS[engine]) || ENGINE_LABELS[ORIGINAL_ENGINE];
}

function anyDialogOpen() {
  return document.querySelector("dialog[open]") !== null;
}

// ---- the composition's own values ----

const built = {};
let firstRun = false;
let wantedGame = null;

// ---- session changes ----

function sweepRunning() {
  return Boolean(state.browse && state.browse.running);
}

async function stopSweep() {
  if (!built.browse || !sweepRunning()) return;
  quietly(built.browse.stop);
  await built.browse.finished();
}

function enterServers() {
  render();
  if (sweepRunning() || !built.browse) return undefined;
  const rows = Array.isArray(state.servers) ? state.servers : [];
  if (rows.length === 0 || !listIsForCurrentSession()) return built.browse.refresh();
  return undefined;
}

async function applyInstallChange(install, engine, game) {
  await stopSweep();
  retireInFlight();
  update((s) => {
    s.install = install;
    s.engine = engine;
    s.game = game;
    for (const key of ["selected", "preview", "previewProgress", "previewError", "joinResult", "joinError"]) {
      reset(s, key, null);
    }
    reset(s, "checks", new Map());
    reset(s, "checkedAt", new Map());
  });
  return enterServers();
}

async function selectGame(game) {
  if (game === state.game || state.joining || !playableGames(state.install).includes(game)) return undefined;
  if (sweepRunning() && built.browse) {
    wantedGame = game;
    await stopSweep();
    if (wantedGame !== game || state.joining || state.game === game) return undefined;
    wantedGame = null;
  }
  retireInFlight();
  update((s) => {
    s.game = game;
    reset(s, "checks", new Map());
    reset(s, "checkedAt", new Map());
    for (const key of ["previewProgress", "previewError", "joinResult", "joinError"]) reset(s, key, null);
    reset(s, "joining", false);
  });
  rememberGame(state.install.root, game);
  return built.browse ? built.browse.refresh() : undefined;
}

// The first run ended; one that went on without a game program has not
// completed, and its card comes back at the next start.
function onReady({ withoutProgram = false } = {}) {
  if (firstRun && !withoutProgram) trackEvent({ event: "first_run_completed", game: state.game, engine: state.engine });
  firstRun = false;
  return enterServers();
}

function refreshOnReturn() {
  if (!preferences().refreshOnFocus || !state.install || !built.browse || !F.servers) return;
  if (sweepRunning() || state.joining) return;
  const rows = Array.isArray(state.servers) ? state.servers : [];
  if (rows.length === 0 || !listIsForCurrentSession() || !F.servers.listIsStale()) return;
  if (anyDialogOpen()) return;
  quietly(built.browse.refreshBehind);
}

// ---- cross-section operations ----

function toggleDetail() {
  if (!("detailCollapsed" in state)) return;
  update((s) => { s.detailCollapsed = !s.detailCollapsed; });
  quietly(F.servers?.saveFilters);
}

function administered(address) {
  const servers = state.admin && Array.isArray(state.admin.servers) ? state.admin.servers : [];
  return servers.some((server) => server.address === address);
}

function runServer(address, hostname) {
  if (!built.admin) return;
  if (administered(address)) {
    showSection("admin");
    quietly(built.admin.select, address);
    return;
  }
  quietly(F.admin.openAddServer, {
    controller: built.admin,
    vault: state.admin?.vault,
    address,
    name: hostname,
    onAdded: () => showSection("admin"),
  });
}

function openWatching() {
  showSection("servers");
  quietly(built.serversView?.selectScope, "watching");
}

function showServer(address) {
  showSection("servers");
  quietly(built.serversView?.selectScope, "all");
  quietly(built.intents.select, address);
}

function joinServer(row) {
  return built.intents.openServer({
    game: state.game,
    address: row.address,
    queryPort: Number(row.server?.endpoint?.query_port),
    hostname: row.server?.hostname,
    join: true,
    source: "maps_and_mods",
  });
}

function showNonResults() {
  const breakdown = built.serversView?.nonResultsBreakdown ?? F.servers?.nonResultsBreakdown;
  openDialog("Registered but not listed", typeof breakdown === "function" ? breakdown() : null);
}

// ---- Settings ----

async function changeStartAtLogin(enabled) {
  try {
    await setStartAtLogin(enabled);
  } catch {
    openDialog("Start in the background", el("p", null, enabled
      ? "Quillmar could not add itself to the programs that start when you sign in."
      : "Quillmar could not remove itself from the programs that start when you sign in."));
  }
  return droppingError(async () => Boolean(await startAtLogin()));
}

function openTelemetryDetails() {
  const url = telemetryDetailsUrl();
  if (url) quietly(openExternalUrl, url);
}

async function popupSupported() {
  const answer = built.alerts?.popupAvailable;
  const value = await droppingError(async () => (typeof answer === "function" ? answer() : answer));
  return value === true;
}

function openChangeInstall() {
  if (state.joining || !built.setup) return;
  closeDialog();
  quietly(built.setup.change);
}

async function openAppSettings() {
  const [version, telemetry, atLogin] = await Promise.all([
    droppingError(appVersion), droppingError(telemetryStatus), droppingError(startAtLogin)]);
  const engine = engineLabel(state.engine);
  const popup = await popupSupported();
  const sections = [];
  const add = (factory, handed) => {
    if (typeof factory !== "function") return;
    const draw = factory(handed);
    if (typeof draw === "function") sections.push(draw);
  };
  if (built.alerts) {
    add(F.alerts.alertsSettingsSection, {
      popupSupported: popup,
      startAtLogin: atLogin,
      onCloseToTray: built.alerts.syncCloseToTray,
      onStartAtLogin: changeStartAtLogin,
      onNotificationSettings: built.alerts.openSystemNotificationSettings,
      onTestAlert: built.alerts.sendTestAlert,
      onOpenWatching: () => { closeDialog(); openWatching(); },
    });
  }
  add(F.servers?.serverListSettingsSection);
  add(F.join?.discordSettingsSection);
  if (built.admin) {
    add(F.admin.adminSettingsSection, { controller: built.admin, onAdded: () => showSection("admin") });
  }
  if (built.setup) add(F.setup.installSettingsSection, { engine, onChangeInstall: openChangeInstall });
  if (telemetry && telemetry.available === true) {
    add(F.privacy?.privacySettingsSection, {
      telemetry,
      onTelemetry: setTelemetryShared,
      onTelemetryDetails: telemetryDetailsUrl() ? openTelemetryDetails : null,
    });
  }
  if (built.selfUpdate) {
    add(F.selfUpdate.aboutSettingsSection, {
      version,
      onUpdate: () => { closeDialog(); quietly(built.selfUpdate.open); },
      onCheckUpdate: () => built.selfUpdate.check(),
      onReportBug: openBugReport,
    });
  }
  openSettings(sections);
}

// ---- title bar ----

function openGameMenu() {
  if (!state.install) return;
  const anchor = byId("game-switch");
  const playable = playableGames(state.install);
  const joining = Boolean(state.joining);
  const items = [];
  if (playable.length > 1) {
    for (const game of playable) {
      items.push({
        label: gameLabel(game),
        checked: game === state.game,
        disabled: joining && game !== state.game,
        onSelect: () => quietly(selectGame, game),
      });
    }
    items.push({ separator: true });
  }
  items.push({ label: "Change folder or engine…", disabled: joining || !built.setup, onSelect: () => quietly(built.setup?.change) });
  items.push({ note: displayPath(state.install.root) });
  openMenu(items, null, anchor);
}

async function openAbout() {
  const version = await droppingError(appVersion);
  openDialog("About Quillmar",
    el("p", null, "A server browser and launcher for Medal of Honor: Allied Assault, Spearhead and Breakthrough."),
    version !== null && version !== undefined && version !== ""
      ? el("p", { className: "data" }, `Version ${version}`) : null);
}

function openMoreMenu() {
  openMenu([
    { label: "Keyboard shortcuts", hint: "?", onSelect: openShortcuts },
    { label: "Report a bug", onSelect: () => quietly(openBugReport) },
    { label: "About Quillmar", onSelect: () => quietly(openAbout) },
    { separator: true },
    // Also where the desktop has no notification area for the tray's own.
    { label: "Quit Quillmar", hint: "Ctrl+Q", onSelect: () => quietly(quitQuillmar) },
  ], null, byId("more-btn"));
}

// ---- the web view's context menu ----

const TEXT_INPUT = "input:not([type=checkbox]):not([type=radio]):not([type=button])"
  + ":not([type=submit]):not([type=reset]):not([type=range]):not([type=color]):not([type=file]), textarea";

function onContextMenu(event) {
  if (event.defaultPrevented) return;
  const target = event.target;
  if (target instanceof Element) {
    if (target.matches(TEXT_INPUT) || target.isContentEditable) return;
    if (target.closest(".selectable, .data")) return;
  } else if (target && target.parentElement && target.parentElement.closest(".selectable, .data")) {
    return;
  }
  event.preventDefault();
}

// ---- render ----

function render() {
  quietly(built.workflow?.resume);
  const ready = Boolean(state.install);
  byId("shell").classList.toggle("hidden", !ready);
  byId("setup-root").classList.toggle("hidden", ready);
  if (!ready) return;

  setText(byId("game-switch-game"), gameLabel(state.game));
  setText(byId("game-switch-engine"), engineLabel(state.engine));
  // Told to assistive technology, not as a tooltip: a native tooltip is
  // drawn over everything, the switch's own menu below it included, and the
  // menu shows the folder itself.
  byId("game-switch").setAttribute("aria-description",
    `${displayPath(state.install.root)}\nChange game, engine or folder`);

  const updateButton = byId("quillmar-update-btn");
  updateButton.classList.toggle("hidden", !(state.selfUpdate && state.selfUpdate.offer));
  updateButton.disabled = Boolean(state.joining);

  const active = activeSection();
  const collapsed = Boolean(state.detailCollapsed)
    || Boolean(active && typeof active.detailVisible === "function" && active.detailVisible() === false);
  const registered = registeredSections();
  for (const section of registered) {
    const onScreen = section === active;
    for (const part of section.parts ?? []) part.classList.toggle("hidden", !onScreen);
    if (section.detail) section.detail.classList.toggle("hidden", !onScreen || collapsed);
  }
  const detailSlot = byId("detail-slot");
  const hasServers = registered.some((section) => section.id === "servers");
  if (!hasServers) detailSlot.classList.add("hidden");
  const wide = collapsed || !registered.some((section) => section.detail && section === active);
  document.querySelector("main.split").classList.toggle("split--wide", wide);

  built.rail.render();
  built.serversView?.render();
  if (active?.id === "servers" && !collapsed) built.joinView?.render();
  if (active?.id === "content") {
    quietly(built.content?.ensureLoaded);
    built.contentView?.render();
  }
  quietly(built.admin?.watch, active?.id === "admin");
  if (active?.id === "admin") built.adminView?.render();
}

// ---- building the features ----

// What the Servers section reads of the alerts' watch monitor, or null
// when the alerts are not on the page.
function watchMonitor() {
  if (!F.alerts) return null;
  const { watchedAddresses, watchReading, watchedLine } = F.alerts;
  return { watchedAddresses, watchReading, watchedLine };
}

// What the join pane reads of a server's watch, or null when the alerts
// are not on the page (the pane then draws no watch marks).
function watchRules() {
  if (!F.alerts) return null;
  const { playerAlert, setAlertThreshold, THRESHOLDS } = F.alerts;
  return { playerAlert, setAlertThreshold, THRESHOLDS };
}

function build() {
  if (F.join) {
    built.join = F.join.joinController({
      showPane: toggleDetail,
      focusJoin: (address) => built.joinView?.focusJoin(address),
      onFilesChanged: () => built.content?.forget(),
    });
  }
  const reselect = (address) => built.join?.select(address);
  if (F.servers) {
    built.browse = F.servers.browse({ onReselect: reselect });
    built.checks = F.servers.checks({ onReselect: reselect });
  }
  if (F.alerts) {
    built.alerts = F.alerts.playerAlertsController({ onOpenWatching: openWatching, changeStartAtLogin });
  }
  built.workflow = openServerWorkflow({
    selectGame,
    browseFinished: () => (built.browse ? built.browse.finished() : Promise.resolve()),
    check: (entry) => (built.checks ? built.checks.check(entry) : Promise.resolve(null)),
    reveal: (address) => {
      showSection("servers");
      built.serversView?.reveal(address);
    },
    select: (address, source) => built.join?.select(address, source),
    activate: (address, source) => built.join?.activate(address, source),
    focus: F.alerts?.focusQuillmar ?? focusWindow,
  });
  built.intents = intentsTable({
    selectGame,
    select: (address, source) => built.join?.select(address, source),
    activate: (address, source) => built.join?.activate(address, source),
    refresh: () => built.browse?.refresh(),
    check: (entry) => (built.checks ? built.checks.check(entry) : Promise.resolve(null)),
    openServer: (request) => built.workflow.openServer(request),
    togglePlayerAlert: (subject) => built.alerts?.togglePlayerAlert(subject),
  });
  const intents = built.intents;
  if (F.servers) {
    built.serversView = F.servers.serversView({
      onRefresh: intents.refresh,
      onCancel: () => built.browse.stop(),
      onSelect: intents.select,
      onActivate: intents.activate,
      onShowNonResults: showNonResults,
      onCheck: intents.check,
      onGame: intents.selectGame,
      onToggleWatch: intents.togglePlayerAlert,
      onToggleDetail: toggleDetail,
      onRunServer: runServer,
      runsServer: administered,
      watch: watchMonitor(),
    });
  }
  if (F.join) {
    built.joinView = F.join.joinView({
      root: byId("detail-slot"),
      onInstallServerFiles: (...args) => built.join.getServerFiles(...args),
      onJoin: (...args) => built.join.getAndJoin(...args),
      onRecheck: (row) => built.checks?.recheck(row),
      onTogglePlayerAlert: intents.togglePlayerAlert,
      alerts: watchRules(),
    });
  }
  if (F.content) {
    built.content = F.content.contentController();
    built.contentView = F.content.contentView({
      controller: built.content,
      onShowServer: showServer,
      onJoinServer: joinServer,
      onToggleDetail: toggleDetail,
    });
  }
  if (F.admin) {
    built.admin = F.admin.adminController();
    built.adminView = F.admin.adminView({ controller: built.admin, onToggleDetail: toggleDetail });
  }
  if (F.setup) {
    built.setup = F.setup.setupView({
      root: byId("setup-root"),
      dialog: byId("setup-dialog"),
      onReady,
      onApply: applyInstallChange,
      onUpdate: () => built.selfUpdate?.open(),
      onReportBug: openBugReport,
    });
  }
  if (F.selfUpdate) {
    built.selfUpdate = F.selfUpdate.selfUpdate({
      host: document.body,
      onOffer: () => { if (!state.install) built.setup?.renderUpdateOffer(); },
    });
  }
  built.rail = railView(byId("rail"), { onSettings: () => quietly(openAppSettings) });
}

function placeViews() {
  const views = [built.serversView, built.contentView, built.adminView].filter(Boolean);
  byId("toolbar-slot").replaceWith(...views.map((view) => view.toolbar));
  byId("list-slot").replaceWith(...views.map((view) => view.listPane));
  byId("detail-slot").after(...[built.contentView, built.adminView].filter(Boolean).map((view) => view.detail));
  byId("status-slot").replaceWith(...views.map((view) => view.statusbar));
  if (built.serversView?.live) document.body.append(built.serversView.live);
}

// One section on the rail: its view's toolbar, list pane and status bar (in
// the order the F6 cycle reads them), its detail pane and its search and
// list hooks, then what its feature's index says of it (its id, labels and
// icon, and the hooks that are its own).
function registerViewSection(view, describe, handed = {}) {
  if (!view || typeof describe !== "function") return;
  registerSection({
    parts: [view.toolbar, view.listPane, view.statusbar],
    detail: view.detail,
    focusSearch: () => view.focusSearch(),
    focusList: () => view.focusList(),
    clearSearch: () => view.clearSearch(),
    ...describe({ view, ...handed }),
  });
}

function registerSections() {
  registerViewSection(built.serversView, F.servers?.serversSection,
    { browse: built.browse, detail: byId("detail-slot") });
  registerViewSection(built.contentView, F.content?.contentSection, { controller: built.content });
  registerViewSection(built.adminView, F.admin?.adminSection, { controller: built.admin });
}

// ---- boot ----

function boot() {
  watchPageErrors();
  composeState([
    sectionsInitial(),
    buildFeaturesInitial(),
    F.selfUpdate?.initial(),
    F.servers?.initial(),
    F.join?.initial(),
    F.content?.initial(),
    F.admin?.initial(),
  ].filter(Boolean));

  F.servers?.loadFilters();
  state.rememberedInstall = recallInstall();
  firstRun = state.rememberedInstall === null;

  build();
  placeViews();
  registerSections();

  byId("more-btn").append(icon("dots"));
  byId("game-switch").addEventListener("click", openGameMenu);
  byId("quillmar-update-btn").addEventListener("click", () => quietly(built.selfUpdate?.open));
  byId("more-btn").addEventListener("click", openMoreMenu);
  byId("info-dialog-close").addEventListener("click", closeDialog);

  // The bell is the alerts' own control: without them it is not shown.
  if (built.alerts) built.alerts.start(built.intents);
  else byId("arrival-events-btn").classList.add("hidden");

  subscribe(render);
  window.addEventListener("focus", refreshOnReturn);
  if (built.join) window.addEventListener("focus", () => quietly(built.join.checkDiscord));
  if (built.checks) subscribe(built.checks.autoCheckFavorites);
  document.addEventListener("contextmenu", onContextMenu);
  document.addEventListener("keydown", keyListener({
    ready: () => Boolean(state.install),
    toggleDetail,
    openShortcuts,
    quit: quitQuillmar,
    scopes: F.servers?.SCOPES,
    selectScope: built.serversView ? (scope) => built.serversView.selectScope(scope) : undefined,
    selectedRow: F.servers?.selectedRow,
    toggleFavorite: (row) => { toggleFavorite(row); notify(); },
    togglePlayerAlert: built.alerts ? (row) => built.intents.togglePlayerAlert(row) : undefined,
    recheck: built.checks ? (row) => built.checks.recheck(row) : undefined,
  }));

  notify();

  quietly(loadBuildFeatures);
  // The player's switch, at every start: a sign-in start (--background)
  // turned close-to-tray on whatever it says.
  const keepWatching = preferences().closeToTray;
  quietly(built.alerts?.syncCloseToTray, keepWatching, { tell: keepWatching });
  quietly(F.join?.syncDiscordPresence);
  quietly(built.join?.checkDiscord);
  quietly(built.alerts?.keepWatchingInBackground);
  quietly(built.setup?.detect);
  quietly(built.selfUpdate?.find);
  quietly(built.admin?.load);
}

boot();
