// The Servers section on the real main page, with a fake backend that
// replays recorded browse_servers streams and answers check_server as each
// test says: streaming and its coalesced repaints, the failure fall-back,
// a stopped background sweep, a moved game port, checks retired by a sweep,
// favourites with absent entries and the non-result breakdown.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { artifactsFolder, launch, ORIGIN, REPO, pageContext, stopClock } from "../helpers/browser.mjs";

const fixture = (name) => JSON.parse(readFileSync(path.join(REPO, "tests/ui/fixtures/servers", name), "utf8"));
const FULL = fixture("browse-full.json");
const BEHIND_STOPPED = fixture("browse-behind-stopped.json");
const MASTER_DOWN = fixture("browse-master-down.json");
const REMEMBERED = fixture("browse-remembered.json");
const CHECKS = fixture("checks.json");
const INSTALL = { root: "/games/mohaa", products: ["allied_assault"], playable: ["allied_assault", "spearhead"] };

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(artifactsFolder(), { recursive: true });
});
after(async () => { await browser?.close(); });

function installBackend({ storage, config }) {
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  window.__fakeConfig = config;
  const backend = { calls: [], sweeps: [], checks: [], cancels: 0 };
  window.__backend = backend;
  window.__QUILLMAR__ = {
    Channel: class { constructor() { this.onmessage = () => {}; } close() {} },
    invoke: (name, args) => {
      backend.calls.push(name);
      if (name === "browse_servers") {
        return new Promise((resolve, reject) => backend.sweeps.push({
          session: args.session, background: args.background, channel: args.onProgress, resolve, reject,
        }));
      }
      if (name === "check_server") {
        return new Promise((resolve, reject) => backend.checks.push({
          address: args.address, queryPort: args.queryPort, resolve, reject,
        }));
      }
      if (name === "cancel_browse") backend.cancels += 1;
      return Promise.resolve(null);
    },
    listen: async () => () => {},
    appVersion: async () => "0.8.0",
    openUrl: async () => {},
    setFocus: async () => {},
    requestAttention: async () => {},
  };
}

