// The join pane on the real main page, with a fake backend that answers
// the join commands with recorded records: pricing with its meter, needs
// with choices, pending and failed server files, a list that did not
// answer, the blocked current map, installing with progress events, the
// outcomes, the gone view, twelve players, the watch rule and the Discord
// switch. A screenshot of each state is kept.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { artifactsFolder, launch, ORIGIN, REPO, pageContext } from "../helpers/browser.mjs";

const fixture = (name) => JSON.parse(readFileSync(path.join(REPO, "tests/ui/fixtures/join", name), "utf8"));
const BROWSE = fixture("browse.json");
const PREVIEWS = fixture("previews.json");
const PROGRESS = fixture("progress.json");
const RESULTS = fixture("results.json");
const INSTALL = { root: "/games/mohaa", products: ["allied_assault"], playable: ["allied_assault", "spearhead"] };
const addressOf = (name) => BROWSE.servers.find((row) => row.server.hostname === name).address;
const NEEDS = addressOf("Custom Maps Night");
const FILES = addressOf("Server Files Only");
const BLOCKED = addressOf("Rare Map Server");
const TWELVE = addressOf("Twelve Players");
const OFFLINE = addressOf("List Offline");

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(artifactsFolder(), { recursive: true });
});
after(async () => { await browser?.close(); });

// Every command the test cares about waits until the test answers it.
function installBackend({ storage, config, browse }) {
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  window.__fakeConfig = config;
  const backend = { calls: [], held: [], listeners: new Map(), presence: [] };
  window.__backend = backend;
  const HELD = new Set(["preview_join", "install_server_files", "install_and_launch", "check_server"]);
  window.__QUILLMAR__ = {
    Channel: class { constructor() { this.onmessage = () => {}; } close() {} },
    invoke: (name, args) => {
      backend.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {}, (key, value) =>
        (value && typeof value === "object" && "onmessage" in value ? "channel" : value))) });
      if (name === "browse_servers") return Promise.resolve(browse);
      if (name === "discord_running") return Promise.resolve(true);
      if (name === "set_discord_presence") {
        backend.presence.push(args.enabled);
        return Promise.resolve(null);
      }
      if (HELD.has(name)) {
        return new Promise((resolve, reject) => backend.held.push({ name, args, resolve, reject }));
      }
      return Promise.resolve(null);
    },
    listen: async (event, handler) => {
      if (!backend.listeners.has(event)) backend.listeners.set(event, []);
      backend.listeners.get(event).push(handler);
      return () => {};
    },
    appVersion: async () => "0.8.0",
    openUrl: async () => {},
    setFocus: async () => {},
    requestAttention: async () => {},
  };
  // The program's scheme is a secure origin with a clipboard; this test
  // origin is not, so the page gets a stand-in that keeps what it wrote.
  backend.copied = [];
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { writeText: async (value) => { backend.copied.push(value); } },
  });
  backend.emit = (event, payload) => {
    for (const handler of backend.listeners.get(event) ?? []) handler({ event, id: 1, payload });
  };
  backend.take = (name) => {
    const index = backend.held.findIndex((call) => call.name === name);
    return index < 0 ? null : backend.held.splice(index, 1)[0];
  };
}

async function open({ storage = {}, watching = null, viewport = { width: 1280, height: 860 } } = {}) {
  const context = await pageContext(browser, { viewport, reducedMotion: "reduce", timezoneId: "UTC", locale: "en-GB" });
  await context.route(`${ORIGIN}/ui/features/landed.js`, (route) => route.fulfill({
    path: path.join(REPO, "tests", "ui", "pages", "join-features.js"),
    contentType: "text/javascript; charset=utf-8",
  }));
  await context.addInitScript(installBackend, { storage, config: { install: INSTALL, watching }, browse: BROWSE });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("dialog", (dialog) => { problems.push(`dialog: ${dialog.message()}`); dialog.dismiss(); });
  await page.clock.install({ time: new Date("2026-03-01T09:00:00Z") });
  await page.goto(`${ORIGIN}/ui/index.html`);
  await page.waitForFunction((count) => document.querySelectorAll("#servers-list tbody tr[data-kind=live]").length === count,
    BROWSE.servers.filter((row) => row.server.occupancy.clients_reported > 0).length);
  return { context, page, problems };
}

const shot = (page, name) => page.screenshot({ path: path.join(artifactsFolder(), `join-${name}.png`) });
const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((node) => node.textContent));
const calls = (page, name) => page.evaluate((wanted) => window.__backend.calls.filter((call) => call.name === wanted)
  .map((call) => call.args), name);
