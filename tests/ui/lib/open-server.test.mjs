import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { installDom } from "../helpers/dom.mjs";
import { state } from "../../../ui/lib/store.js";
import {
  openServerWorkflow, openServerUnavailableReason, WAIT_FOR_JOIN, WAIT_FOR_REFRESH,
} from "../../../ui/lib/open-server.js";

installDom();

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function server(address, clients) {
  return { address, server: { hostname: "Alpha", occupancy: { clients_reported: clients } } };
}

function workflow({ answers = {}, checkDelay = null } = {}) {
  const log = [];
  let releaseCheck = null;
  const steps = {
    selectGame: async (game) => { log.push(["selectGame", game]); state.game = game; },
    browseFinished: () => new Promise((resolve) => { steps.finishBrowse = resolve; }),
    check: async ({ address, queryPort }) => {
      log.push(["check", address, queryPort]);
      if (checkDelay) await new Promise((resolve) => { releaseCheck = resolve; });
      return answers[address] ?? null;
    },
    reveal: (address) => log.push(["reveal", address]),
    select: (address, source) => log.push(["select", address, source]),
    activate: (address, source) => log.push(["activate", address, source]),
    focus: async () => { log.push(["focus"]); throw new Error("no window"); },
  };
  const flow = openServerWorkflow(steps);
  return { ...flow, log, steps, release: () => releaseCheck?.() };
}

const dialogTitle = () => document.getElementById("info-dialog-title").textContent;
const dialogText = () => document.getElementById("info-dialog-body").textContent;
const dialogOpen = () => document.getElementById("info-dialog").hasAttribute("open");

beforeEach(() => {
  document.body.innerHTML =
    '<dialog id="info-dialog"><h2 id="info-dialog-title"></h2><div id="info-dialog-body"></div></dialog>';
  Object.assign(state, {
    install: { root: "/g", playable: ["allied_assault", "spearhead"] },
    game: "allied_assault",
    joining: false,
    browse: { running: false, background: false },
    servers: [],
  });
});

test("reasons to wait", () => {
  const cases = [
    ["idle", {}, "allied_assault", null],
    ["a join runs", { joining: true }, "allied_assault", WAIT_FOR_JOIN],
    ["a foreground sweep", { browse: { running: true, background: false } }, "allied_assault", WAIT_FOR_REFRESH],
    ["a background sweep of the same game", { browse: { running: true, background: true } }, "allied_assault", null],
    ["a background sweep of another game", { browse: { running: true, background: true } }, "spearhead", WAIT_FOR_REFRESH],
  ];
  for (const [name, change, game, expected] of cases) {
    Object.assign(state, { joining: false, browse: { running: false, background: false } }, change);
    assert.equal(openServerUnavailableReason(game), expected, name);
  }
});

test("a known row is revealed at once, then checked and selected", async () => {
  state.servers = [server("1.2.3.4:12203", 3)];
  const flow = workflow({ answers: { "1.2.3.4:12203": server("1.2.3.4:12203", 3) } });
  const done = flow.openServer({ game: "allied_assault", address: "1.2.3.4:12203", queryPort: 12300, source: "alerts" });
  assert.deepEqual(flow.log.slice(0, 2), [["reveal", "1.2.3.4:12203"], ["select", "1.2.3.4:12203", "alerts"]]);
  await done;
  assert.deepEqual(flow.log.slice(2), [
    ["focus"], ["check", "1.2.3.4:12203", 12300],
    ["reveal", "1.2.3.4:12203"], ["select", "1.2.3.4:12203", "alerts"],
  ]);
});

test("a request waits for a foreground sweep and runs on the render after it ends", async () => {
  state.browse = { running: true, background: false };
  const flow = workflow({ answers: { "1.2.3.4:12203": server("1.2.3.4:12203", 3) } });
  await flow.openServer({ game: "allied_assault", address: "1.2.3.4:12203", queryPort: 12300 });
  flow.resume();
  await settle();
  assert.equal(flow.log.some(([step]) => step === "check"), false);
  state.browse = { running: false, background: false };
  flow.resume();
  await settle();
  assert.deepEqual(flow.log.slice(-2), [["reveal", "1.2.3.4:12203"], ["select", "1.2.3.4:12203", null]]);
});