async function open({ storage = {}, ready = true, viewport = { width: 1280, height: 800 }, watching = null } = {}) {
  const context = await pageContext(browser, { viewport, reducedMotion: "reduce", timezoneId: "UTC", locale: "en-GB" });
  await context.route(`${ORIGIN}/ui/features/landed.js`, (route) => route.fulfill({
    path: path.join(REPO, "tests", "ui", "pages", "servers-features.js"),
    contentType: "text/javascript; charset=utf-8",
  }));
  await context.addInitScript(installBackend, { storage, config: { install: INSTALL, ready, watching } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.clock.install({ time: new Date("2026-03-01T09:00:00Z") });
  await page.goto(`${ORIGIN}/ui/index.html`);
  await page.waitForSelector("#servers-toolbar:not(.hidden)");
  return { context, page, problems };
}

const post = (page, messages) => page.evaluate((list) => {
  const sweep = window.__backend.sweeps.at(-1);
  for (const message of list) sweep.channel.onmessage(message);
}, messages);
const endSweep = (page, payload) => page.evaluate((value) => window.__backend.sweeps.at(-1).resolve(value), payload);
const failSweep = (page, failure) => page.evaluate((value) => window.__backend.sweeps.at(-1).reject(value), failure);
const backend = (page) => page.evaluate(() => ({
  sweeps: window.__backend.sweeps.map((s) => ({ session: s.session, background: s.background })),
  checks: window.__backend.checks.map((c) => ({ address: c.address, queryPort: c.queryPort })),
  cancels: window.__backend.cancels,
}));
const rows = (page) => page.$$eval("#servers-list tbody tr", (trs) => trs.map((tr) => ({
  kind: tr.dataset.kind, address: tr.dataset.address, selected: tr.getAttribute("aria-selected"),
  name: tr.querySelector(".row-name")?.textContent ?? tr.textContent,
})));
const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
const shot = (page, name) => page.screenshot({ path: path.join(artifactsFolder(), `servers-${name}.png`) });

async function sweptList(page) {
  await post(page, FULL.progress);
  await endSweep(page, FULL.payload);
  await page.waitForFunction(() => document.querySelectorAll("#servers-list tbody tr").length === 5);
}

test("a double click on Find servers sweeps once; rows stream with coalesced repaints; names stay text", async () => {
  const { page, problems, context } = await open({ ready: false });
  assert.equal(await text(page, ".refresh__label"), "Find servers");
  assert.match(await text(page, "#servers-placeholder"), /No servers yet/);
  assert.equal(await text(page, "#servers-status"), "Not checked yet");
  await shot(page, "idle");

  await page.dblclick("#servers-refresh");
  let seen = await backend(page);
  assert.equal(seen.sweeps.length, 1);
  assert.equal(seen.cancels, 0, "the second click of the double click does not stop the sweep");
  assert.deepEqual(seen.sweeps[0], { session: { path: "/games/mohaa", engine: "openmohaa", game: "allied_assault" }, background: false });
  assert.equal(await text(page, ".refresh__label"), "\u2715 Stop");
  assert.equal(await text(page, ".refresh__meta"), "contacting master");

  // Count the table's repaints while 130 rows stream over 1.3 seconds of
  // the page's clock, which moves only when told to.
  const stopped = await stopClock(page);
  await page.evaluate(() => {
    window.__paints = 0;
    window.__paintTimes = [];
    new MutationObserver(() => { window.__paints += 1; window.__paintTimes.push(Date.now()); })
      .observe(document.querySelector("#servers-list tbody"), { childList: true });
  });
  const template = FULL.progress[0].row;
  for (let i = 0; i < 130; i += 1) {
    const row = structuredClone(template);
    row.address = `10.0.${Math.floor(i / 200)}.${i % 200}:12203`;
    row.server.hostname = `Stream ${i}`;
    row.server.occupancy.clients_reported = 1 + (i % 5);
    await post(page, [{ registered: 140, inspected: 140, probed: i + 1, answered: i + 1, non_results: 0, row }]);
    await page.clock.runFor(10);
  }
  const streaming = await page.evaluate(() => window.__paints);
  const times = await page.evaluate(() => window.__paintTimes);
  assert.ok(streaming >= 2, "rows appear while the sweep runs");
  const gaps = times.slice(1).map((time, index) => time - times[index]);
  assert.ok(gaps.every((gap) => gap >= 250) && streaming <= 6, `at most four repaints a second: ${gaps}`);
  await page.clock.resume();
  assert.equal(await text(page, ".refresh__meta"), "130/140");
  await shot(page, "streaming");
  await endSweep(page, FULL.payload);
  await page.waitForFunction(() => document.querySelectorAll("#servers-list tbody tr").length === 5);
  const painted = await page.evaluate(() => window.__paints);
  assert.ok(painted > streaming, "the end of the sweep paints at once");

  const list = await rows(page);
  assert.deepEqual(list.map((r) => r.kind), ["live", "live", "live", "live", "fold"]);
  assert.equal(list[0].name, "<b>Omaha</b> Beach 24/7");
  assert.equal(await page.$$eval("#servers-list tbody b, #servers-list tbody img", (nodes) => nodes.length), 0);
  assert.equal(list[4].name, "2 servers with no players (1 with bots)");
  const status = await page.$$eval("#servers-status > *", (nodes) => nodes.map((node) => node.textContent));
  assert.deepEqual(status.slice(0, -1), ["6 online", "35 players", "6 bots", "1 unreadable map file skipped",
    "3 offline", "2 empty hidden"]);
  // The sweep ended on the running clock, between its stop and now.
  const clockText = (ms) => new Date(ms).toISOString().slice(11, 16);
  const ended = await page.evaluate(() => Date.now());
  assert.ok([clockText(stopped), clockText(ended)].includes(status.at(-1)), `the sweep's time: ${status.at(-1)}`);
  assert.equal(await text(page, "#servers-live"), "6 servers answered out of 9 registered.");

  // Searching for a player shows who was found, as text.
  await page.fill("#server-search", "sgt");
  assert.match(await text(page, ".row-found"), /^Playing: Sgt <img src=x onerror=alert\(1\)>$/);
  await page.fill("#server-search", "");

  await page.click("#non-results");
  await page.waitForFunction(() => document.getElementById("info-dialog").open);
  assert.equal(await text(page, "#info-dialog-title"), "Registered but not listed");
  assert.deepEqual(await page.$$eval("#info-dialog-body dd", (nodes) => nodes.map((node) => node.textContent)),
    ["did not answer the server-list query", "was unreachable for the game query"]);
  await shot(page, "non-results");
  assert.deepEqual(problems, []);
  await context.close();
});

// What the page changed while `act` ran (and the frames after it): the
// texts and children it replaced, and the style attributes it set.
const changesDuring = (page, act) => page.evaluate(async (source) => {
  const records = [];
  const observer = new MutationObserver((list) => records.push(...list));
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true,
    attributeFilter: ["style"] });
  await new Function(`return (${source})`)()();
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  observer.disconnect();
  const where = (node) => {
    const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    return element.id ? `#${element.id}` : `${element.tagName}.${element.className}`;
  };
  return records.map((record) => `${record.type} ${where(record.target)}`);
}, act.toString());

test("a render that changes nothing writes nothing, and a longer list leaves the box of the drawn rows as it was", async () => {
  const { page, problems, context } = await open();
  await page.click("#servers-refresh");
  await sweptList(page);
  const render = () => import("/ui/lib/store.js").then(({ update }) => update(() => {}));
  assert.deepEqual(await changesDuring(page, render), [], "no text, child or style replaced by the same");
  const size = () => page.$eval("#servers-list tbody", (tbody) => tbody.getBoundingClientRect().height);
  const before = await size();
  const unfold = () => document.querySelector("#servers-list tbody tr[data-kind=fold] button").click();
  const changed = await changesDuring(page, unfold);
  assert.equal(await page.$$eval("#servers-list tbody tr", (trs) => trs.length), 6, "the fold opened");
  assert.ok(changed.includes("attributes TFOOT.servers__extent"), `the list grew: ${changed}`);
  assert.deepEqual(changed.filter((change) => change.startsWith("attributes TBODY")), [],
    "the body the rows are placed in keeps its size");
  assert.equal(await size(), before);
  assert.deepEqual(problems, []);
  await context.close();
});