const primary = (page) => page.$eval("#detail-slot [data-focus-key=join]", (button) =>
  ({ label: button.textContent, disabled: button.disabled }));

// Answers the oldest held call of that command; channel messages first.
async function answer(page, name, value, { messages = [], fail = false } = {}) {
  await page.waitForFunction((wanted) => window.__backend.held.some((call) => call.name === wanted), name);
  await page.evaluate(({ wanted, result, posted, failing }) => {
    const call = window.__backend.take(wanted);
    const channel = call.args.onProgress ?? call.args.onPreviewProgress;
    for (const message of posted) channel.onmessage(message);
    if (failing) call.reject(result);
    else call.resolve(result);
  }, { wanted: name, result: value, posted: messages, failing: fail });
}

const emit = (page, payloads) => page.evaluate((list) => {
  for (const payload of list) window.__backend.emit("quillmar://install", payload);
}, payloads);

async function showAll(page) {
  // The empty servers fold away; open them so every row can be picked.
  await page.click("#servers-list tbody tr[data-kind=fold] button");
  await page.waitForFunction((count) => document.querySelectorAll("#servers-list tbody tr[data-kind=live]").length === count,
    BROWSE.servers.length);
}

async function pick(page, address) {
  await page.click(`#servers-list tbody tr[data-address='${address}'] .row-name`);
}

async function priced(page, address, preview, messages = []) {
  await pick(page, address);
  await page.clock.runFor(250);
  await answer(page, "preview_join", preview, { messages });
  await page.waitForFunction(() => !document.querySelector("#detail-slot .needs__pricing"));
}

