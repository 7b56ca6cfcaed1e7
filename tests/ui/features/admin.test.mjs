// The Admin section: its controller against fake commands, its texts, and
// its drawing in a DOM.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { installDom, key } from "../helpers/dom.mjs";
import { installStorage } from "../helpers/storage.mjs";

installDom();
installStorage();
const { composeState, state } = await import("../../../ui/lib/store.js");
const admin = await import("../../../ui/features/admin/index.js");
const { freshness, failureOf, stripColors, consoleLineText } = await import("../../../ui/features/admin/format.js");
const { CONSOLE_LIMIT } = await import("../../../ui/features/admin/state.js");

composeState([admin.initial(), { detailCollapsed: false }]);

const settle = async () => { for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0)); };

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

const A = "127.0.0.1:12203";
const B = "127.0.0.1:12204";
const STATUS = {
  name: "^1Red ^7Server", map: "dm/mohdm6", game_type: "Free-For-All", game_type_number: 1, capacity: 16,
  players: [{ slot: 0, score: 5, ping: 40, name: "Alice" }, { slot: 3, score: 1, ping: null, name: "^2Bob" }],
  rotation: ["dm/mohdm6", "dm/mohdm1"], engine: "open_mohaa", can_message: true, can_ban: true,
};

// Commands answered by the test: each call is recorded; a handler gives
// the answer (or throws for a rejection).
function fakeCalls(handlers = {}) {
  const calls = [];
  const wrap = (name, fallback) => async (...args) => {
    calls.push([name, ...args]);
    return (handlers[name] ?? fallback)(...args);
  };
  return {
    calls,
    adminServers: wrap("adminServers", () => ({ servers: [{ address: A, name: "Alpha" }, { address: B, name: "Beta" }],
      vault: "secret_service" })),
    adminStatus: wrap("adminStatus", () => structuredClone(STATUS)),
    adminAction: wrap("adminAction", () => "done\n"),
    addAdminServer: wrap("addAdminServer", (address) => ({ address, name: "Added" })),
    removeAdminServer: wrap("removeAdminServer", () => null),
  };
}

let clock = 1_000_000;
function controllerWith(calls, options = {}) {
  return admin.adminController({ calls, now: () => clock, ...options });
}

beforeEach(() => {
  installStorage();
  state.admin = admin.initial().admin;
  document.body.innerHTML = "";
  const dialog = document.createElement("dialog");
  dialog.id = "info-dialog";
  dialog.append(Object.assign(document.createElement("h2"), { id: "info-dialog-title" }),
    Object.assign(document.createElement("div"), { id: "info-dialog-body" }));
  document.body.append(dialog);
});

test("polling runs only while the section is shown and the page visible", async () => {
  const calls = fakeCalls();
  const timers = [];
  let hidden = false;
  const c = controllerWith(calls, {
    every: (fn, ms) => { timers.push({ fn, ms, stopped: false }); return timers.length - 1; },
    stopEvery: (id) => { timers[id].stopped = true; },
    hidden: () => hidden,
  });
  await c.load();
  c.watch(true);
  await settle();
  assert.equal(timers.length, 1);
  assert.equal(timers[0].ms, 5000);
  assert.equal(calls.calls.filter(([n]) => n === "adminStatus").length, 1);
  hidden = true;
  timers[0].fn();
  await settle();
  assert.equal(calls.calls.filter(([n]) => n === "adminStatus").length, 1);
  hidden = false;
  timers[0].fn();
  await settle();
  assert.equal(calls.calls.filter(([n]) => n === "adminStatus").length, 2);
  c.watch(true);
  assert.equal(timers.length, 1);
  c.watch(false);
  assert.equal(timers[0].stopped, true);
});