test("a foreground sweep that fails before any row falls back to the same session's list with its staleness line", async () => {
  const { page, problems, context } = await open();
  await sweptList(page);
  await page.clock.runFor(2 * 60 * 1000);
  await page.click("#servers-refresh");
  assert.equal((await rows(page)).length, 0, "a foreground sweep empties the list");
  await post(page, MASTER_DOWN.progress);
  await failSweep(page, MASTER_DOWN.failure);
  await page.waitForFunction(() => !document.querySelector(".stale-banner").classList.contains("hidden"));
  assert.equal(await text(page, ".stale-banner"),
    "This list is from 09:00. The check just now did not finish, so these figures have not been re-asked.");
  assert.equal((await rows(page)).length, 5);
  const status = await page.$$eval("#servers-status > *", (nodes) => nodes.map((node) => node.textContent));
  assert.deepEqual(status.slice(0, 3), ["The master server could not be reached",
    "It is run by the community and is sometimes down. Try again in a few minutes.", "details"]);
  assert.ok(status.includes("6 online") && status.includes("3 offline"), "the kept rows keep their figures");
  assert.equal(await page.getAttribute("#servers-status .details", "title"),
    "could not fetch the Allied Assault master list: connection timed out");
  assert.equal(await text(page, "#servers-live"), "The master server could not be reached. It is run by the community "
    + "and is sometimes down. Try again in a few minutes. The list from 09:00 is still on screen.");
  await shot(page, "failure");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a list from the remembered endpoints says why the master was not asked: no network, the master down or refusing", async () => {
  const cases = [
    { kind: "no_network", reason: "network request failed", words: "Quillmar could not reach the network" },
    { kind: "master_refused", reason: "master refused this build's master key: You failed to authenticate.",
      words: "Master server refused: last known servers" },
    { kind: "master_unreachable", reason: "request timed out", words: "Master server down: last known servers" },
    { kind: undefined, reason: "master server timed out", words: "Master server down: last known servers" },
  ];
  for (const { kind, reason, words } of cases) {
    const { page, problems, context } = await open();
    await post(page, REMEMBERED.progress);
    const payload = { ...REMEMBERED.payload, master_unavailable: reason };
    if (kind === undefined) delete payload.master_unavailable_kind;
    else payload.master_unavailable_kind = kind;
    await endSweep(page, payload);
    await page.waitForSelector("#servers-status .warn");
    assert.equal(await text(page, "#servers-status .warn"), words, String(kind));
    assert.equal(await page.getAttribute("#servers-status .warn", "title"), `The master server was not asked: ${reason}`);
    if (kind === "no_network") await shot(page, "remembered-no-network");
    assert.deepEqual(problems, []);
    await context.close();
  }
});

test("a background sweep stopped by the player leaves the list, the selection and the pane", async () => {
  const { page, problems, context } = await open();
  await sweptList(page);
  await page.click("#servers-list tbody tr[data-address='203.0.113.11:12203'] .row-name");
  const before = await rows(page);
  await page.clock.fastForward(6 * 60 * 1000);
  assert.equal(await text(page, ".refresh__meta"), "6 min ago");
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  const seen = await backend(page);
  assert.equal(seen.sweeps.length, 2);
  assert.equal(seen.sweeps[1].background, true);
  await post(page, BEHIND_STOPPED.progress);
  assert.deepEqual(await rows(page), before, "nothing streams into the list behind it");
  await page.clock.runFor(600);
  await page.click("#servers-refresh");
  assert.equal((await backend(page)).cancels, 1);
  assert.equal(await text(page, ".refresh__label"), "Stopping\u2026");
  await endSweep(page, BEHIND_STOPPED.payload);
  await page.waitForFunction(() => document.querySelector(".refresh__label").textContent === "\u27F3 Refresh");
  assert.deepEqual(await rows(page), before);
  assert.equal((await rows(page)).find((r) => r.selected === "true").address, "203.0.113.11:12203");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a re-check of a server that moved its game port lists the new row once and says so", async () => {
  const { page, problems, context } = await open();
  await sweptList(page);
  await page.click("#servers-list tbody tr[data-address='203.0.113.11:12203'] .row-name");
  await page.keyboard.press("Shift+F10");
  assert.deepEqual(await page.$$eval(".menu .menu__item", (items) => items.map((item) => item.textContent)),
    ["Join\u2026", "Add to favorites", "Refresh this server", "Watch for players", "I run this server\u2026", "Copy address"]);
  await page.keyboard.press("Escape");
  await page.keyboard.press("ArrowUp");
  assert.equal((await rows(page)).find((r) => r.selected === "true").address, "203.0.113.12:12203", "selection follows focus");
  await page.keyboard.press("r");
  assert.deepEqual((await backend(page)).checks, [{ address: "203.0.113.12:12203", queryPort: 12300 }]);
  assert.equal(await text(page, "#servers-live"), "Checking 203.0.113.12:12203.");
  await page.evaluate((result) => window.__backend.checks[0].resolve(result), CHECKS.moved);
  await page.waitForFunction(() => document.getElementById("servers-live").textContent.includes("now publishes"));
  assert.equal(await text(page, "#servers-live"), "Bazooka Bunker now publishes 203.0.113.12:12210 as its game address.");
  const addresses = (await rows(page)).map((r) => r.address);
  assert.equal(addresses.filter((a) => a === "203.0.113.12:12210").length, 1);
  assert.equal(addresses.includes("203.0.113.12:12203"), false);
  assert.deepEqual(problems, []);
  await context.close();
});