test("pricing shows its meter, then what the join needs with the choices; a pick is priced into the button", async () => {
  const { page, problems, context } = await open({ viewport: { width: 1280, height: 700 } });
  await pick(page, NEEDS);
  assert.equal(await text(page, "#detail-slot .detail-title"), "Custom Maps Night");
  assert.equal(await text(page, "#detail-slot .needs__pricing [role=status]"), "checking downloads\u2026");
  assert.deepEqual(await primary(page), { label: "Join anyway", disabled: true }, "priced by the row until the preview comes");
  await page.clock.runFor(250);
  await page.waitForFunction(() => window.__backend.held.some((call) => call.name === "preview_join"));
  await page.evaluate((message) => {
    window.__backend.held.find((call) => call.name === "preview_join").args.onProgress.onmessage(message);
  }, PROGRESS.preview[0]);
  assert.equal(await text(page, "#detail-slot .needs__pricing [role=status]"), "looking up dm/custom_a \u00B7 1/2");
  assert.equal(await page.getAttribute("#detail-slot .needs__pricing [role=progressbar]", "aria-valuenow"), "50");
  assert.equal(await page.getAttribute("#detail-slot .needs__pricing [role=progressbar]", "aria-label"), "Looking up missing maps");
  await shot(page, "pricing");
  await answer(page, "preview_join", PREVIEWS.needs, { messages: [PROGRESS.preview[1]] });
  await page.waitForSelector("#detail-slot .needs__choices");
  assert.equal(await text(page, "#detail-slot .needs__state"), "Needs 2 maps");
  assert.equal(await text(page, "#detail-slot .needs__headline"), "15.0 MB to fetch \u00B7 1 file \u00B7 1 awaiting a choice");
  assert.deepEqual(await texts(page, "#detail-slot .choice__file"), ["custom_b_v2.pk3", "<b>customb</b>.pk3"]);
  assert.equal(await page.$$eval("#detail-slot b", (nodes) => nodes.length), 0, "outside names stay text");
  assert.deepEqual(await texts(page, "#detail-slot .choice__line"), ["8.0 MB \u00B7 120 downloads \u00B7 tested", "7.0 MB \u00B7 45 downloads"]);
  assert.equal(await page.getAttribute("#detail-slot [role=radiogroup]", "aria-label"), "Source for obj/custom_b");
  assert.deepEqual(await texts(page, "#detail-slot .join-actions .note"),
    ["dm/custom_a is running now and is not on disk. Fetching is what makes this join work.", "1 map needs a choice above."]);
  assert.deepEqual(await primary(page), { label: "Get 15.0 MB & join", disabled: false });
  // The bar stays in view at the bottom of the pane while the content scrolls under it.
  const bar = await page.$eval("#detail-slot .join-actions", (node) => {
    const pane = document.getElementById("detail-slot");
    return { bar: node.getBoundingClientRect().bottom, pane: pane.getBoundingClientRect().bottom, scrolls: pane.scrollHeight > pane.clientHeight };
  });
  assert.ok(bar.scrolls && bar.bar <= bar.pane + 1, JSON.stringify(bar));
  await shot(page, "needs-choices");

  await page.click("#detail-slot .choice__card:nth-child(2)");
  assert.deepEqual(await primary(page), { label: "Get 22.0 MB & join", disabled: false });
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.focusKey), "choice-obj/custom_b-2202",
    "focus survives the redraw by its key");
  await page.click("#detail-slot .choice__card:nth-child(1)");
  assert.deepEqual(await primary(page), { label: "Get 23.0 MB & join", disabled: false });
  assert.equal(await text(page, "#detail-slot .needs__headline"), "23.0 MB to fetch \u00B7 2 files");

  // A store change that touches nothing the pane draws replaces nothing.
  await page.evaluate(() => { document.querySelector("#detail-slot [data-focus-key=join]").dataset.mark = "kept"; });
  await page.evaluate(async () => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.browse = { ...s.browse, answered: s.browse.answered + 1 }; });
  });
  assert.equal(await page.getAttribute("#detail-slot [data-focus-key=join]", "data-mark"), "kept");

  // Installing with progress, then the outcome.
  await page.click("#detail-slot [data-focus-key=join]");
  const [sent] = await calls(page, "install_and_launch");
  assert.deepEqual(sent.selectedCandidateIds, [2201]);
  assert.equal(sent.acceptIncomplete, true);
  assert.equal(sent.source, "server_list");
  assert.equal(await text(page, "#detail-slot .install"), "Getting filesPreparing\u2026");
  assert.deepEqual(await primary(page), { label: "Working\u2026", disabled: true });
  await emit(page, PROGRESS.install);
  assert.deepEqual(await texts(page, "#detail-slot .install__state"), ["7.5 MB / 15.0 MB", "256 KB"]);
  assert.deepEqual(await page.$$eval("#detail-slot .install__item .meter", (nodes) => nodes.map((node) => node.className)),
    ["meter", "meter meter--indeterminate"]);
  assert.equal(await page.getAttribute("#detail-slot .install__map", "title"), "custom_a.pk3");
  await shot(page, "installing");
  await emit(page, PROGRESS.install_done);
  assert.deepEqual(await texts(page, "#detail-slot .install__state"), ["installed", "failed"]);
  assert.equal(await text(page, "#detail-slot .install__item.failed .error"), "archive does not contain wanted map obj/custom_b");
  await answer(page, "install_and_launch", RESULTS.refused);
  await page.waitForSelector("#detail-slot .outcome");
  assert.deepEqual(await texts(page, "#detail-slot .outcome > *:not(div)"), ["Not launched", "Needs 1 map",
    "This server still needs obj/custom_b, and you did not agree to join with an incomplete map list."]);
  assert.match(await text(page, "#detail-slot .outcome"), /1 file installed\.\/games\/mohaa\/main/);
  assert.deepEqual(await texts(page, "#detail-slot .outcome__failure > span"),
    ["obj/custom_b", "archive does not contain wanted map obj/custom_b"]);
  await shot(page, "not-launched");
  assert.deepEqual(problems, []);
  await context.close();
});

