// The drawing of the Admin section: the toolbar of servers, the head with
// the connection state, what could not be kept, the failure notice, the players with their
// actions, the console, the detail pane (map, game type, rotation, a
// message to everyone) and the status bar. Names and console output are
// text only, with their colour codes removed.
import { el, fill } from "../../lib/dom.js";
import { icon } from "../../lib/icons.js";
import { plural } from "../../lib/format.js";
import { state, update } from "../../lib/store.js";
import { consoleView } from "./console-view.js";
import { confirmBan, confirmRemoveServer, openAddServer, openEditRotation, openMessagePlayer } from "./dialogs.js";
import { freshness, gameTypeName, playerCount, stripColors, vaultText } from "./format.js";
import { mapPicker } from "./map-picker.js";
import { busyKey, GAME_TYPES } from "./state.js";

const ROTATION_SHOWN = 4;

function entryOf(address) {
  return address ? state.admin.statuses.get(address) ?? null : null;
}

function selectedServer() {
  return state.admin.servers.find((s) => s.address === state.admin.selected) ?? null;
}

export function adminView({
  controller, onToggleDetail = () => {}, now = () => Date.now(), every = (fn, ms) => setInterval(fn, ms),
} = {}) {
  const signatures = new Map();
  const changed = (part, value) => {
    const text = JSON.stringify(value);
    if (signatures.get(part) === text) return false;
    signatures.set(part, text);
    return true;
  };
  const openAdd = (address, name) => openAddServer({ controller, vault: state.admin.vault, address, name });

  // ---- toolbar ----
  const serverButtons = el("div", { className: "admin-servers", role: "group", "aria-label": "Servers you run" });
  const addButton = el("button", { type: "button", className: "btn btn--sm", id: "admin-add",
    onclick: () => openAdd() }, "+ Add server");
  const detailToggle = el("button", { type: "button", className: "btn btn--icon", id: "admin-detail-toggle",
    onclick: () => onToggleDetail() }, icon("expand"));
  const toolbar = el("div", { className: "toolbar admin-toolbar hidden" },
    el("span", { className: "label" }, "Servers you run"), serverButtons, addButton,
    el("span", { className: "toolbar__spacer" }), detailToggle);

  // ---- list pane ----
  const title = el("h2", { className: "admin-head__title display heading-sm" });
  const connection = el("span", { className: "admin-head__state" });
  const facts = el("span", { className: "admin-head__facts data" });
  const fresh = el("span", { className: "admin-head__fresh quiet", id: "admin-freshness" });
  const feedback = el("p", { className: "admin-feedback", id: "admin-feedback", role: "status" });
  const notice = el("div", { className: "note admin-notice hidden", id: "admin-notice", role: "alert" });
  const keeping = el("div", { className: "note admin-notice hidden", id: "admin-keeping", role: "status" });
  const players = el("div", { className: "admin-players", id: "admin-players" });
  const consolePart = consoleView({ controller });
  const head = el("header", { className: "admin-head" }, title, connection, facts, fresh);
  const listPane = el("div", { className: "list-pane admin-pane hidden", id: "admin-list" },
    keeping, head, feedback, notice, players, consolePart.element);

  // ---- detail pane ----
  const picker = mapPicker({ onChangeMap: () => changeMap() });
  const gameTypeChoice = el("select", { id: "admin-game-type" },
    el("option", { value: "" }, "Choose game type"),
    Object.entries(GAME_TYPES).map(([n, name]) => el("option", { value: n }, `${n} · ${name}`)));
  const applyGameType = el("button", { type: "button", className: "btn btn--sm", id: "admin-game-type-apply" }, "Apply");
  const activeLine = el("p", { className: "data", id: "admin-game-type-active" });
  const rotationList = el("ol", { className: "admin-rotation", id: "admin-rotation" });
  const rotationMore = el("button", { type: "button", className: "btn btn--sm btn--utility", id: "admin-rotation-more" });
  const sayField = el("input", { type: "text", id: "admin-say", maxLength: 150, placeholder: "Shown in the chat of every player",
    autocomplete: "off" });
  const detail = el("aside", { className: "detail-pane admin-detail hidden", "aria-label": "Server settings" },
    el("section", null, el("h3", { className: "label" }, "Map"), picker.element,
      el("div", { className: "admin-row" },
        el("button", { type: "button", className: "btn btn--sm", id: "admin-change-map", onclick: () => changeMap() }, "Change map"),
        el("button", { type: "button", className: "btn btn--sm", id: "admin-restart",
          onclick: () => controller.act({ kind: "restart_round" }) }, "Restart round"))),
    el("section", null, el("h3", { className: "label" }, "Game type"), gameTypeChoice, activeLine,
      el("p", { className: "quiet" }, "Applies on the next map load."), applyGameType),
    el("section", null, el("h3", { className: "label" }, "Rotation"), rotationList, rotationMore,
      el("button", { type: "button", className: "btn btn--sm", id: "admin-edit-rotation", onclick: () => editRotation() },
        "Edit rotation")),
    el("section", null, el("h3", { className: "label" }, "Message everyone"), sayField,
      el("button", { type: "button", className: "btn btn--sm", id: "admin-say-send", onclick: () => sayAll() }, "Send")),
    el("button", { type: "button", className: "btn btn--sm btn--utility", id: "admin-remove",
      onclick: () => { const server = selectedServer(); if (server) confirmRemoveServer({ controller, server }); } },
    "Remove this server from Admin"));
  let rotationOpen = false;
  let pickerFor = null;
  let pickerSeen = null;

  // ---- status bar ----
  const statusbar = el("div", { className: "statusbar admin-status hidden", id: "admin-status" });

  function changeMap() {
    const map = picker.input.value.trim();
    if (map === "") return;
    controller.act({ kind: "change_map", map });
  }
  function editRotation() {
    const status = entryOf(state.admin.selected)?.status;
    openEditRotation({ rotation: status?.rotation ?? [], onSave: (maps) => controller.act({ kind: "set_rotation", maps }) });
  }
  async function sayAll() {
    const at = state.admin.selected;
    const text = sayField.value.trim();
    if (!at || text === "") return;
    const took = await controller.act({ kind: "say", text });
    if (took) {
      update((s) => { s.admin.messageDrafts.delete(at); });
      if (sayField.value.trim() === text && state.admin.selected === at) sayField.value = "";
    }
  }
  sayField.addEventListener("input", () => {
    const at = state.admin.selected;
    if (at) state.admin.messageDrafts.set(at, sayField.value);
  });
  sayField.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      sayAll();
    }
  });
  gameTypeChoice.addEventListener("change", () => renderDetail(true));
  applyGameType.addEventListener("click", () => {
    const n = Number(gameTypeChoice.value);
    if (n >= 1 && n <= 4) controller.act({ kind: "set_game_type", game_type: n });
  });
  rotationMore.addEventListener("click", () => { rotationOpen = !rotationOpen; renderDetail(true); });

  function renderToolbar() {
    const a = state.admin;
    const rows = a.servers.map((server) => {
      const status = entryOf(server.address)?.status;
      return [server.address, stripColors(server.name), status ? playerCount(status) : null, server.address === a.selected];
    });
    if (!changed("toolbar", [rows, a.servers.length])) return;
    fill(serverButtons, rows.map(([address, name, count, pressed]) => el("button", {
      type: "button", className: "btn btn--sm admin-server", title: `${name}\n${address}`,
      "aria-pressed": String(pressed), dataset: { address }, onclick: () => controller.select(address),
    }, el("span", { className: "truncate" }, name), count !== null ? el("span", { className: "data quiet" }, count) : null)));
    detailToggle.classList.toggle("hidden", a.servers.length === 0);
    const hideTitle = state.detailCollapsed ? "Show details (Ctrl+D)" : "Hide details (Ctrl+D)";
    detailToggle.title = hideTitle;
    detailToggle.setAttribute("aria-label", hideTitle);
  }

  function renderFreshness() {
    fresh.textContent = state.admin.selected ? freshness(entryOf(state.admin.selected), now()) : "";
  }

  function renderHead() {
    const a = state.admin;
    const server = selectedServer();
    const entry = entryOf(a.selected);
    const status = entry?.status ?? null;
    head.classList.toggle("hidden", !server);
    title.textContent = server ? stripColors(status?.name ?? server.name) : "";
    connection.textContent = !server ? "" : entry?.failure ? "Not connected" : status ? "Connected" : "Connecting…";
    connection.dataset.state = entry?.failure ? "failed" : status ? "connected" : "connecting";
    facts.textContent = status
      ? [status.map ?? "", stripColors(status.game_type ?? ""), playerCount(status)].filter((t) => t !== "").join(" · ")
      : "";
    renderFreshness();
    const fb = server ? a.feedback.get(a.selected) : null;
    feedback.textContent = fb ? fb.text : "";
    feedback.dataset.phase = fb ? fb.phase : "";
    const failure = server ? entry?.failure : null;
    notice.classList.toggle("hidden", !failure);
    if (failure) {
      const password = failure.reason === "needs_password" || failure.reason === "bad_password";
      const text = failure.reason === "needs_password" ? "Quillmar needs this server's RCON password again."
        : failure.reason === "bad_password" ? "The server did not accept the saved password. It may have changed."
          : failure.message;
      fill(notice, el("span", null, text), password
        ? el("button", { type: "button", className: "btn btn--sm", onclick: () => openAdd(server.address, server.name) },
          "Enter password…")
        : el("button", { type: "button", className: "btn btn--sm", onclick: () => controller.refresh() }, "Try again"));
    }
  }

  // Where the list or a password could not be kept as asked.
  function renderKeeping() {
    const a = state.admin;
    const lines = [a.listNotice, a.passwordNotice].filter((t) => typeof t === "string" && t !== "");
    if (!changed("keeping", lines)) return;
    keeping.classList.toggle("hidden", lines.length === 0);
    fill(keeping, lines.map((text) => el("p", null, text)));
  }

  function renderPlayers() {
    const a = state.admin;
    const server = selectedServer();
    const entry = entryOf(a.selected);
    const status = entry?.status ?? null;
    const busyKeys = [...a.busy].filter((k) => a.selected && k.startsWith(`${a.selected}:`));
    if (!changed("players", [a.servers.length, a.selected, status, entry?.loading, a.player, busyKeys])) return;
    if (!status) {
      if (a.servers.length === 0) {
        fill(players, el("div", { className: "placeholder admin-empty" },
          el("h2", { className: "display heading-sm" }, "Manage servers you run"),
          el("p", null, "Add a server with its RCON password to manage players, maps, rotation and game type."),
          el("button", { type: "button", className: "btn btn--primary", id: "admin-add-first", onclick: () => openAdd() },
            "Add your server")));
      } else {
        fill(players, server && entry?.loading ? el("p", { className: "quiet" }, "Asking the server…") : null);
      }
      return;
    }
    if (status.players.length === 0) {
      fill(players, el("p", { className: "quiet" }, "No one is on the server."));
      return;
    }
    const tabRow = status.players.some((p) => p.slot === a.player) ? a.player : status.players[0].slot;
    const rows = status.players.map((p) => {
      const name = stripColors(p.name);
      const waiting = (kind) => a.busy.has(busyKey(a.selected, { kind, slot: p.slot }));
      const actions = el("td", { className: "admin-players__actions" },
        status.can_message ? el("button", { type: "button", className: "btn btn--sm", title: `Write to ${name} alone`,
          disabled: waiting("message"),
          onclick: () => openMessagePlayer({ player: p, onSend: (text) => controller.act({ kind: "message", slot: p.slot, text }) }) },
        "Message") : null,
        el("button", { type: "button", className: "btn btn--sm", title: `Drop ${name} from the server`,
          disabled: waiting("kick"), onclick: () => controller.act({ kind: "kick", slot: p.slot }) }, "Kick"),
        status.can_ban ? el("button", { type: "button", className: "btn btn--sm", title: `Ban ${name}'s address and drop them`,
          disabled: waiting("ban"),
          onclick: () => confirmBan({ player: p, onBan: () => controller.act({ kind: "ban", slot: p.slot }) }) }, "Ban…") : null);
      const tr = el("tr", {
        className: p.slot === a.player ? "admin-player is-selected" : "admin-player",
        tabIndex: p.slot === tabRow ? 0 : -1, dataset: { slot: p.slot },
        onclick: () => controller.selectPlayer(p.slot),
      }, el("td", { className: "admin-players__name" }, name), el("td", { className: "data" }, String(p.score)),
      el("td", { className: "data" }, p.ping === null || p.ping === undefined ? "joining" : String(p.ping)), actions);
      tr.addEventListener("keydown", (event) => moveSelection(event, status.players, p.slot));
      return tr;
    });
    fill(players, el("table", { className: "admin-players__table", "aria-label": "Players" },
      el("thead", null, el("tr", null, el("th", null, "Player"), el("th", null, "Score"), el("th", null, "Ping"),
        el("th", null, el("span", { className: "sr-only" }, "Actions")))),
      el("tbody", null, rows)));
  }

  function moveSelection(event, list, slot) {
    const index = list.findIndex((p) => p.slot === slot);
    let next = null;
    if (event.key === "ArrowDown") next = Math.min(list.length - 1, index + 1);
    else if (event.key === "ArrowUp") next = Math.max(0, index - 1);
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = list.length - 1;
    if (next === null) return;
    event.preventDefault();
    controller.selectPlayer(list[next].slot);
    players.querySelector(`tr[data-slot="${list[next].slot}"]`)?.focus();
  }

  function renderDetail(force = false) {
    const a = state.admin;
    const entry = entryOf(a.selected);
    const status = entry?.status ?? null;
    const pending = a.pendingGameTypes.get(a.selected);
    const waitingGameType = a.busy.has(busyKey(a.selected, { kind: "set_game_type" }));
    if (!force && !changed("detail", [a.selected, status, pending, waitingGameType, rotationOpen])) return;
    const rotation = status?.rotation ?? [];
    // The map field follows the server while it is empty: the map running
    // now, or the rotation's first while none is known.
    const seen = JSON.stringify([status?.map ?? null, rotation]);
    const running = status?.map || rotation[0] || "";
    if (pickerFor !== a.selected) {
      picker.close();
      picker.input.value = running;
      sayField.value = a.messageDrafts.get(a.selected) ?? "";
      pickerFor = a.selected;
      rotationOpen = false;
    } else if (seen !== pickerSeen && picker.input.value === "") {
      picker.input.value = running;
    }
    pickerSeen = seen;
    picker.update(rotation, status?.map ?? null);
    const reported = status?.game_type_number;
    if (!force && reported >= 1 && reported <= 4) gameTypeChoice.value = String(reported);
    const active = GAME_TYPES[reported] ?? (status?.game_type ? stripColors(status.game_type) : "Unknown");
    activeLine.textContent = `Active: ${active}${pending !== undefined ? ` · Pending: ${gameTypeName(pending)}` : ""}`;
    applyGameType.disabled = gameTypeChoice.value === "" || !a.selected || waitingGameType;
    if (status && rotation.length === 0) {
      fill(rotationList, el("li", { className: "quiet" }, "The server publishes no rotation."));
    } else {
      const shown = rotationOpen ? rotation : rotation.slice(0, ROTATION_SHOWN);
      fill(rotationList, shown.map((m) => el("li", null, m,
        m === status?.map ? el("span", { className: "admin-rotation__now quiet" }, " now") : null)));
    }
    rotationMore.classList.toggle("hidden", rotation.length <= ROTATION_SHOWN);
    rotationMore.textContent = rotationOpen ? "Show fewer" : `Show all ${rotation.length}`;
  }

  function renderStatus() {
    const a = state.admin;
    const connected = a.servers.filter((s) => {
      const entry = entryOf(s.address);
      return entry?.status && !entry.failure;
    }).length;
    if (!changed("status", [a.servers.length, connected, a.vault])) return;
    fill(statusbar,
      el("span", { className: "statusbar__item" }, plural(a.servers.length, "server")),
      el("span", { className: "statusbar__item" }, `${connected} connected`),
      el("span", { className: "statusbar__item admin-status__vault", id: "admin-vault" }, icon("lock"), vaultText(a.vault)));
  }

  let ticking = null;
  function render() {
    renderToolbar();
    renderKeeping();
    renderHead();
    renderPlayers();
    consolePart.render();
    renderDetail();
    renderStatus();
    // The freshness line is redrawn every second while the pane shows.
    if (ticking === null) ticking = every(() => { if (!listPane.classList.contains("hidden")) renderFreshness(); }, 1000);
  }

  return {
    toolbar, listPane, detail, statusbar, render,
    focusSearch: () => (state.admin.selected ? consolePart.focusInput() : addButton.focus()),
    focusList: () => {
      const row = players.querySelector("tr[tabindex='0']");
      if (row) row.focus();
      else if (state.admin.selected) consolePart.focusInput();
      else addButton.focus();
    },
    clearSearch: () => consolePart.clearInput(),
  };
}