test("favourites with absent entries are checked one at a time, and a new sweep retires the rest", async () => {
  const favorites = [
    { address: "203.0.113.10:12203", queryPort: 12300, hostname: "Omaha", addedAt: null, lastLaunchedAt: null, launches: 0 },
    { address: "192.0.2.99:12203", queryPort: 12300, hostname: "Saved Fav", addedAt: null, lastLaunchedAt: null, launches: 0 },
    { address: "192.0.2.98:12203", queryPort: 12301, hostname: "<script>Old Haunt</script>", addedAt: null, lastLaunchedAt: null, launches: 0 },
  ];
  const storage = { "quillmar.bookmarks": JSON.stringify({ v: 1, favorites, history: [] }) };
  const { page, problems, context } = await open({ storage });
  await sweptList(page);
  await page.click(".scope__option[data-scope='favorites']");
  assert.deepEqual((await rows(page)).map((r) => r.kind), ["live", "disclosure"]);
  assert.equal(await text(page, "#servers-list tbody tr[data-kind='disclosure']"), "\u25B8 2 offline");
  assert.equal(await text(page, "#servers-status"), "1 of 3 favorites online");
  assert.equal(await text(page, "#servers-live"), "Showing favorites. 1 of 3 answered the last check. 2 offline hidden.");

  await page.click("#servers-list tbody tr[data-kind='disclosure'] button");
  const list = await rows(page);
  assert.deepEqual(list.map((r) => r.kind), ["live", "disclosure", "absent", "absent"]);
  assert.equal(list[3].name, "<script>Old Haunt</script>");
  let seen = await backend(page);
  assert.deepEqual(seen.checks, [{ address: "192.0.2.99:12203", queryPort: 12300 }], "one at a time");
  assert.match(await text(page, "#servers-list tbody tr[data-address='192.0.2.99:12203']"), /checking/);
  assert.match(await text(page, "#servers-list tbody tr[data-address='192.0.2.98:12203']"), /Offline/);
  await shot(page, "favorites-absent");

  // Narrow windows drop a column; the absent rows span what is still drawn.
  const spans = () => page.$$eval("#servers-list tbody tr[data-kind='absent'] td[colspan]",
    (cells) => cells.map((cell) => cell.colSpan));
  assert.deepEqual(await spans(), [5, 5]);
  await page.setViewportSize({ width: 940, height: 800 });
  await page.waitForFunction(() => document.querySelector("#servers-list tbody tr[data-kind='absent'] td[colspan]").colSpan === 3);
  assert.deepEqual(await spans(), [3, 3], "Runs and the Mode column are dropped; Ping stays");
  await page.setViewportSize({ width: 1280, height: 800 });

  await page.click("#servers-refresh");
  await page.evaluate((result) => window.__backend.checks[0].resolve(result), CHECKS.favourite);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  await page.clock.runFor(10);
  seen = await backend(page);
  assert.equal(seen.checks.length, 1, "the sweep retired the checks still to come");
  assert.equal(seen.sweeps.length, 2);
  assert.deepEqual(problems, []);
  await context.close();
});

test("a favourites scope holding only absent entries still gives the grid one tab stop", async () => {
  const favorites = [{ address: "192.0.2.99:12203", queryPort: 12300, hostname: "Saved Fav" }];
  const storage = { "quillmar.bookmarks": JSON.stringify({ v: 1, favorites, history: [] }) };
  const { page, problems, context } = await open({ storage });
  await sweptList(page);
  await page.click(".scope__option[data-scope='favorites']");
  assert.deepEqual(await page.$$eval("#servers-list tbody tr", (trs) => trs.map((tr) => [tr.dataset.kind, tr.tabIndex])),
    [["disclosure", 0]]);
  await page.focus("#detail-toggle");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.kind), "disclosure");
  await page.keyboard.press("Enter");
  assert.deepEqual((await rows(page)).map((r) => r.kind), ["disclosure", "absent"]);
  assert.deepEqual(problems, []);
  await context.close();
});

