// The Admin section's work: the list, the status reads and their polling,
// the actions, adding and removing. All of it lives in `state.admin`; an
// address's generation (raised at each successful remove) keeps late answers
// for a removed server off the screen.
import { state, update } from "../../lib/store.js";
import * as api from "./api.js";
import { actionFeedback, echo, failureOf, gameTypeName } from "./format.js";
import { busyKey, CONSOLE_LIMIT, POLL_MS } from "./state.js";

const REREAD_AFTER = new Set(["kick", "ban", "change_map", "restart_round", "set_rotation", "set_game_type", "console"]);

export function adminController({
  calls = api,
  now = () => Date.now(),
  every = (fn, ms) => setInterval(fn, ms),
  stopEvery = (id) => clearInterval(id),
  hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden",
} = {}) {
  const generations = new Map();
  let timer = null;

  const admin = () => state.admin;
  const generation = (address) => generations.get(address) ?? 0;
  const listed = (address) => admin().servers.some((s) => s.address === address);
  const current = (address, gen) => listed(address) && generation(address) === gen;

  function addLine(a, address, kind, text) {
    // A new array each time, so that a view can tell the lines changed.
    const lines = [...(a.consoles.get(address) ?? []), { kind, text, at: now() }];
    a.consoles.set(address, lines.slice(-CONSOLE_LIMIT));
  }

  async function load() {
    let overview;
    try {
      overview = await calls.adminServers();
    } catch {
      return;
    }
    update((s) => {
      const a = s.admin;
      a.servers = Array.isArray(overview?.servers) ? overview.servers : [];
      a.vault = typeof overview?.vault === "string" ? overview.vault : "memory";
      a.listNotice = typeof overview?.notice === "string" && overview.notice !== "" ? overview.notice : null;
      a.loaded = true;
      if (!a.servers.some((server) => server.address === a.selected)) {
        a.selected = a.servers.length > 0 ? a.servers[0].address : null;
        a.player = null;
      }
    });
  }

  async function refresh(address = admin().selected) {
    if (!address || !listed(address)) return;
    const entry = admin().statuses.get(address);
    if (entry?.loading) return;
    const gen = generation(address);
    update((s) => {
      const last = s.admin.statuses.get(address) ?? { status: null, failure: null, at: null, loading: false };
      s.admin.statuses.set(address, { ...last, loading: true });
    });
    let status;
    let failure = null;
    try {
      status = await calls.adminStatus(address);
    } catch (error) {
      failure = failureOf(error);
    }
    if (!current(address, gen)) return;
    update((s) => {
      const a = s.admin;
      const last = a.statuses.get(address) ?? { status: null, failure: null, at: null, loading: false };
      if (failure) {
        a.statuses.set(address, { ...last, failure, loading: false });
        return;
      }
      a.statuses.set(address, { status, failure: null, at: now(), loading: false });
      const pending = a.pendingGameTypes.get(address);
      if (pending !== undefined && pending === status?.game_type_number) {
        a.pendingGameTypes.delete(address);
        const feedback = a.feedback.get(address);
        if (feedback && feedback.kind === "set_game_type" && feedback.phase === "success") {
          a.feedback.set(address, { ...feedback, text: `${gameTypeName(pending)} is active.` });
        }
      }
      if (address === a.selected && a.player !== null &&
          !(status?.players ?? []).some((p) => p.slot === a.player)) {
        a.player = null;
      }
    });
  }

  function poll() {
    if (hidden()) return;
    refresh();
  }

  function watch(onScreen) {
    if (onScreen && timer === null) {
      timer = every(poll, POLL_MS);
      refresh();
    } else if (!onScreen && timer !== null) {
      stopEvery(timer);
      timer = null;
    }
  }

  function select(address) {
    update((s) => {
      s.admin.selected = address;
      s.admin.player = null;
    });
    return refresh(address);
  }

  function selectPlayer(slot) {
    update((s) => { s.admin.player = slot; });
  }

  async function act(action) {
    const address = admin().selected;
    if (!address || !listed(address)) return false;
    const key = busyKey(address, action);
    if (admin().busy.has(key)) return false;
    const gen = generation(address);
    const mine = { kind: action.kind, phase: "busy", text: actionFeedback(action, "busy") };
    update((s) => {
      const a = s.admin;
      a.busy.add(key);
      a.feedback.set(address, mine);
      addLine(a, address, "in", echo(action, a.statuses.get(address)?.status));
    });
    let printed;
    let failure = null;
    try {
      printed = await calls.adminAction(address, action);
    } catch (error) {
      failure = failureOf(error);
    }
    const still = current(address, gen);
    update((s) => {
      const a = s.admin;
      if (still) {
        if (failure) {
          addLine(a, address, "error", failure.message);
          if (a.feedback.get(address) === mine) a.feedback.set(address, { ...mine, phase: "error", text: failure.message });
        } else {
          const text = typeof printed === "string" ? printed.replace(/\s+$/u, "") : "";
          if (text !== "") addLine(a, address, "out", text);
          if (action.kind === "set_game_type") a.pendingGameTypes.set(address, action.game_type);
          if (a.feedback.get(address) === mine) {
            a.feedback.set(address, { ...mine, phase: "success", text: actionFeedback(action, "success") });
          }
        }
      }
      if (still || generation(address) === gen) a.busy.delete(key);
    });
    if (!failure && still && REREAD_AFTER.has(action.kind)) refresh(address);
    return !failure && still;
  }

  async function add(address, password) {
    const server = await calls.addAdminServer(address, password);
    update((s) => {
      s.admin.passwordNotice = typeof server?.notice === "string" && server.notice !== "" ? server.notice : null;
      s.admin.selected = server.address;
      s.admin.player = null;
      s.admin.statuses.delete(server.address);
    });
    await load();
    update((s) => { s.admin.selected = server.address; });
    refresh(server.address);
    return server;
  }

  async function remove(address) {
    await calls.removeAdminServer(address);
    generations.set(address, generation(address) + 1);
    update((s) => {
      const a = s.admin;
      a.servers = a.servers.filter((server) => server.address !== address);
      if (a.selected === address) {
        a.selected = a.servers.length > 0 ? a.servers[0].address : null;
        a.player = null;
      }
      for (const key of [...a.busy]) if (key.startsWith(`${address}:`)) a.busy.delete(key);
      for (const map of [a.statuses, a.consoles, a.feedback, a.pendingGameTypes, a.messageDrafts]) map.delete(address);
    });
    await load();
  }

  return { load, refresh, watch, select, selectPlayer, act, add, remove };
}