test("server files pending, installing and failed; a list that did not answer offers a retry", async () => {
  const { page, problems, context } = await open();
  await showAll(page);
  await priced(page, FILES, PREVIEWS.server_files);
  assert.deepEqual(await primary(page), { label: "Get 3 server files", disabled: false });
  assert.equal(await text(page, "#detail-slot .needs__headline"), "3 server files Download size not provided");
  assert.equal(await page.$("#detail-slot .needs__choices"), null);
  assert.equal(await page.$("#detail-slot .join-actions .note"), null, "the running map is unknown: no note");
  await shot(page, "server-files-pending");
  await page.click("#detail-slot [data-focus-key=join]");
  assert.equal((await calls(page, "install_server_files")).length, 1);
  assert.equal((await calls(page, "install_and_launch")).length, 0);
  await emit(page, PROGRESS.server_files);
  assert.deepEqual(await texts(page, "#detail-slot .install__state"), ["1.0 MB / 4.0 MB", "failed", "installed"]);
  await shot(page, "server-files-installing");
  await answer(page, "install_server_files", RESULTS.server_files);
  await page.waitForSelector("#detail-slot .join-actions [role=alert]");
  assert.equal(await text(page, "#detail-slot .join-actions [role=alert]"),
    "zz_models: download size 10 differs from published size 20 zz_sounds: Trovanex download returned HTTP 404");
  assert.deepEqual(await primary(page), { label: "Get 1 server file", disabled: false });
  await shot(page, "server-files-failed");

  await priced(page, OFFLINE, PREVIEWS.list_offline);
  assert.deepEqual(await primary(page), { label: "Retry server files", disabled: false });
  assert.equal(await page.getAttribute("#detail-slot .needs__retry", "title"), "Trovanex HTTP request failed");
  await shot(page, "server-files-retry");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a running map that is missing everywhere blocks the join; the fold tells the rest", async () => {
  const { page, problems, context } = await open();
  await priced(page, BLOCKED, PREVIEWS.blocked);
  assert.equal(await text(page, "#detail-slot .needs__state"), "No download for 1 map");
  assert.equal(await text(page, "#detail-slot .join-actions .note"),
    "dm/rare_map is running now, is not on disk, and is not in the catalogue. Joining would drop you immediately.");
  assert.deepEqual(await primary(page), { label: "Cannot join while this map is running", disabled: true });
  assert.match(await text(page, "#detail-slot .needs"), /This server sends no files, so anything missing must be installed before you join\./);
  await page.click("#detail-slot [data-focus-key=detail-more]");
  assert.deepEqual(await texts(page, "#detail-slot .detail-more-list dt"),
    ["Address", "Map list", "Downloads", "Checksum", "Ping limit", "Reserved", "Build"]);
  assert.deepEqual((await texts(page, "#detail-slot .detail-more-list dd")).slice(1), ["dm/mohdm1, dm/rare_map",
    "the server sends no files", "published", "up to 150 ms", "2 slots held back",
    "Medal of Honor Allied Assault 1.11 win-x86 Mar 5 2002"]);
  await page.click("#detail-slot [data-focus-key=detail-copy]");
  await page.waitForFunction(() => document.querySelector("#detail-slot [data-focus-key=detail-copy]").textContent === "Copied");
  assert.deepEqual(await page.evaluate(() => window.__backend.copied), [BLOCKED]);
  await shot(page, "blocked");
  assert.deepEqual(problems, []);
  await context.close();
});