test("at the smallest window the table keeps the mode (under the map) and Ping, and a long search leaves the toolbar on one line", async () => {
  const { page, problems, context } = await open({ viewport: { width: 920, height: 620 } });
  await sweptList(page);
  const columns = () => page.$$eval("#servers-list thead th", (cells) => Object.fromEntries(cells.map((cell) => [
    cell.className, getComputedStyle(cell).display === "none" ? 0 : Math.round(cell.getBoundingClientRect().width)])));
  const widths = await columns();
  assert.ok(widths["col-ping"] >= 56, `Ping is drawn: ${JSON.stringify(widths)}`);
  assert.equal(widths["col-mode"], 0, "the mode moves under the map");
  const modes = await page.$$eval("#servers-list tbody tr[data-kind='live']", (trs) => trs.map((tr) => {
    const under = tr.querySelector(".col-map .map-mode");
    return [getComputedStyle(under).display !== "none", under.textContent, tr.querySelector(".col-mode").textContent];
  }));
  assert.ok(modes.length > 0 && modes.every(([shown, under, column]) => shown && under === column),
    `each row shows its mode under the map: ${JSON.stringify(modes)}`);
  // The line under the map is drawn only while the column is gone: a wider
  // window takes it away, a narrower one brings it back.
  const underMap = () => page.$$eval("#servers-list tbody tr[data-kind='live']",
    (trs) => trs.map((tr) => tr.querySelector(".col-map .map-mode")?.textContent ?? null));
  await page.setViewportSize({ width: 1280, height: 620 });
  await page.waitForFunction(() => getComputedStyle(document.querySelector("#servers-list thead th.col-mode")).display !== "none");
  assert.ok((await underMap()).every((line) => line === null), "with the Mode column, no mode under the map");
  await page.setViewportSize({ width: 920, height: 620 });
  // The rows are drawn again after the resize is seen, which a loaded machine
  // takes a while to do.
  await page.waitForFunction(() => [...document.querySelectorAll("#servers-list tbody tr[data-kind='live']")]
    .every((tr) => tr.querySelector(".col-map .map-mode") !== null));
  assert.deepEqual(await underMap(), modes.map(([, under]) => under), "narrow again: the mode under the map");
  assert.ok(widths["col-name"] >= 120, `the server name keeps room: ${JSON.stringify(widths)}`);
  assert.equal(widths["col-runs"], 0, "Runs is the column a narrow window drops");
  const clipped = await page.$$eval("#servers-list tbody td.col-ping",
    (cells) => cells.filter((cell) => cell.scrollWidth > cell.clientWidth).map((cell) => cell.textContent));
  assert.deepEqual(clipped, [], "a ping fits its narrower column");
  assert.equal(await page.$eval("#servers-list", (pane) => pane.scrollWidth <= pane.clientWidth), true);
  await shot(page, "920");

  const line = () => page.$eval("#servers-toolbar", (bar) => {
    const box = bar.getBoundingClientRect();
    const parts = [...bar.children].filter((child) => getComputedStyle(child).display !== "none")
      .map((child) => child.getBoundingClientRect());
    return {
      height: Math.round(box.height),
      oneRow: parts.every((part) => part.top < parts[0].bottom && part.bottom > parts[0].top),
      inside: parts.every((part) => part.left >= box.left && part.right <= box.right + 0.5),
    };
  });
  const before = await line();
  assert.deepEqual({ ...before, height: 0 }, { height: 0, oneRow: true, inside: true });
  await page.fill("#server-search", "a long search for a player called Sergeant Somebody on a crowded server");
  await page.click("#ready-chip");
  assert.equal(await page.$eval("#clear-filters", (button) => button.classList.contains("hidden")), false);
  assert.deepEqual(await line(), before, "the toolbar keeps its one line and its height");
  await shot(page, "920-search");
  assert.deepEqual(problems, []);
  await context.close();
});

test("the row menu hides the rows' tooltips until it closes, even over a repaint", async () => {
  const { page, problems, context } = await open();
  await sweptList(page);
  const titled = () => page.$$eval("#servers-list [title]", (nodes) => nodes.length);
  const shown = await titled();
  assert.ok(shown > 0);
  await page.click("#servers-list tbody tr[data-address='203.0.113.11:12203'] .row-name", { button: "right" });
  await page.waitForSelector(".menu");
  assert.equal(await titled(), 0, "no tooltip under the menu");
  // A repaint of every row while the menu is open brings none back.
  const repainted = await page.evaluate(async () => {
    const { update } = await import("/ui/lib/store.js");
    const first = document.querySelector("#servers-list tbody tr");
    update((s) => { s.previousCounts = new Map(); });
    return document.querySelector("#servers-list tbody tr") !== first;
  });
  assert.ok(repainted);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.equal(await titled(), 0, "nor after a repaint");
  assert.ok(await page.$(".menu"));
  await page.keyboard.press("Escape");
  assert.equal(await page.$(".menu"), null);
  assert.equal(await titled(), shown, "the tooltips come back when the menu closes");
  assert.equal(await page.getAttribute("#servers-list tbody tr[data-address='203.0.113.11:12203'] .row-name", "data-hover"),
    "Stalingrad Snipers\n203.0.113.11:12203");
  assert.deepEqual(problems, []);
  await context.close();
});

test("the watch monitor the composition root hands over marks, describes and counts the watched servers", async () => {
  const watching = [
    { address: "203.0.113.11:12203", queryPort: 12300, hostname: "Stalingrad Snipers", line: "Watching: 2 joined", count: 7 },
    { address: "192.0.2.77:12203", queryPort: 12300, hostname: "Gone Quiet", line: "Last seen with 3 players", count: 3 },
  ];
  const { page, problems, context } = await open({ watching });
  await sweptList(page);
  const bell = (address) => page.getAttribute(`#servers-list tbody tr[data-address='${address}'] .mark--bell`, "aria-pressed");
  assert.equal(await bell("203.0.113.11:12203"), "true");
  assert.equal(await bell("203.0.113.10:12203"), "false");
  await page.click("#servers-list tbody tr[data-address='203.0.113.11:12203'] .row-name", { button: "right" });
  assert.ok((await page.$$eval(".menu .menu__item", (items) => items.map((item) => item.textContent))).includes("Stop watching"));
  await page.keyboard.press("Escape");

  await page.click(".scope__option[data-scope='watching']");
  assert.deepEqual((await rows(page)).map((r) => [r.kind, r.address]),
    [["live", "203.0.113.11:12203"], ["watched", "192.0.2.77:12203"]]);
  assert.equal(await text(page, "#servers-list tbody tr[data-kind='live'] .row-note"), "Watching: 2 joined");
  assert.equal(await text(page, "#servers-list tbody tr[data-kind='watched'] td.col-clients"), "3");
  assert.match(await text(page, "#servers-list tbody tr[data-kind='watched'] .col-span"), /^Last seen with 3 players /);
  assert.equal(await text(page, "#servers-status"), "1 of 2 watched servers online");
  assert.deepEqual(problems, []);
  await context.close();
});