test("joining: no players selects and explains, an unpublished count joins", async () => {
  const flow = workflow({ answers: {
    "1.1.1.1:1": server("1.1.1.1:1", 0),
    "2.2.2.2:2": server("2.2.2.2:2", null),
  } });
  await flow.openServer({ game: "allied_assault", address: "1.1.1.1:1", queryPort: 1, hostname: "Empty", join: true });
  assert.equal(flow.log.some(([step]) => step === "activate"), false);
  assert.equal(dialogTitle(), "No players right now");
  assert.equal(dialogText(),
    "Empty has no players right now. It is selected in the list if you still want to join.");
  await flow.openServer({ game: "allied_assault", address: "2.2.2.2:2", queryPort: 2, join: true, source: "maps_and_mods" });
  assert.deepEqual(flow.log.at(-1), ["activate", "2.2.2.2:2", "maps_and_mods"]);
});

test("another game is switched to first; an unplayable one is explained", async () => {
  const flow = workflow({ answers: { "3.3.3.3:3": server("3.3.3.3:3", 4) } });
  await flow.openServer({ game: "spearhead", address: "3.3.3.3:3", queryPort: 3 });
  assert.deepEqual(flow.log.filter(([step]) => step !== "focus").slice(0, 2),
    [["selectGame", "spearhead"], ["check", "3.3.3.3:3", 3]]);
  await flow.openServer({ game: "breakthrough", address: "4.4.4.4:4", queryPort: 4, hostname: "Bravo" });
  assert.equal(dialogTitle(), "Server unavailable");
  assert.equal(dialogText(), "Bravo (4.4.4.4:4) requires Breakthrough.");
  assert.ok(dialogOpen());
});

test("a server that no longer answers, or answers for another address", async () => {
  const flow = workflow({ answers: { "5.5.5.5:5": server("6.6.6.6:6", 1) } });
  for (const address of ["5.5.5.5:5", "7.7.7.7:7"]) {
    await flow.openServer({ game: "allied_assault", address, queryPort: 5, hostname: "Charlie" });
    assert.equal(dialogTitle(), "Server unavailable");
    assert.equal(dialogText(), `Charlie (${address}) is no longer answering.`);
  }
  assert.equal(flow.log.some(([step]) => step === "select"), false);
});

test("two requests in quick succession: only the second is checked and selected", async () => {
  const flow = workflow({ answers: {
    "1.1.1.1:1": server("1.1.1.1:1", 2), "2.2.2.2:2": server("2.2.2.2:2", 2),
  } });
  const first = flow.openServer({ game: "allied_assault", address: "1.1.1.1:1", queryPort: 1 });
  const second = flow.openServer({ game: "allied_assault", address: "2.2.2.2:2", queryPort: 2 });
  await Promise.all([first, second]);
  await settle();
  const acted = flow.log.filter(([step]) => step === "check" || step === "select");
  assert.deepEqual(acted, [["check", "2.2.2.2:2", 2], ["select", "2.2.2.2:2", null]]);
});

test("a request overtaken during its check does nothing further", async () => {
  const flow = workflow({
    answers: { "1.1.1.1:1": server("1.1.1.1:1", 2), "2.2.2.2:2": server("2.2.2.2:2", 2) },
    checkDelay: true,
  });
  flow.openServer({ game: "allied_assault", address: "1.1.1.1:1", queryPort: 1 });
  await settle();
  flow.openServer({ game: "allied_assault", address: "2.2.2.2:2", queryPort: 2 });
  await settle();
  flow.release();
  await settle();
  flow.release();
  await settle();
  const selected = flow.log.filter(([step]) => step === "select");
  assert.deepEqual(selected, [["select", "2.2.2.2:2", null]]);
});