test("twelve players, a launch with the home-folder note, the Discord switch and the watch rule", async () => {
  const { page, problems, context } = await open({ watching: { [TWELVE]: 4 } });
  await pick(page, TWELVE);
  assert.equal(await page.$("#detail-slot .needs"), null, "a ready server says nothing");
  assert.deepEqual(await primary(page), { label: "Join", disabled: false });
  assert.equal(await page.$$eval("#detail-slot .players tbody tr", (rows) => rows.length), 8);
  assert.equal(await text(page, "#detail-slot .players caption"), "Players on this server");
  assert.equal(await text(page, "#detail-slot [data-focus-key=detail-players]"), "Show all 12");
  assert.deepEqual(await texts(page, "#detail-slot .facts dt"), ["Players", "Bots", "Ping", "Map", "Mode", "Version"]);
  assert.deepEqual(await texts(page, "#detail-slot .facts dd"), ["14/14", "2", "\u25CF35 ms", "obj/obj_team2", "Objective", "1.11"]);
  assert.equal(await page.getAttribute("#detail-slot [data-focus-key=detail-watch-rule]", "aria-label"),
    "Watch rule: notify at 4 players");
  assert.equal(await text(page, "#detail-slot [data-focus-key=detail-player-alert]"), "Watching");
  await page.click("#detail-slot [data-focus-key=detail-players]");
  assert.equal(await page.$$eval("#detail-slot .players tbody tr", (rows) => rows.length), 12);
  assert.ok((await texts(page, "#detail-slot .players td.player")).includes("<img src=x onerror=alert(1)>Sniper"));
  assert.ok((await texts(page, "#detail-slot .players td.player--unnamed")).includes("No name"));
  assert.equal(await text(page, "#detail-slot .join-discord"), "Show in my Discord status");
  await shot(page, "twelve-players");

  await page.click("#detail-slot [data-focus-key=detail-watch-rule]");
  assert.deepEqual(await texts(page, ".popover .watch-rule__choice"), ["1", "2", "4", "8", "12"]);
  await page.click(".popover input[value='1']");
  assert.equal(await page.$(".popover"), null);
  assert.equal(await page.getAttribute("#detail-slot [data-focus-key=detail-watch-rule]", "aria-label"),
    "Watch rule: notify at 1 player");

  await page.click("#join-discord-presence");
  assert.deepEqual(await page.evaluate(() => window.__backend.presence), [false, true]);
  await page.dblclick(`#servers-list tbody tr[data-address='${TWELVE}'] .row-name`);
  const sent = await calls(page, "install_and_launch");
  assert.equal(sent.length, 1, "a ready server joins on a double click");
  assert.equal(sent[0].acceptIncomplete, false);
  assert.equal(await page.$("#detail-slot .install"), null, "nothing to fetch: no install list");
  await answer(page, "install_and_launch", RESULTS.launched_home);
  await page.waitForSelector("#detail-slot .outcome--launched");
  assert.equal(await text(page, "#detail-slot .outcome .verdict-note"),
    "Allied Assault is connecting. The server decides the rest: bans, a full server, and its own ping limits.");
  assert.equal(await text(page, "#detail-slot .outcome .note"), "The install folder is not writable. Maps went to "
    + "/home/player/.local/share/openmohaa/main, which the engine searches first.");
  assert.equal(await text(page, "#detail-slot .join-actions .btn"), "Back to server details");
  assert.equal(await page.isChecked("#join-discord-presence"), true);
  await shot(page, "launched");
  await page.click("#detail-slot [data-focus-key=join-back]");
  assert.equal(await page.$("#detail-slot .outcome"), null);
  assert.match(await text(page, "#detail-slot .detail-history"), /^Played just now$/);

  // Settings holds the same choice.
  await page.click("#settings-btn");
  await page.waitForSelector("#settings-discord-presence");
  assert.equal(await page.isChecked("#settings-discord-presence"), true);
  assert.equal(await page.$eval("#settings-discord-presence", (box) => box.closest(".settings__section").textContent),
    "DiscordShow the server I'm playing on in my Discord status"
    + "Your Discord friends see the game and the server's name. Needs the Discord app on this computer.");
  await page.click("#settings-discord-presence");
  assert.equal(await page.isChecked("#settings-discord-presence"), false);
  assert.deepEqual(await page.evaluate(() => window.__backend.presence), [false, true, false]);
  await shot(page, "settings-discord");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a selected server that a check drops keeps a reduced pane with one action", async () => {
  const { page, problems, context } = await open();
  await pick(page, TWELVE);
  assert.equal(await page.getAttribute("#detail-slot [data-focus-key=detail-recheck]", "title"),
    "Figures from 09:00. Refresh this server (R)");
  await page.click("#detail-slot [data-focus-key=detail-recheck]");
  assert.equal(await page.getAttribute("#detail-slot [data-focus-key=detail-recheck]", "aria-label"), "Refreshing this server");
  assert.equal(await page.getAttribute("#detail-slot [data-focus-key=detail-recheck]", "aria-disabled"), "true");
  assert.deepEqual(await primary(page), { label: "Join", disabled: true }, "no join while the server is asked again");
  await answer(page, "check_server", "the status query could not be sent", { fail: true });
  await page.waitForSelector("#detail-slot .detail-lines [role=alert]");
  assert.equal(await text(page, "#detail-slot .detail-lines [role=alert]"),
    "The check could not run. the status query could not be sent");
  await page.click("#detail-slot [data-focus-key=detail-recheck]");
  await answer(page, "check_server", { row: null, non_result: { stage: "get_status", reason: "timeout", detail: null, count: 1 }, other_game: null });
  await page.waitForSelector("#detail-slot .detail-gone");
  assert.deepEqual(await texts(page, "#detail-slot .detail-gone h2, #detail-slot .detail-gone h3, #detail-slot .detail-gone p"),
    ["Twelve Players", TWELVE, "Last check", "Did not answer", "This server did not answer the game query."]);
  assert.equal(await text(page, "#detail-slot .detail-gone button"), "Check again");
  await shot(page, "gone");
  await page.click("#detail-slot .detail-gone button");
  const checks = await calls(page, "check_server");
  assert.deepEqual(checks.at(-1), { session: { path: "/games/mohaa", engine: "openmohaa", game: "allied_assault" },
    address: TWELVE, queryPort: 12300 });
  assert.equal(await text(page, "#detail-slot .detail-gone h3"), "Checking\u2026");
  assert.deepEqual(problems, []);
  await context.close();
});
