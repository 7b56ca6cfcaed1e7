import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { launch, pageContext, ORIGIN, REPO, artifactsFolder } from "../helpers/browser.mjs";

// The fake backend: stands in for the shell's injected script interface.
function fakeBackend() {
  const row = (address, hostname, clients, capacity, ping, type, version) => ({
    address,
    server: {
      hostname, map: "obj/obj_team2", endpoint: { address, query_port: 12300 },
      occupancy: { clients_reported: clients, bots_reported: 0 }, client_capacity: capacity,
      status_round_trip: ping, game_type: type, game_version: version, protocol: 8, players: [],
    },
  });
  const servers = [
    row("203.0.113.10:12203", "[AXIS] Omaha Beach 24/7 | Fast DL", 28, 32, 42, "Objective-Match", "1.11"),
    row("203.0.113.11:12203", "<img src=x onerror=alert(1)> Stalingrad Veterans", 12, 24, 96, "Free-For-All", "1.12+0.83.0"),
    row("203.0.113.12:12203", "Bocage Rifles Only", 0, 20, 180, null, "1.11"),
    row("203.0.113.13:12203", "Brest Sniper Town", 19, 20, 133, "Team-Match", "2.40b"),
  ];
  window.__QUILLMAR__ = {
    Channel: class { constructor() { this.onmessage = () => {}; } close() {} },
    invoke: async (name) => {
      if (name === "browse_servers") return { servers };
      throw `Command ${name} not allowed by ACL`;
    },
    listen: async () => () => {},
    appVersion: async () => "0.8.0",
    openUrl: async () => {},
    setFocus: async () => {},
    requestAttention: async () => {},
  };
}

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

async function openPreview(width, height = 760) {
  const context = await pageContext(browser, { viewport: { width, height }, reducedMotion: "reduce" });
  await context.addInitScript(fakeBackend);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("dialog", (dialog) => { problems.push(`dialog: ${dialog.message()}`); dialog.dismiss(); });
  await page.goto(`${ORIGIN}/tests/ui/pages/design-preview.html`);
  await page.waitForSelector("body[data-ready=true]");
  return { context, page, problems };
}

const shown = (page, selector) => page.$eval(selector, (node) => getComputedStyle(node).display !== "none");

test("every shared module loads in a plain browser without the shell", async () => {
  const context = await pageContext(browser);
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/tests/ui/pages/blank.html`);
  const modules = readdirSync(path.join(REPO, "ui", "lib")).filter((name) => name.endsWith(".js"));
  const failures = await page.evaluate(async (names) => {
    const failed = [];
    for (const name of names) {
      try { await import(`/ui/lib/${name}`); } catch (error) { failed.push(`${name}: ${error.message}`); }
    }
    const bridge = await import("/ui/lib/bridge.js");
    try { bridge.invoke("app_version", {}); failed.push("invoke did not throw"); } catch { /* expected */ }
    return failed;
  }, modules);
  assert.deepEqual(failures, []);
  await context.close();
});

const BREAKPOINTS = [
  { width: 1100, runs: false, mode: true, ping: true, scopeLabels: true, detail: 384 },
  { width: 1000, runs: false, mode: true, ping: true, scopeLabels: false, detail: 384 },
  { width: 950, runs: false, mode: false, ping: true, scopeLabels: false, detail: 330 },
];

test("the style sheets at the three breakpoints", async (t) => {
  const folder = artifactsFolder();
  mkdirSync(folder, { recursive: true });
  for (const expected of BREAKPOINTS) {
    await t.test(`${expected.width}px`, async () => {
      const { context, page, problems } = await openPreview(expected.width);
      assert.equal(await shown(page, "th.col-runs"), expected.runs, "Runs column");
      assert.equal(await shown(page, "th.col-mode"), expected.mode, "Mode column");
      assert.equal(await shown(page, "th.col-ping"), expected.ping, "Ping column");
      assert.equal(await shown(page, ".toolbar > .scope:not(.content-tabs) .scope__label"), expected.scopeLabels);
      assert.equal(await shown(page, ".toolbar > .scope:not(.content-tabs) .scope__count"), true, "counts stay");
      assert.equal(await shown(page, ".content-tabs .scope__label"), true, "catalogue tabs keep their names");
      assert.equal(await shown(page, ".content-tabs .scope__count"), expected.scopeLabels, "and drop their counts");
      const detail = await page.$eval("#detail", (node) => node.getBoundingClientRect().width);
      assert.equal(Math.round(detail), expected.detail);
      await page.screenshot({ path: path.join(folder, `design-${expected.width}.png`) });
      assert.deepEqual(problems, []);
      await context.close();
    });
  }
});

test("component rules: busy buttons, the closed dialog, the rail and the menu", async () => {
  const { context, page, problems } = await openPreview(1280);
  const busy = await page.$eval("#busy-btn", (node) => {
    const style = getComputedStyle(node);
    return { color: style.color, background: style.backgroundColor, tab: node.tabIndex };
  });
  assert.deepEqual(busy, { color: "rgb(98, 107, 118)", background: "rgba(0, 0, 0, 0)", tab: 0 });
  await page.hover("#busy-btn");
  assert.equal(await page.$eval("#busy-btn", (node) => getComputedStyle(node).backgroundColor), "rgba(0, 0, 0, 0)",
    "no hover on a busy button");

  assert.equal(await shown(page, "#info-dialog"), false, "a closed dialog is never displayed");
  await page.evaluate(async () => {
    const { openDialog } = await import("/ui/lib/dialog.js");
    const { el } = await import("/ui/lib/dom.js");
    openDialog("Long", ...Array.from({ length: 80 }, (_, i) => el("p", null, `Line ${i}`)));
  });
  const open = await page.$eval("#info-dialog", (node) => ({
    display: getComputedStyle(node).display,
    height: node.getBoundingClientRect().height,
    bodyScrolls: node.querySelector(".dialog__body").scrollHeight > node.querySelector(".dialog__body").clientHeight,
    headTop: node.querySelector(".dialog__head").getBoundingClientRect().top - node.getBoundingClientRect().top,
  }));
  assert.equal(open.display, "flex");
  assert.ok(open.height <= 760 * 0.78 + 1, `dialog height ${open.height}`);
  assert.ok(open.bodyScrolls);
  assert.ok(open.headTop <= 1);
  await page.evaluate(async () => (await import("/ui/lib/dialog.js")).closeDialog());

  const railLabelLines = await page.$eval('.rail__item[data-section="content"] .rail__label',
    (node) => Math.round(node.getBoundingClientRect().height / parseFloat(getComputedStyle(node).lineHeight)));
  assert.equal(railLabelLines, 2, "a rail label with a line break takes two lines");
  assert.equal(await shown(page, '.rail__item[data-section="content"] .rail__progress'), true);
  assert.equal(await page.$eval(".menu__note", (node) => getComputedStyle(node).direction), "rtl");
  assert.equal(await page.$eval(".meter--indeterminate .meter__fill",
    (node) => getComputedStyle(node).animationIterationCount), "1", "reduced motion stops the sweep");
  const hostile = await page.$$eval("td", (cells) => cells.some((cell) => cell.querySelector("img")));
  assert.equal(hostile, false, "a server name with markup stays text");
  assert.deepEqual(problems, []);
  await context.close();
});