// Long names at the smallest window and at 1280×800: the narrow columns are
// as wide as what they show, the name takes the rest and is the widest.
const LONG_NAME = "[EU] Normandy Veterans | Objective 24/7 | mohaa.example.org | Discord in the MOTD";
async function longNamedList(page) {
  const progress = structuredClone(FULL.progress);
  const payload = structuredClone(FULL.payload);
  for (const row of [...progress.map((message) => message.row), ...payload.servers]) {
    if (!row) continue;
    row.server.hostname = `${LONG_NAME} ${row.address}`;
    row.server.game_type = "Objective-Match";
    row.server.current_map = "obj/obj_team4";
  }
  await post(page, progress);
  await endSweep(page, { ...payload, non_results: [] });
  await page.waitForFunction(() => document.querySelectorAll("#servers-list tbody tr").length === 5);
}

const columnWidths = (page) => page.$$eval("#servers-list thead th", (cells) => Object.fromEntries(cells
  .filter((cell) => getComputedStyle(cell).display !== "none")
  .map((cell) => [cell.className.replace("col-", ""), Math.round(cell.getBoundingClientRect().width)])));

for (const viewport of [{ width: 920, height: 620 }, { width: 1280, height: 800 }]) {
  test(`at ${viewport.width}×${viewport.height} the name column takes the free width and the others fit what they show`, async () => {
    const { page, problems, context } = await open({ viewport });
    await longNamedList(page);
    assert.equal(await page.$("#non-results"), null, "no \"0 offline\" when nothing is offline");
    const widths = await columnWidths(page);
    const others = Object.entries(widths).filter(([key]) => key !== "name");
    assert.ok(others.every(([, width]) => width < widths.name), `the name is the widest: ${JSON.stringify(widths)}`);
    // The map, mode and players are shown whole, not cut.
    const cut = await page.$$eval("#servers-list tbody tr[data-kind='live']", (trs) => trs.flatMap((tr) =>
      [...tr.querySelectorAll("td.col-map, td.col-mode, td.col-clients, td.col-ping, td.col-map > span, td.col-mode > span")]
        .filter((node) => getComputedStyle(node).display !== "none" && node.scrollWidth > node.clientWidth + 1)
        .map((node) => `${node.className}: ${node.textContent}`)));
    assert.deepEqual(cut, [], "nothing but the name is cut");
    assert.ok(widths.clients < 110, `players fit their figure: ${JSON.stringify(widths)}`);
    const table = await page.$eval("#servers-list table", (node) => [node.scrollWidth, node.parentElement.clientWidth]);
    assert.ok(table[0] <= table[1], `the table stays inside its pane: ${table}`);
    await shot(page, `long-names-${viewport.width}`);
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test("the hover card shows the whole name of the row under the pointer, also after the rows moved under it", async () => {
  const { page, problems, context } = await open({ viewport: { width: 920, height: 620 } });
  await longNamedList(page);
  const card = () => page.$eval("#servers-hover-card", (node) => (node.classList.contains("hidden") ? null : node.textContent))
    .catch(() => null);
  const nameBox = (address) => page.$eval(`#servers-list tbody tr[data-address='${address}'] .row-name`,
    (node) => { const box = node.getBoundingClientRect(); return { x: box.left + 20, y: box.top + box.height / 2 }; });
  const whole = (address) => page.$eval(`#servers-list tbody tr[data-address='${address}'] .row-name`,
    (node) => `${node.textContent}\n${node.closest("tr").dataset.address}`);
  const first = await nameBox("203.0.113.11:12203");
  await page.mouse.move(first.x, first.y);
  assert.equal(await card(), null, "not at once");
  await page.clock.runFor(600);
  assert.equal(await card(), await whole("203.0.113.11:12203"));
  assert.equal(await page.$$eval("#servers-list .row-name[title]", (nodes) => nodes.length), 0, "no native tooltip beside it");

  // Onto the next row: the card names that row, not the one it opened on.
  const rowsNow = await rows(page);
  const next = rowsNow.find((row) => row.kind === "live" && row.address !== "203.0.113.11:12203").address;
  const second = await nameBox(next);
  await page.mouse.move(second.x, second.y, { steps: 4 });
  assert.equal(await card(), await whole(next));

  // The rows are sorted the other way under a pointer that stays put: the
  // card follows the row that is under it now.
  const under = await page.evaluate(async ({ x, y, before }) => {
    const { update } = await import("/ui/lib/store.js");
    for (const sort of [["name", "asc"], ["name", "desc"], ["ping", "desc"], ["ping", "asc"]]) {
      update((s) => { s.sort = { column: sort[0], direction: sort[1] }; });
      const now = document.elementFromPoint(x, y)?.closest("tr")?.dataset.address;
      if (now !== before) return now;
    }
    return before;
  }, { ...second, before: next });
  assert.notEqual(under, next, "the rows moved under the pointer");
  assert.equal(await card(), await whole(under));

  await page.mouse.move(2, 2);
  assert.equal(await card(), null, "gone once the pointer leaves the rows");
  assert.deepEqual(problems, []);
  await context.close();
});

// ---- long lists: only the rows near the view are drawn ----

// `count` servers made in the page from the fixture's first row: server i
// has i mod 10 players (a tenth are empty) and a round trip of 20 + i mod 97.
function manyRows(template, count, from = 0) {
  const rows = [];
  for (let i = from; i < from + count; i += 1) {
    const row = structuredClone(template);
    row.address = `10.${Math.floor(i / 65536)}.${Math.floor(i / 256) % 256}.${i % 256}:12203`;
    row.server.hostname = `Bulk ${String(i).padStart(5, "0")}`;
    row.server.occupancy = { clients_reported: i % 10, bots_reported: null };
    row.server.status_round_trip = 20 + (i % 97);
    row.server.players = [];
    rows.push(row);
  }
  return rows;
}

const postMany = (page, from, count) => page.evaluate(({ template, from: start, count: n, make }) => {
  // eslint-disable-next-line no-new-func
  const rows = new Function(`return (${make})`)()(template, n, start);
  const sweep = window.__backend.sweeps.at(-1);
  for (const [at, row] of rows.entries()) {
    sweep.channel.onmessage({ registered: 3000, inspected: 3000, probed: start + at + 1, answered: start + at + 1,
      non_results: 0, row });
  }
}, { template: FULL.progress[0].row, from, count, make: manyRows.toString() });

const endMany = (page, count) => page.evaluate(({ template, count: n, make, payload }) => {
  const rows = new Function(`return (${make})`)()(template, n, 0);
  window.__backend.sweeps.at(-1).resolve({ ...payload, servers: rows, non_results: [],
    summary: { ...payload.summary, registered: n, getstatus_reachable: n } });
}, { template: FULL.progress[0].row, count, make: manyRows.toString(), payload: FULL.payload });

// What the grid holds: the drawn rows with their places in the whole list,
// the count it tells a screen reader, the pane's view and whether the drawn
// rows cover it.
const grid = (page) => page.evaluate(() => {
  const pane = document.getElementById("servers-list");
  const table = pane.querySelector("table");
  const drawn = [...table.tBodies[0].rows].filter((tr) => !tr.classList.contains("row-spacer"));
  const box = pane.getBoundingClientRect();
  const head = table.tHead.rows[0].cells[1].getBoundingClientRect();
  const seen = drawn.filter((tr) => {
    const r = tr.getBoundingClientRect();
    return r.bottom > head.bottom && r.top < box.bottom;
  });
  const first = seen[0]?.getBoundingClientRect();
  const last = seen.at(-1)?.getBoundingClientRect();
  return {
    rowCount: Number(table.getAttribute("aria-rowcount")),
    drawn: drawn.length,
    indexes: drawn.map((tr) => Number(tr.getAttribute("aria-rowindex"))),
    names: seen.map((tr) => tr.querySelector(".row-name")?.textContent ?? tr.dataset.kind),
    covered: seen.length > 0 && first.top <= head.bottom + 1 && last.bottom >= box.bottom - 1,
    scrollTop: pane.scrollTop,
    edges: [head.bottom, first?.top, last?.bottom, box.bottom],
    selected: drawn.filter((tr) => tr.getAttribute("aria-selected") === "true").map((tr) => tr.dataset.address),
    tabStops: drawn.filter((tr) => tr.tabIndex === 0).length,
    active: document.activeElement === table ? "table" : document.activeElement?.closest?.("tr")
      ?.getAttribute("aria-rowindex") ?? document.activeElement?.tagName,
  };
});

const consecutive = (indexes) => indexes.every((value, at) => at === 0 || value === indexes[at - 1] + 1);
const scrollPane = (page, top) => page.evaluate(async (y) => {
  const pane = document.getElementById("servers-list");
  pane.scrollTop = y;
  pane.dispatchEvent(new Event("scroll"));
}, top);

test("a long list draws only the rows near the view, and keeps the grid whole for keys, focus, selection and folds", async () => {
  const { page, problems, context } = await open();
  await page.click("#servers-refresh");
  await stopClock(page);
  const cases = [
    ["rows arriving while the list is scrolled keep the view covered", async () => {
      await postMany(page, 0, 1500);
      await page.clock.runFor(300);
      await scrollPane(page, 20000);
      await page.clock.runFor(300);
      const before = await grid(page);
      await postMany(page, 1500, 500);
      await page.clock.runFor(300);
      const after = await grid(page);
      assert.equal(before.rowCount, 1 + 1350 + 1, "1,350 servers with players, the fold, the header");
      assert.equal(after.rowCount, 1 + 1800 + 1);
      for (const seen of [before, after]) {
        assert.ok(seen.covered, `the view is covered: ${JSON.stringify(seen.names)}`);
        assert.ok(seen.drawn < 120, `only rows near the view are drawn: ${seen.drawn}`);
        assert.ok(consecutive(seen.indexes) && seen.indexes[0] > 300, `rows of the middle: ${seen.indexes.slice(0, 3)}`);
      }
      assert.equal(after.scrollTop, before.scrollTop, "the view stays where the player put it");
    }],
    ["the sweep's end paints the finished list", async () => {
      await page.clock.resume();
      await endMany(page, 2000);
      await page.waitForFunction(() => document.querySelector("#servers-list table").getAttribute("aria-rowcount") === "1802");
      const seen = await grid(page);
      assert.ok(seen.covered && seen.drawn < 120 && consecutive(seen.indexes), JSON.stringify(seen));
    }],
    ["a jump across the list draws the rows of the view at once and the margin over the next frames", async () => {
      // The rows on the page once the first paint after the jump is done.
      const first = await page.evaluate(() => new Promise((resolve) => {
        const pane = document.getElementById("servers-list");
        const tbody = pane.querySelector("tbody");
        const observer = new MutationObserver(() => {
          observer.disconnect();
          const drawn = [...tbody.rows].filter((tr) => !tr.classList.contains("row-spacer"));
          const box = pane.getBoundingClientRect();
          const seen = drawn.filter((tr) => {
            const r = tr.getBoundingClientRect();
            return r.bottom > box.top && r.top < box.bottom;
          });
          const indexes = drawn.map((tr) => Number(tr.getAttribute("aria-rowindex")));
          resolve({ drawn: drawn.length, seen: seen.length, from: indexes[0], to: indexes.at(-1), scrollTop: pane.scrollTop });
        });
        observer.observe(tbody, { childList: true });
        pane.scrollTop = 40000;
        pane.dispatchEvent(new Event("scroll"));
      }));
      assert.ok(first.seen > 5 && first.drawn - first.seen <= 10,
        `the first frame draws the view and a few rows more: ${JSON.stringify(first)}`);
      await page.waitForFunction((count) => document.querySelectorAll("#servers-list tbody tr:not(.row-spacer)").length
        >= count + 20, first.drawn);
      const grown = await grid(page);
      assert.ok(grown.covered && consecutive(grown.indexes) && grown.drawn < 120, JSON.stringify(grown));
      assert.ok(grown.indexes[0] < first.from && grown.indexes.at(-1) > first.to,
        `the margin grows on both sides of the view: ${JSON.stringify(first)}`);
      assert.equal(grown.scrollTop, first.scrollTop, "growing the margin leaves the view where it was");
    }],
    ["a scroll that draws new rows leaves every other element of the list as it was", async () => {
      const touched = await page.evaluate(() => new Promise((resolve) => {
        const pane = document.getElementById("servers-list");
        const table = pane.querySelector("table");
        const before = new Set(table.tBodies[0].rows);
        const records = [];
        const observer = new MutationObserver((list) => records.push(...list));
        observer.observe(table, { attributes: true, attributeFilter: ["style"], childList: true, subtree: true });
        pane.scrollTop += 900;
        pane.dispatchEvent(new Event("scroll"));
        // The margin is drawn over a few frames.
        let frames = 0;
        const wait = () => requestAnimationFrame(() => {
          if ((frames += 1) < 20) return wait();
          observer.disconnect();
          const added = new Set(records.flatMap((record) => [...record.addedNodes]));
          const restyled = records.filter((record) => record.type === "attributes" && !added.has(record.target));
          resolve({
            added: [...added].filter((node) => !before.has(node)).length,
            restyled: restyled.map((record) => `${record.target.tagName}.${record.target.className}`),
          });
        });
        wait();
      }));
      assert.ok(touched.added > 10, `the scroll drew rows: ${JSON.stringify(touched)}`);
      assert.deepEqual(touched.restyled, [], "no row already drawn moved, and nothing stands in for the rows not drawn");
    }],
    ["a selection is kept across repaints and scrolling", async () => {
      const pick = (await grid(page)).names[3];
      await page.click(`#servers-list tbody tr .row-name >> text=${pick}`);
      const chosen = await page.evaluate(() => document.activeElement.dataset.address);
      await page.evaluate(async () => {
        const { update } = await import("/ui/lib/store.js");
        update((s) => { s.previousCounts = new Map(); });
      });
      assert.deepEqual((await grid(page)).selected, [chosen], "a repaint of every row keeps it");
      await scrollPane(page, 0);
      await page.waitForFunction(() => document.getElementById("servers-list").scrollTop === 0);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
      const away = await grid(page);
      assert.deepEqual([away.selected, away.active, away.tabStops], [[], "table", 1],
        "out of the window the table keeps the focus, and the grid keeps one tab stop");
      await page.keyboard.press("ArrowDown");
      const back = await grid(page);
      const moved = await page.evaluate(() => document.activeElement.dataset.address);
      assert.notEqual(moved, chosen);
      assert.equal(back.selected.length, 1, "the next row of the list, not of the window, is selected");
      assert.ok(back.covered && back.scrollTop > 10000, JSON.stringify(back));
    }],
    ["keys reach rows outside the window, and a screen reader is told their places", async () => {
      await page.keyboard.press("End");
      let seen = await grid(page);
      assert.equal(seen.active, "1802", "End focuses the last row of the whole list: the fold");
      assert.ok(seen.covered, JSON.stringify(seen));
      await page.keyboard.press("Home");
      seen = await grid(page);
      assert.deepEqual([seen.active, seen.scrollTop, seen.indexes[0]], ["2", 0, 2]);
      for (let step = 0; step < 40; step += 1) await page.keyboard.press("ArrowDown");
      seen = await grid(page);
      assert.equal(seen.active, "42");
      assert.ok(seen.covered && seen.selected.length === 1, JSON.stringify(seen));
      // Tabbing in from outside lands on the selected row, drawn or not.
      await scrollPane(page, 60000);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
      await page.focus("#server-search");
      await page.evaluate(() => document.querySelector("#servers-list tbody tr[tabindex='0']").focus());
      assert.equal((await grid(page)).active, "42");
    }],
    ["the fold opens to every empty server, reachable by End", async () => {
      await page.keyboard.press("End");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.querySelector("#servers-list table").getAttribute("aria-rowcount") === "2001");
      await page.keyboard.press("End");
      const seen = await grid(page);
      assert.equal(seen.active, "2001");
      assert.ok(seen.covered && seen.drawn < 120, JSON.stringify(seen));
      assert.match(seen.names.at(-1), /^Bulk \d{5}$/);
    }],
  ];
  for (const [name, run] of cases) {
    await test(name, run);
  }
  await shot(page, "long-list");
  assert.deepEqual(problems, []);
  await context.close();
});