test("busy keys: the same action waits once; another slot or kind goes", async () => {
  const held = deferred();
  const calls = fakeCalls({ adminAction: () => held.promise });
  const c = controllerWith(calls);
  await c.load();
  const first = c.act({ kind: "kick", slot: 3 });
  assert.equal(await c.act({ kind: "kick", slot: 3 }), false);
  const other = c.act({ kind: "kick", slot: 4 });
  assert.ok(state.admin.busy.has(`${A}:kick:3`));
  assert.equal(calls.calls.filter(([n]) => n === "adminAction").length, 2);
  held.resolve("Player 3 kicked\n");
  assert.equal(await first, true);
  await other;
  assert.equal(state.admin.busy.size, 0);
  const lines = state.admin.consoles.get(A);
  assert.deepEqual(lines.map((l) => [l.kind, l.text]).slice(0, 2), [["in", "kick player 3"], ["in", "kick player 4"]]);
  assert.equal(lines.at(-1).text, "Player 3 kicked");
});

test("answers that arrive after a remove never reach the screen", async () => {
  const status = deferred();
  const action = deferred();
  const calls = fakeCalls({ adminStatus: () => status.promise, adminAction: () => action.promise,
    adminServers: () => ({ servers: state.admin.loaded && removed ? [{ address: B, name: "Beta" }]
      : [{ address: A, name: "Alpha" }, { address: B, name: "Beta" }], vault: "memory" }) });
  let removed = false;
  const c = controllerWith(calls);
  await c.load();
  const reading = c.refresh(A);
  const acting = c.act({ kind: "say", text: "hi" });
  removed = true;
  await c.remove(A);
  assert.equal(state.admin.selected, B);
  status.resolve(structuredClone(STATUS));
  action.resolve("late");
  await reading;
  assert.equal(await acting, false);
  assert.equal(state.admin.statuses.has(A), false);
  assert.equal(state.admin.consoles.has(A), false);
  assert.equal(state.admin.busy.size, 0);
});

test("a status read that fails keeps the last answer, marked stale", async () => {
  let fail = false;
  const calls = fakeCalls({ adminStatus: () => {
    if (fail) throw "The server went away.";
    return structuredClone(STATUS);
  } });
  const c = controllerWith(calls);
  await c.load();
  await c.refresh();
  c.selectPlayer(3);
  fail = true;
  clock += 75_000;
  await c.refresh();
  const entry = state.admin.statuses.get(A);
  assert.equal(entry.status.players.length, 2);
  assert.deepEqual(entry.failure, { reason: "no_answer", message: "The server went away." });
  assert.equal(freshness(entry, clock), "Last update 1 min ago · stale");
  // A player who left is deselected at the next status.
  fail = false;
  calls.adminStatus = async () => ({ ...structuredClone(STATUS), players: [STATUS.players[0]] });
  const c2 = controllerWith(calls);
  await c2.refresh();
  assert.equal(state.admin.player, null);
});

test("freshness lines", () => {
  const at = 1_000_000;
  const cases = [
    [null, "No status received yet"],
    [{ at: null, loading: true }, "Fetching status…"],
    [{ at, failure: null, loading: false, now: at + 5_000 }, "Updated 5s ago"],
    [{ at, failure: null, loading: true, now: at + 59_999 }, "Updated 59s ago · refreshing…"],
    [{ at, failure: null, loading: false, now: at + 3_599_000 }, "Updated 59 min ago"],
    [{ at, failure: { reason: "no_answer" }, loading: false, now: at + 7_300_000 }, "Last update 2h ago · stale"],
    [{ at, failure: null, loading: false, now: at - 4_000 }, "Updated 0s ago"],
  ];
  for (const [entry, text] of cases) assert.equal(freshness(entry, entry?.now ?? at), text);
});

test("failureOf keeps an admin rejection and makes anything else no_answer", () => {
  assert.deepEqual(failureOf({ reason: "bad_password", message: "No." }), { reason: "bad_password", message: "No." });
  assert.deepEqual(failureOf("A plain sentence."), { reason: "no_answer", message: "A plain sentence." });
  assert.deepEqual(failureOf(new Error("boom")), { reason: "no_answer", message: "boom" });
  assert.deepEqual(failureOf({ reason: 3 }).reason, "no_answer");
});

