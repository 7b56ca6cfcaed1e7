// The Admin section on the real main page with a fake backend: the empty
// section, a server with players (a hostile name stays text), a failed
// read that leaves the last answer on screen marked stale with its notice,
// and an add that the server refuses. Screenshots are kept.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { artifactsFolder, launch, ORIGIN, REPO, pageContext } from "../helpers/browser.mjs";

const A = "203.0.113.4:12203";
const STATUS = {
  name: "^1Omaha ^7Admin", map: "dm/mohdm6", game_type: "Free-For-All", game_type_number: 1, capacity: 16,
  players: [
    { slot: 0, score: 12, ping: 48, name: "Alice" },
    { slot: 2, score: -1, ping: null, name: "<img src=x onerror=alert(1)>" },
  ],
  rotation: ["dm/mohdm6", "dm/mohdm1", "obj/obj_team2"], engine: "open_mohaa", can_message: true, can_ban: true,
};

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(artifactsFolder(), { recursive: true });
});
after(async () => { await browser?.close(); });

// config: {servers, status (the answer, or {reject})}; the test changes
// window.__admin to change the answers.
function installBackend(config) {
  window.__admin = config;
  window.__calls = [];
  window.__QUILLMAR__ = {
    Channel: class { constructor() { this.onmessage = () => {}; } close() {} },
    invoke: (name, args) => {
      window.__calls.push([name, args]);
      const c = window.__admin;
      if (name === "admin_servers") return Promise.resolve({ servers: c.servers, vault: "secret_service" });
      if (name === "admin_status") return c.status.reject ? Promise.reject(c.status.reject) : Promise.resolve(c.status);
      if (name === "add_admin_server") return Promise.reject(c.add);
      if (name === "admin_action") return Promise.resolve("Player kicked\n");
      if (name === "browse_servers") return new Promise(() => {});
      return Promise.resolve(null);
    },
    listen: async () => () => {},
    appVersion: async () => "0.8.0",
    openUrl: async () => {},
    setFocus: async () => {},
    requestAttention: async () => {},
  };
}

async function open(config) {
  const context = await pageContext(browser, { viewport: { width: 1280, height: 800 }, reducedMotion: "reduce",
    timezoneId: "UTC", locale: "en-GB" });
  await context.route(`${ORIGIN}/ui/features/landed.js`, (route) => route.fulfill({
    path: path.join(REPO, "tests", "ui", "pages", "admin-features.js"),
    contentType: "text/javascript; charset=utf-8",
  }));
  await context.addInitScript(installBackend, config);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.clock.install({ time: new Date("2026-03-01T09:00:00Z") });
  await page.goto(`${ORIGIN}/ui/index.html`);
  await page.waitForSelector(".rail__item[data-section='admin']");
  await page.click(".rail__item[data-section='admin']");
  await page.waitForSelector("#admin-list:not(.hidden)");
  return { context, page, problems };
}

const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
const shot = (page, name) => page.screenshot({ path: path.join(artifactsFolder(), `admin-${name}.png`) });

test("the empty section invites a first server and says where passwords go", async () => {
  const { page, problems, context } = await open({ servers: [], status: STATUS });
  await page.waitForSelector("#admin-add-first");
  assert.equal(await text(page, ".admin-empty h2"), "Manage servers you run");
  assert.equal(await text(page, "#admin-vault"), "RCON passwords kept in your system keyring");
  assert.equal(await text(page, "#admin-status"), "0 servers0 connectedRCON passwords kept in your system keyring");
  await shot(page, "empty");
  assert.deepEqual(problems, []);
  await context.close();
});

test("players with their actions; a hostile name stays text; a failed read keeps them, marked stale", async () => {
  const { page, problems, context } = await open({ servers: [{ address: A, name: "Omaha" }], status: STATUS });
  await page.waitForSelector(".admin-player");
  assert.equal(await text(page, ".admin-head__title"), "Omaha Admin");
  assert.equal(await text(page, ".admin-head__state"), "Connected");
  const names = await page.$$eval(".admin-players__name", (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(names, ["Alice", "<img src=x onerror=alert(1)>"]);
  assert.equal(await page.$$eval("#admin-players img", (n) => n.length), 0);
  await page.hover(".admin-player[data-slot='0']");
  await shot(page, "players");

  // Ban and Remove ask first, with Cancel focused: Enter and Escape send nothing.
  await page.click(".admin-player[data-slot='0'] button:has-text('Ban…')");
  await page.waitForSelector("#info-dialog[open]");
  assert.deepEqual(await page.$$eval("#info-dialog-body .dialog__actions button", (buttons) => buttons.map((b) => b.textContent)),
    ["Cancel", "Ban"]);
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Cancel");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#info-dialog:not([open])", { state: "attached" });
  await page.click("#admin-remove");
  await page.waitForSelector("#info-dialog[open]");
  assert.equal(await text(page, "#info-dialog-title"), "Remove Omaha from Admin?");
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Cancel");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#info-dialog:not([open])", { state: "attached" });
  assert.deepEqual(await page.evaluate(() => window.__calls.map(([name]) => name)
    .filter((name) => name === "admin_action" || name === "remove_admin_server")), []);

  await page.click(".admin-player[data-slot='0'] button[title='Drop Alice from the server']");
  await page.waitForFunction(() => document.getElementById("admin-feedback").textContent === "Kick sent.");
  assert.match(await text(page, "#admin-console-log"), /> kick Alice.*Player kicked/s);

  await page.evaluate(() => { window.__admin.status = { reject: { reason: "needs_password",
    message: "Quillmar needs this server's RCON password again." } }; });
  await page.clock.runFor(65_000);
  await page.waitForFunction(() => !document.getElementById("admin-notice").classList.contains("hidden"));
  assert.equal(await text(page, ".admin-head__state"), "Not connected");
  assert.match(await text(page, "#admin-freshness"), /^Last update \d+s ago · stale$|^Last update 1 min ago · stale$/);
  assert.equal(await text(page, "#admin-notice"), "Quillmar needs this server's RCON password again.Enter password…");
  assert.equal((await page.$$(".admin-player")).length, 2, "the last players stay on screen");
  await shot(page, "stale");
  await page.click("#admin-notice button");
  assert.equal(await text(page, "#info-dialog-title"), "RCON password for Omaha");
  assert.deepEqual(problems, []);
  await context.close();
});

test("an add the server refuses shows its message and keeps the dialog", async () => {
  const { page, problems, context } = await open({ servers: [], status: STATUS,
    add: { reason: "bad_password", message: "The server did not accept this RCON password." } });
  await page.click("#admin-add");
  await page.fill("#admin-add-address", "203.0.113.9");
  await page.fill("#admin-add-password", "wrong");
  await page.press("#admin-add-password", "Enter");
  await page.waitForFunction(() => document.querySelector(".admin-dialog__error").textContent !== "");
  assert.equal(await text(page, ".admin-dialog__error"), "The server did not accept this RCON password.");
  assert.equal(await text(page, "#admin-add-submit"), "Add server");
  const added = await page.evaluate(() => window.__calls.filter(([n]) => n === "add_admin_server").map(([, a]) => a));
  assert.deepEqual(added, [{ address: "203.0.113.9", password: "wrong" }]);
  await shot(page, "add-error");
  assert.deepEqual(problems, []);
  await context.close();
});