test("the console keeps 200 lines per server", async () => {
  const calls = fakeCalls({ adminAction: () => "" });
  const c = controllerWith(calls);
  await c.load();
  for (let i = 0; i <= CONSOLE_LIMIT; i += 1) await c.act({ kind: "console", line: `line ${i}` });
  const lines = state.admin.consoles.get(A);
  assert.equal(lines.length, CONSOLE_LIMIT);
  assert.equal(lines[0].text, "line 1");
  assert.equal(consoleLineText({ kind: "in", text: "^1say ^7hi", at: new Date(2024, 0, 1, 7, 5, 9).getTime() }),
    "[07:05:09] > say hi");
});

test("a game type set is pending until a status reports it; say does not re-read, kick does", async () => {
  let reported = 1;
  const calls = fakeCalls({ adminStatus: () => ({ ...structuredClone(STATUS), game_type_number: reported }) });
  const c = controllerWith(calls);
  await c.load();
  const reads = () => calls.calls.filter(([n]) => n === "adminStatus").length;
  await c.act({ kind: "set_game_type", game_type: 3 });
  assert.equal(state.admin.pendingGameTypes.get(A), 3);
  assert.equal(state.admin.feedback.get(A).text, "Round-based match queued for next map load.");
  await settle();
  assert.equal(state.admin.pendingGameTypes.get(A), 3);
  reported = 3;
  await c.refresh();
  assert.equal(state.admin.pendingGameTypes.has(A), false);
  assert.equal(state.admin.feedback.get(A).text, "Round-based match is active.");
  const before = reads();
  await c.act({ kind: "say", text: "hello" });
  await settle();
  assert.equal(reads(), before);
  await c.act({ kind: "kick", slot: 0 });
  await settle();
  assert.equal(reads(), before + 1);
});

test("a failed action writes an error line and error feedback", async () => {
  const calls = fakeCalls({ adminAction: () => { throw { reason: "unavailable", message: "This server's program has no such command." }; } });
  const c = controllerWith(calls);
  await c.load();
  assert.equal(await c.act({ kind: "ban", slot: 3 }), false);
  assert.deepEqual(state.admin.feedback.get(A), { kind: "ban", phase: "error", text: "This server's program has no such command." });
  assert.equal(state.admin.consoles.get(A).at(-1).kind, "error");
});

test("the view: vault line, hostile names as text, head and players", async () => {
  const calls = fakeCalls({ adminStatus: () => ({ ...structuredClone(STATUS),
    players: [{ slot: 1, score: -2, ping: null, name: "<img src=x onerror=alert(1)>" }] }) });
  const c = controllerWith(calls);
  const view = admin.adminView({ controller: c, now: () => clock, every: () => 0 });
  document.body.append(view.toolbar, view.listPane, view.detail, view.statusbar);
  view.listPane.classList.remove("hidden");
  view.render();
  assert.equal(document.getElementById("admin-vault").textContent, "RCON passwords kept until Quillmar closes");
  assert.ok(view.listPane.textContent.includes("Manage servers you run"));
  await c.load();
  view.render();
  assert.equal(document.getElementById("admin-vault").textContent, "RCON passwords kept in your system keyring");
  await c.refresh();
  view.render();
  assert.equal(document.querySelector(".admin-head__title").textContent, "Red Server");
  assert.equal(document.querySelector(".admin-head__state").textContent, "Connected");
  assert.equal(document.querySelector(".admin-head__facts").textContent, "dm/mohdm6 · Free-For-All · 1/16");
  const name = document.querySelector(".admin-players__name");
  assert.equal(name.textContent, "<img src=x onerror=alert(1)>");
  assert.equal(document.querySelectorAll("#admin-players img").length, 0);
  assert.equal(document.querySelector(".admin-player").children[2].textContent, "joining");
  assert.deepEqual([...document.querySelectorAll(".admin-server")].map((b) => b.textContent), ["Alpha1/16", "Beta"]);
  assert.equal(document.getElementById("admin-status").textContent.includes("2 servers"), true);
  assert.equal(document.getElementById("admin-rotation").textContent, "dm/mohdm6 nowdm/mohdm1");
  // The Map box holds the map running now.
  assert.equal(document.getElementById("admin-map-input").value, "dm/mohdm6");
});

test("the add dialog: checks before calling, the rejection's message, the password emptied", async () => {
  let answer = { reason: "bad_password", message: "The server did not accept this RCON password." };
  const calls = fakeCalls({ addAdminServer: (address) => {
    if (answer) throw answer;
    return { address: "127.0.0.1:12203", name: address };
  } });
  const c = controllerWith(calls);
  let added = null;
  admin.openAddServer({ controller: c, vault: "secret_service", onAdded: (server) => { added = server; } });
  assert.equal(document.getElementById("info-dialog-title").textContent, "Add a server you run");
  assert.ok(document.getElementById("info-dialog-body").textContent.includes("kept in your system keyring"));
  const address = document.getElementById("admin-add-address");
  const password = document.getElementById("admin-add-password");
  const submit = document.getElementById("admin-add-submit");
  const error = () => document.querySelector(".admin-dialog__error").textContent;
  address.value = "   ";
  submit.click();
  await settle();
  assert.equal(error(), "Enter the server's address.");
  address.value = "127.0.0.1";
  submit.click();
  await settle();
  assert.equal(error(), "Enter the server's RCON password.");
  assert.equal(calls.calls.filter(([n]) => n === "addAdminServer").length, 0);
  password.value = "wrong";
  key(password, "Enter");
  await settle();
  assert.equal(error(), "The server did not accept this RCON password.");
  assert.equal(submit.textContent, "Add server");
  assert.equal(submit.disabled, false);
  answer = null;
  password.value = "s3cret";
  submit.click();
  await settle();
  assert.equal(password.value, "");
  assert.deepEqual(added, { address: "127.0.0.1:12203", name: "127.0.0.1" });
  assert.equal(state.admin.selected, "127.0.0.1:12203");
});

test("the row menu's dialog is filled with the row's address and name", () => {
  admin.openAddServer({ controller: controllerWith(fakeCalls()), address: A, name: "^3Gold" });
  assert.equal(document.getElementById("info-dialog-title").textContent, "RCON password for Gold");
  assert.equal(document.getElementById("admin-add-address").value, A);
  assert.equal(document.activeElement, document.getElementById("admin-add-password"));
  assert.equal(stripColors("^1a^22b^x"), "a2b^x");
});

test("what could not be kept is shown: a list left unread, a password only for this run", async () => {
  const listNotice = "Quillmar could not read its list of servers: Permission denied. The file /d/admin-servers.json was left as it is.";
  const passwordNotice = "The system keyring did not keep the password (the keyring stayed locked), so Quillmar keeps it only until it closes and will ask for it again.";
  let overview = { servers: [], vault: "secret_service", notice: listNotice };
  const calls = fakeCalls({
    adminServers: () => overview,
    addAdminServer: (address) => ({ address, name: "Added", notice: passwordNotice }),
  });
  const c = controllerWith(calls);
  const view = admin.adminView({ controller: c, now: () => clock, every: () => 0 });
  document.body.append(view.toolbar, view.listPane, view.detail, view.statusbar);
  view.listPane.classList.remove("hidden");
  await c.load();
  view.render();
  const keeping = document.getElementById("admin-keeping");
  assert.equal(keeping.classList.contains("hidden"), false);
  assert.equal(keeping.textContent, listNotice);
  overview = { servers: [{ address: A, name: "Added" }], vault: "memory", notice: null };
  await c.add(A, "s3cret");
  view.render();
  assert.equal(keeping.textContent, passwordNotice);
  // A later add that the keyring kept clears it.
  calls.addAdminServer = async (address) => ({ address, name: "Added", notice: null });
  await c.add(A, "s3cret");
  view.render();
  assert.equal(keeping.classList.contains("hidden"), true);
});
