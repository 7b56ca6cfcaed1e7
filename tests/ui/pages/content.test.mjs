// The Maps & mods section on the real main page, with a fake backend that
// answers the catalogue commands with records written in their wire
// shapes: cards and rows, install progress repainting only its slot, the
// list keys, the placeholders, the remove dialog, the Installed list, the
// search pause, and the screenshot viewer (fit, actual size, pan, steps,
// strip). A screenshot of each look is kept.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { artifactsFolder, launch, ORIGIN, REPO, pageContext, stopClock } from "../helpers/browser.mjs";

const fixture = (name) => JSON.parse(readFileSync(path.join(REPO, "tests/ui/fixtures/content", name), "utf8"));
const BROWSE = fixture("browse.json");
const MAPS = fixture("maps-page.json");
const MAPS_1 = fixture("maps-page-1.json");
const MODS = fixture("mods-page.json");
const PLAYED = fixture("played.json");
const INSTALLED = fixture("installed.json");
const STEPS = fixture("install-steps.json");
const OUTCOMES = fixture("outcomes.json");
const INSTALL = { root: "/games/mohaa", products: ["allied_assault"], playable: ["allied_assault"] };

// ---- screenshots as the native side sends them: data: URLs ----

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}
// A picture of bands, so fitting and panning show in the screenshots.
function png(width, height, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y += 1) {
    const row = y * (1 + width * 3);
    for (let x = 0; x < width; x += 1) {
      const shade = ((Math.floor(x / 64) + Math.floor(y / 64)) % 2) ? 1 : 0.7;
      raw.set([r * shade, g * shade, b * shade], row + 1 + x * 3);
    }
  }
  const bytes = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
  return `data:image/png;base64,${bytes.toString("base64")}`;
}
const COLOURS = [[110, 140, 170], [170, 120, 80], [90, 150, 100], [150, 100, 150]];
const SHOTS = Object.fromEntries([...MAPS.entries, ...MAPS_1.entries, ...MODS.entries].flatMap((item) =>
  Array.from({ length: item.image_count }, (_, index) => [`${item.id}:${index}`,
    png(index === 0 && item.id === 101 ? 1024 : 800, index === 0 && item.id === 101 ? 768 : 600, COLOURS[(item.id + index) % 4])])));

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(artifactsFolder(), { recursive: true });
});
after(async () => { await browser?.close(); });

// The commands in `hold` wait until the test answers them; the others
// answer at once from the fixtures.
function installBackend({ config, answers, hold, shots }) {
  window.__fakeConfig = config;
  const backend = { calls: [], held: [] };
  window.__backend = backend;
  const held = new Set(hold);
  backend.answers = answers;
  const answer = (name, args) => {
    switch (name) {
      case "browse_servers": return answers.browse;
      case "browse_catalogue":
        if (args.kind === "mod") return answers.mods;
        return args.page === 0 ? answers.maps : answers.maps1;
      case "catalogue_played_now": return answers.played;
      case "installed_content": return answers.installed;
      case "catalogue_image": {
        const url = shots[`${args.id}:${args.index}`];
        if (!url) throw "moh-db lists no such screenshot.";
        return url;
      }
      default: return null;
    }
  };
  window.__QUILLMAR__ = {
    Channel: class { constructor() { this.onmessage = () => {}; } close() {} },
    invoke: (name, args) => {
      backend.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {}, (key, value) =>
        (value && typeof value === "object" && "onmessage" in value ? "channel" : value))) });
      if (held.has(name)) return new Promise((resolve, reject) => backend.held.push({ name, args, resolve, reject }));
      try {
        return Promise.resolve(structuredClone(answer(name, args)));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: async () => () => {},
    appVersion: async () => "0.8.0",
    openUrl: async (url) => { backend.opened = [...(backend.opened ?? []), url]; },
    setFocus: async () => {},
    requestAttention: async () => {},
  };
  backend.take = (name) => {
    const index = backend.held.findIndex((call) => call.name === name);
    return index < 0 ? null : backend.held.splice(index, 1)[0];
  };
}

async function open({
  viewport = { width: 1280, height: 820 }, hold = [], answers = {}, storage = {}, section = true, clock = false,
} = {}) {
  const context = await pageContext(browser, { viewport, reducedMotion: "reduce", timezoneId: "UTC", locale: "en-GB" });
  await context.route(`${ORIGIN}/ui/features/landed.js`, (route) => route.fulfill({
    path: path.join(REPO, "tests", "ui", "pages", "content-features.js"),
    contentType: "text/javascript; charset=utf-8",
  }));
  await context.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  await context.addInitScript(installBackend, {
    config: { install: INSTALL }, hold,
    answers: { browse: BROWSE, maps: MAPS, maps1: MAPS_1, mods: MODS, played: PLAYED, installed: INSTALLED, ...answers },
    shots: SHOTS,
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("dialog", (dialog) => { problems.push(`dialog: ${dialog.message()}`); dialog.dismiss(); });
  if (clock) await page.clock.install({ time: new Date("2026-03-01T09:00:00Z") });
  await page.goto(`${ORIGIN}/ui/index.html`);
  await page.waitForFunction(() => document.querySelectorAll("#servers-list tbody tr[data-kind=live]").length > 0);
  if (section) {
    await page.click(".rail__item[data-section=content]");
    if (!hold.includes("browse_catalogue")) await page.waitForSelector("#content-list [role=option]");
  }
  return { context, page, problems };
}

const shot = (page, name) => page.screenshot({ path: path.join(artifactsFolder(), `content-${name}.png`) });
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((node) => node.textContent));
const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
const calls = (page, name) => page.evaluate((wanted) => window.__backend.calls.filter((call) => call.name === wanted)
  .map((call) => call.args), name);
const selectedKey = (page) => page.$eval("#content-list [aria-selected=true]", (node) => node.dataset.key);

async function answer(page, name, value, { messages = [], fail = false } = {}) {
  await page.waitForFunction((wanted) => window.__backend.held.some((call) => call.name === wanted), name);
  await page.evaluate(({ wanted, result, posted, failing }) => {
    const call = window.__backend.take(wanted);
    for (const message of posted) call.args.onProgress.onmessage(message);
    if (failing) call.reject(result);
    else call.resolve(result);
  }, { wanted: name, result: value, posted: messages, failing: fail });
}

const post = (page, message) => page.evaluate((step) => {
  const call = window.__backend.held.find((held) => held.name === "install_catalogue_item");
  call.args.onProgress.onmessage(step);
}, message);

test("cards show the catalogue as text; a progress step repaints only its install slot", async () => {
  const { page, problems, context } = await open({ hold: ["install_catalogue_item"] });
  assert.deepEqual(await texts(page, "#content-list .card__title"), MAPS.entries.map((item) => item.title));
  // Every first screenshot arrives, and the Installed list is read.
  await page.waitForFunction(() => document.querySelectorAll("#content-list img").length === 4
    && document.querySelector("#content-toolbar [data-tab=installed] .scope__count").textContent === "3");
  assert.deepEqual(await texts(page, "#content-toolbar .scope__count"), ["130", "", "3"]);
  const [first, , third] = await texts(page, "#content-list .card__live");
  assert.equal(first, "\u25CF 2 servers \u00B7 26 players");
  assert.equal(third, "\u25CF 1 server \u00B7 1 player");
  assert.deepEqual(await texts(page, "#content-list .card__action"),
    ["Install", "\u2713 Installed", "Install", "In your game folder", "No download", "Install"]);
  // The description's decoded "<b>" stays text.
  assert.deepEqual(await page.$eval("#content-detail", (node) => [node.querySelector("b"),
    [...node.querySelectorAll(".pane-section p")].map((line) => line.textContent).slice(-2)]),
  [null, ["Snow over the tractor works.", "<b>Bring a coat.</b>"]]);
  assert.deepEqual(await texts(page, "#content-status .statusbar__item"), [
    "Maps and mods from moh-db.example \u2197", "130 available", "3 installed", "Showing 6 of 130",
    "21.0 MB installed by Quillmar"]);
  await shot(page, "cards");
  // An entry without screenshots gives the pane one quiet line, not an empty picture.
  await page.click("#content-list [data-key='103'] .card__title");
  await page.waitForSelector("#content-no-shots");
  assert.equal(await text(page, "#content-no-shots"), "No screenshots");
  assert.ok(await page.$eval("#content-no-shots", (node) => node.getBoundingClientRect().height) < 40);
  assert.equal(await page.$("#content-detail .preview__shot"), null);
  await page.click("#content-list [data-key='101'] .card__title");

  await page.click("#content-list [data-key='101'] .card__action button");
  await page.evaluate(() => {
    window.__mutated = new Set();
    const list = document.querySelector("#content-list .content-list");
    new MutationObserver((records) => {
      for (const record of records) {
        const option = record.target.closest?.("[role=option]") ?? record.target.parentElement?.closest("[role=option]");
        const slot = record.target.closest?.(".card__action, .card__shot, .card__live");
        window.__mutated.add(`${option?.dataset.key ?? "list"}:${slot?.className ?? record.target.className ?? ""}`);
      }
    }).observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await post(page, STEPS[1]);
  await page.waitForFunction(() => document.querySelector("[data-key='101'] .progress__text")?.textContent === "19.7 of 31.8 MB");
  const mutated = await page.evaluate(() => [...window.__mutated]);
  assert.deepEqual(mutated, ["101:card__action"], "only the install slot of the entry repainted");
  assert.equal(await page.$eval("[data-key='101'] [role=progressbar]", (node) => node.getAttribute("aria-label")),
    "Downloading Stalingrad Winter");
  assert.equal(await text(page, "#content-detail .progress__text"), "19.7 of 31.8 MB");
  assert.equal(await page.$eval(".rail__item[data-section=content]", (node) => node.title), "Maps & mods: downloading, 62%");
  await shot(page, "install-in-progress");
  // A step smaller than half a percent repaints nothing.
  await page.evaluate(() => window.__mutated.clear());
  await post(page, { phase: "downloading", received: STEPS[1].received + 1000, total: STEPS[1].total });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  assert.deepEqual(await page.evaluate(() => [...window.__mutated]), []);
  await post(page, STEPS[3]);
  await page.waitForFunction(() => document.querySelector("[data-key='101'] .progress__text")?.textContent === "Checking the file\u2026");
  assert.equal(await page.$("[data-key='101'] .btn--cancel"), null, "no cancel while confirming");
  await answer(page, "install_catalogue_item", OUTCOMES.install);
  await page.waitForFunction(() => document.querySelector("[data-key='101'] .card__action")?.textContent === "\u2713 Installed");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a failed install reads as such on the card and in the pane; a cancel leaves nothing", async () => {
  const { page, problems, context } = await open({ hold: ["install_catalogue_item"] });
  await page.click("#content-list [data-key='101'] .card__action button");
  await answer(page, "install_catalogue_item", "moh-db returned HTTP 404", { fail: true });
  await page.waitForSelector("[data-key='101'] .btn--retry");
  assert.equal(await text(page, "[data-key='101'] .btn--retry"), "Try again");
  assert.equal(await page.$eval("[data-key='101'] .btn--retry", (node) => node.title), "The last try failed: moh-db returned HTTP 404");
  assert.equal(await text(page, "#content-detail [data-focus-key=install]"), "Try again \u00B7 31.8 MB");
  assert.equal(await text(page, "#content-detail .pane-notes .error"), "The last try failed: moh-db returned HTTP 404");
  await page.click("#content-detail [data-focus-key=install]");
  await page.waitForSelector("#content-detail [data-focus-key=cancel]");
  await page.click("#content-detail [data-focus-key=cancel]");
  assert.deepEqual(await calls(page, "cancel_catalogue_install"), [{ id: 101 }]);
  await answer(page, "install_catalogue_item", "cancelled", { fail: true });
  await page.waitForFunction(() => document.querySelector("#content-detail [data-focus-key=install]")?.textContent === "Install \u00B7 31.8 MB");
  assert.equal(await page.$("#content-detail .pane-notes .error"), null);
  assert.deepEqual(problems, []);
  await context.close();
});

test("rows and cards move the selection by keys; Enter installs, Space views, Delete asks to remove", async () => {
  const { page, problems, context } = await open({ hold: ["install_catalogue_item"] });
  await page.click("#content-toolbar [data-layout=list]");
  await page.waitForSelector("#content-list .crow");
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem("quillmar.preferences")).contentLayout), "list");
  assert.deepEqual(await texts(page, "#content-list .content-heads span"), ["", "Name", "Size", "On servers now", ""]);
  assert.deepEqual(await texts(page, "#content-list .crow__live"),
    ["\u25CF 2 servers \u00B7 26 players", "\u2014", "\u25CF 1 server \u00B7 1 player", "\u2014", "\u2014", "\u25CF 1 server \u00B7 0 players"]);
  await shot(page, "list");
  await page.click("#content-list [data-key='101'] .crow__name");
  const keys = [["ArrowDown", "102"], ["ArrowDown", "103"], ["End", "106"], ["ArrowDown", "106"], ["Home", "101"],
    ["ArrowUp", "101"], ["ArrowRight", "101"]];
  for (const [name, key] of keys) {
    await page.keyboard.press(name);
    assert.equal(await selectedKey(page), key, name);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.key), key, `${name} moves the focus`);
  }
  assert.deepEqual(await page.$$eval("#content-list [role=option]", (nodes) => nodes.map((node) => node.tabIndex)),
    [0, -1, -1, -1, -1, -1], "one tab stop, on the selection");
  await page.click("#content-toolbar [data-layout=cards]");
  await page.waitForSelector("#content-list .card");
  await page.focus("#content-list [data-key='101']");
  const perRow = await page.$$eval("#content-list .card", (nodes) =>
    nodes.filter((node) => node.getBoundingClientRect().top === nodes[0].getBoundingClientRect().top).length);
  assert.equal(perRow, 3);
  for (const [name, key] of [["ArrowRight", "102"], ["ArrowDown", "105"], ["ArrowLeft", "104"], ["ArrowUp", "101"], ["End", "106"]]) {
    await page.keyboard.press(name);
    assert.equal(await selectedKey(page), key, name);
  }
  // Enter on an entry without a download does nothing; on an available one it installs.
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Enter");
  assert.equal((await calls(page, "install_catalogue_item")).length, 0, "no install for these");
  await page.keyboard.press("Home");
  await page.keyboard.press("Enter");
  await page.waitForSelector("[data-key='101'] [role=progressbar]");
  assert.deepEqual((await calls(page, "install_catalogue_item")).map((args) => args.id), [101]);
  await page.keyboard.press("Space");
  await page.waitForSelector("dialog.viewer[open]");
  assert.equal(await text(page, "#viewer-title"), "Stalingrad Winter");
  await page.keyboard.press("Escape");
  await page.waitForSelector("dialog.viewer:not([open])", { state: "attached" });
  // Delete asks only for an installed entry.
  await page.focus("#content-list [data-key='101']");
  await page.keyboard.press("Delete");
  assert.equal(await page.$("#info-dialog[open]"), null);
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Delete");
  await page.waitForSelector("#info-dialog[open]");
  assert.equal(await text(page, "#info-dialog-title"), "Remove Omaha Dawn?");
  assert.equal(await text(page, "#info-dialog-body p"),
    "Quillmar deletes obj_omaha_dawn.pk3 from your game folder. You can install it again from Maps & mods.");
  // Cancel takes the focus: Enter cancels, and so does Escape; nothing is removed.
  assert.deepEqual(await page.$$eval("#info-dialog-body .dialog__actions button", (buttons) => buttons.map((b) => b.textContent)),
    ["Cancel", "Remove"]);
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Cancel");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#info-dialog:not([open])", { state: "attached" });
  await page.focus("#content-list [data-key='102']");
  await page.keyboard.press("Delete");
  await page.waitForSelector("#info-dialog[open]");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#info-dialog:not([open])", { state: "attached" });
  assert.deepEqual(await calls(page, "remove_installed_item"), []);
  assert.deepEqual(problems, []);
  await context.close();
});

test("Installed lists what Quillmar put there; removals go through the dialog and update both lists", async () => {
  const { page, problems, context } = await open({ hold: ["remove_installed_item"] });
  // From the Maps entry: the entry takes the outcome's state, the row leaves Installed.
  await page.click("#content-list [data-key='102'] .card__title");
  await page.click("#content-detail [data-focus-key=remove]");
  await page.waitForSelector("#info-dialog[open]");
  assert.equal(await text(page, "#info-dialog-title"), "Remove Omaha Dawn?");
  await page.click("#info-dialog-body .btn--primary");
  await page.waitForFunction(() => document.querySelector("#content-detail [data-focus-key=remove]")?.textContent === "Removing\u2026");
  assert.deepEqual(await calls(page, "remove_installed_item"),
    [{ session: { path: "/games/mohaa", engine: "openmohaa", game: "allied_assault" }, filename: "obj_omaha_dawn.pk3" }]);
  await page.evaluate(() => {
    const installed = window.__backend.answers.installed;
    installed.items = installed.items.filter((entry) => entry.filename !== "obj_omaha_dawn.pk3");
    installed.total_size = installed.items.reduce((sum, entry) => sum + entry.size, 0);
  });
  await answer(page, "remove_installed_item", OUTCOMES.removal);
  await page.waitForFunction(() => document.querySelector("[data-key='102'] .card__action")?.textContent === "Install");
  assert.equal(await text(page, "#content-toolbar [data-tab=installed] .scope__count"), "2");
  await page.click("#content-toolbar [data-tab=installed]");
  await page.waitForSelector("#content-list .crow--installed");
  assert.deepEqual(await texts(page, "#content-list .crow__title"), ["Old SkinsMod", "Desert Fort"]);
  assert.deepEqual(await texts(page, "#content-list .content-heads span"), ["", "Name", "Size", "Installed", ""]);
  assert.deepEqual(await texts(page, "#content-list .crow__live"), ["9 Oct 2025", "15 Jun 2025"]);
  assert.equal(await page.$eval("[data-key='zz_oldskins.pk3'] .crow__action .state-note", (node) => node.title),
    "This file changed since Quillmar installed it, so Quillmar will not delete it.");
  assert.equal(await page.$("#content-toolbar #content-sort:not(.hidden)"), null, "no order on Installed");
  await shot(page, "installed");
  // The search filters at once, without case.
  await page.fill("#content-search", "PK3");
  assert.equal((await texts(page, "#content-list .crow__title")).length, 2);
  await page.fill("#content-search", "desert");
  assert.deepEqual(await texts(page, "#content-list .crow__title"), ["Desert Fort"]);
  await page.fill("#content-search", "");
  // Delete passes over a changed file.
  await page.click("[data-key='zz_oldskins.pk3'] .crow__name");
  await page.keyboard.press("Delete");
  assert.equal(await page.$("#info-dialog[open]"), null);
  assert.equal(await text(page, "#content-detail .state-note"), "Changed since Quillmar installed it");
  // A refused removal stays with its file, as text and as the button's title.
  await page.click("[data-key='dm_desert_fort.pk3'] .crow__name");
  assert.equal(await page.$eval("#content-detail [data-focus-key=remove]", (node) => node.title),
    "Delete dm_desert_fort.pk3 from your game folder");
  await page.keyboard.press("Delete");
  await page.waitForSelector("#info-dialog[open]");
  await page.click("#info-dialog-body .btn--primary");
  await answer(page, "remove_installed_item", "Quillmar could not delete it: Permission denied", { fail: true });
  await page.waitForSelector("#content-detail p.error");
  assert.equal(await text(page, "#content-detail p.error"), "Quillmar could not delete it: Permission denied");
  assert.equal(await page.$eval("#content-detail [data-focus-key=remove]", (node) => node.title),
    "The last try failed: Quillmar could not delete it: Permission denied");
  assert.equal((await texts(page, "#content-list .crow__title")).length, 2, "the row stays");
  assert.deepEqual(problems, []);
  await context.close();
});

test("the placeholders under the list, in their order", async () => {
  const { page, problems, context } = await open({ hold: ["browse_catalogue", "installed_content", "catalogue_played_now"] });
  const placeholder = () => page.$eval("#content-list .content-below", (node) => [...node.querySelectorAll("h3, p")]
    .map((line) => line.textContent));
  const held = async (name, value, options) => answer(page, name, value, options);
  assert.deepEqual(await placeholder(), ["Loading maps from moh-db\u2026"]);
  await held("browse_catalogue", "moh-db request timed out", { fail: true });
  await page.waitForSelector("#content-list .content-below button");
  assert.deepEqual(await placeholder(), ["moh-db could not be reached",
    "Quillmar could not load the map list: moh-db request timed out."]);
  await page.click("#content-list .content-below button");
  await held("browse_catalogue", "The maps and mods catalogue is not available in this build.", { fail: true });
  await page.waitForFunction(() => !document.querySelector("#content-list .content-below p")?.textContent.includes("timed out"));
  assert.deepEqual(await placeholder(), ["moh-db could not be reached",
    "Quillmar could not load the map list: The maps and mods catalogue is not available in this build."]);
  await page.click("#content-list .content-below button");
  await held("browse_catalogue", { entries: [], total: 0, page: 0, has_more: false });
  await page.waitForFunction(() => document.querySelector("#content-list .content-below h3")?.textContent === "No maps listed");
  assert.deepEqual(await placeholder(), ["No maps listed", "moh-db returned an empty list."]);
  await page.fill("#content-search", "dm/zzz");
  await held("browse_catalogue", { entries: [], total: 0, page: 0, has_more: false });
  await page.waitForFunction(() => document.querySelector("#content-list .content-below h3")?.textContent === "No map matches this search");
  assert.deepEqual(await placeholder(), ["No map matches this search",
    "moh-db searches map titles, or map names when the search has a slash, such as dm/stalingrad."]);
  await page.fill("#content-search", "");
  await held("browse_catalogue", MAPS);
  await page.click("#content-list .content-below button");
  await page.waitForFunction(() => document.querySelector("#content-list .content-below h3")?.textContent === "Loading more maps\u2026");
  await held("browse_catalogue", MAPS_1);
  await page.click("#content-played");
  assert.deepEqual(await placeholder(), ["Looking up the maps servers are running\u2026"]);
  await held("catalogue_played_now", []);
  await page.waitForFunction(() => document.querySelector("#content-list .content-below h3")?.textContent === "No custom map is being played");
  assert.deepEqual(await placeholder(), ["No custom map is being played",
    "The servers in your list are running maps that come with the game, or ones moh-db does not list."]);
  await page.click("#content-toolbar [data-tab=mods]");
  await held("browse_catalogue", { entries: [], total: 0, page: 0, has_more: false });
  await page.waitForFunction(() => document.querySelector("#content-list .content-below h3")?.textContent === "No mods listed");
  await page.click("#content-toolbar [data-tab=installed]");
  assert.deepEqual(await placeholder(), ["Reading your game folder\u2026"]);
  // The first read (on entering the section) and the tab's own.
  await held("installed_content", { items: [], total_size: 0 });
  await held("installed_content", { items: [], total_size: 0 });
  await page.waitForFunction(() => document.querySelector("#content-list .content-below h3")?.textContent === "Nothing installed yet");
  assert.deepEqual(await placeholder(), ["Nothing installed yet",
    "Maps and mods you install from Maps & mods are listed here, so you can remove them later."]);
  assert.equal(await text(page, "#content-detail .pane-empty"), "Nothing installed yet.");
  assert.equal(await text(page, "#content-toolbar [data-tab=installed] .scope__count"), "0");
  await page.keyboard.press("F5");
  await held("installed_content", "Quillmar could not read the install record: Permission denied", { fail: true });
  await page.waitForFunction(() => document.querySelector("#content-list .content-below h3")?.textContent
    === "Quillmar could not read what it installed");
  assert.deepEqual(await placeholder(), ["Quillmar could not read what it installed",
    "Quillmar could not read the install record: Permission denied."]);
  assert.equal(await text(page, "#content-toolbar [data-tab=installed] .scope__count"), "", "a failed read counts nothing");
  assert.deepEqual(problems, []);
  await context.close();
});

test("four quick keys send one search, 350 ms after the last", async () => {
  const { page, problems, context } = await open({ clock: true });
  await stopClock(page, "2026-03-01T09:10:00Z");
  await page.click("#content-search");
  for (const letter of "stal") {
    await page.keyboard.type(letter);
    await page.clock.runFor(100);
  }
  await page.clock.runFor(249);
  assert.deepEqual((await calls(page, "browse_catalogue")).map((args) => args.search), [""]);
  await page.clock.runFor(1);
  await page.waitForFunction(() => window.__backend.calls.filter((call) => call.name === "browse_catalogue").length === 2);
  assert.deepEqual((await calls(page, "browse_catalogue")).map((args) => args.search), ["", "stal"]);
  assert.deepEqual((await calls(page, "track_event")).filter((args) => args.event.event === "section_opened"),
    [{ event: { event: "section_opened", section: "content" } }]);
  // Played now filters at once on the page.
  await page.click("#content-played");
  await page.waitForSelector("#content-list [data-key='101']");
  await page.fill("#content-search", "rail");
  assert.deepEqual(await page.$$eval("#content-list [role=option]", (nodes) => nodes.map((node) => node.dataset.key)), ["106"]);
  assert.equal((await calls(page, "browse_catalogue")).length, 2);
  // Escape while typing clears the search and focuses the list; "/" and Ctrl+F go back to the box.
  await page.keyboard.press("Escape");
  assert.equal(await page.$eval("#content-search", (node) => node.value), "");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("role")), "option");
  await page.keyboard.press("/");
  assert.equal(await page.evaluate(() => document.activeElement.id), "content-search");
  await page.focus("#content-list [role=option]");
  await page.keyboard.press("Control+f");
  assert.equal(await page.evaluate(() => document.activeElement.id), "content-search");
  // Ctrl+D hides the detail pane and says so on the toggle.
  await page.keyboard.press("Control+d");
  assert.equal(await page.$eval("#content-detail", (node) => node.classList.contains("hidden")), true);
  assert.equal(await page.$eval("#content-detail-toggle", (node) => node.title), "Show details (Ctrl+D)");
  assert.deepEqual(problems, []);
  await context.close();
});

// ---- the screenshot viewer ----

async function answerImage(page, id, index) {
  await page.waitForFunction(([wantedId, wantedIndex]) => window.__backend.held.some((call) =>
    call.name === "catalogue_image" && call.args.id === wantedId && call.args.index === wantedIndex), [id, index]);
  await page.evaluate(([wantedId, wantedIndex, url]) => {
    const at = window.__backend.held.findIndex((call) =>
      call.name === "catalogue_image" && call.args.id === wantedId && call.args.index === wantedIndex);
    window.__backend.held.splice(at, 1)[0].resolve(url);
  }, [id, index, SHOTS[`${id}:${index}`]]);
}

const viewerState = (page) => page.evaluate(() => {
  const dialog = document.querySelector("dialog.viewer");
  const picture = dialog.querySelector(".viewer__picture");
  const stage = dialog.querySelector(".viewer__stage");
  const zoom = dialog.querySelector(".viewer__zoom");
  const box = picture?.getBoundingClientRect();
  return {
    open: dialog.open,
    count: dialog.querySelector(".viewer__count").textContent,
    actual: dialog.classList.contains("viewer--actual"),
    width: box ? Math.round(box.width) : null,
    height: box ? Math.round(box.height) : null,
    zoom: { text: zoom.textContent, disabled: zoom.disabled, title: zoom.title },
    scroll: [stage.scrollLeft, stage.scrollTop],
    steps: [...dialog.querySelectorAll(".viewer__step")].filter((node) => !node.classList.contains("hidden")).length,
    strip: dialog.querySelector(".viewer__strip").classList.contains("hidden") ? null
      : [...dialog.querySelectorAll(".viewer__thumb")].map((node) => `${node.getAttribute("aria-current") ?? "-"}:${node.querySelector("img") ? "img" : "empty"}`),
  };
});

async function openViewer(page, id) {
  await page.click(`#content-list [data-key='${id}'] .card__title`);
  await page.click("#content-detail .preview__expand");
  await page.waitForSelector("dialog.viewer[open] .viewer__picture");
  await page.waitForFunction(() => document.querySelector(".viewer__picture")?.complete);
}

test("a 1024 \u00D7 768 screenshot shows at its own size in a large window and cannot zoom", async () => {
  const { page, problems, context } = await open({ viewport: { width: 1600, height: 1100 } });
  await openViewer(page, 101);
  const seen = await viewerState(page);
  assert.equal(seen.count, "1 of 3");
  assert.deepEqual([seen.width, seen.height, seen.actual], [1024, 768, false]);
  assert.deepEqual(seen.zoom, { text: "Actual size", disabled: true, title: "The screenshot already shows at its actual size" });
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains("viewer__close")), true);
  await page.click(".viewer__picture");
  assert.equal((await viewerState(page)).actual, false, "a click on the picture does nothing");
  assert.equal(await page.$eval(".viewer__picture", (node) => node.alt), "Stalingrad Winter, screenshot 1 of 3");
  await shot(page, "viewer-large-window");
  // A click beside the picture closes the viewer, as a backdrop does.
  await page.mouse.click(150, 550);
  await page.waitForSelector("dialog.viewer:not([open])", { state: "attached" });
  assert.deepEqual(problems, []);
  await context.close();
});

test("in a small window the screenshot is fitted; a click zooms around the pointer, a 3 px press is a click, 5 px pans", async () => {
  const { page, problems, context } = await open({ viewport: { width: 900, height: 640 } });
  await openViewer(page, 101);
  const fitted = await viewerState(page);
  assert.ok(fitted.width < 1024 && fitted.height < 768, `fitted: ${fitted.width} \u00D7 ${fitted.height}`);
  assert.deepEqual(fitted.zoom, { text: "Actual size", disabled: false, title: "Or click the screenshot" });
  await shot(page, "viewer-fitted");
  const box = await page.$eval(".viewer__picture", (node) => {
    const rect = node.getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
  });
  const point = { x: box.left + box.width * 0.75, y: box.top + box.height * 0.4 };
  await page.mouse.click(point.x, point.y);
  const zoomed = await viewerState(page);
  assert.deepEqual([zoomed.actual, zoomed.width, zoomed.height], [true, 1024, 768]);
  assert.equal(zoomed.zoom.text, "Fit to window");
  const under = await page.$eval(".viewer__picture", (node, [x, y]) => {
    const rect = node.getBoundingClientRect();
    return [(x - rect.left) / rect.width, (y - rect.top) / rect.height];
  }, [point.x, point.y]);
  assert.ok(Math.abs(under[0] - 0.75) < 0.01 && Math.abs(under[1] - 0.4) < 0.01, `the clicked point stays: ${under}`);
  await shot(page, "viewer-actual-size");
  // A press that travels 5 px pans, and the click that follows is swallowed.
  const before = zoomed.scroll;
  await page.mouse.move(point.x, point.y);
  await page.mouse.down();
  await page.mouse.move(point.x - 5, point.y, { steps: 2 });
  await page.mouse.up();
  const panned = await viewerState(page);
  assert.equal(panned.actual, true, "a drag is no click");
  assert.equal(panned.scroll[0], before[0] + 5);
  // One that travels 3 px is a click: back to fitted.
  await page.mouse.move(point.x, point.y);
  await page.mouse.down();
  await page.mouse.move(point.x + 3, point.y, { steps: 2 });
  await page.mouse.up();
  assert.equal((await viewerState(page)).actual, false);
  // The zoom button zooms around the stage's centre and back.
  await page.click(".viewer__zoom");
  assert.equal((await viewerState(page)).actual, true);
  await page.click(".viewer__zoom");
  assert.equal((await viewerState(page)).actual, false);
  assert.deepEqual(problems, []);
  await context.close();
});

test("the viewer steps with wrap-around, follows the pane, shows one screenshot alone and closes when its entry leaves", async () => {
  const { page, problems, context } = await open({ viewport: { width: 1280, height: 820 }, hold: [] });
  await openViewer(page, 101);
  assert.deepEqual((await viewerState(page)).strip, ["true:img", "-:img", "-:img"]);
  await page.keyboard.press("ArrowLeft");
  await page.waitForFunction(() => document.querySelector(".viewer__count").textContent === "3 of 3");
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => document.querySelector(".viewer__count").textContent === "1 of 3");
  await page.click(".viewer__thumb[aria-label='Screenshot 2']");
  await page.waitForFunction(() => document.querySelector(".viewer__count").textContent === "2 of 3");
  await page.click(".viewer__close");
  assert.equal(await text(page, "#content-detail .preview__strip span"), "2 of 3 screenshots", "the pane shows the same");
  // One screenshot: no steps, no strip, the arrows change nothing.
  await openViewer(page, 102);
  let seen = await viewerState(page);
  assert.deepEqual([seen.count, seen.steps, seen.strip], ["1 of 1", 0, null]);
  await page.keyboard.press("ArrowRight");
  assert.equal((await viewerState(page)).count, "1 of 1");
  await page.click(".viewer__close");
  assert.equal(await page.$("#content-detail .preview__strip"), null);
  // No screenshot: the pane says so in one line, with no viewer button.
  await page.click("#content-list [data-key='103'] .card__title");
  await page.waitForSelector("#content-detail #content-no-shots");
  assert.equal(await page.$("#content-detail .preview__expand"), null);
  // A refresh that replaces the list closes the viewer.
  await openViewer(page, 101);
  await page.evaluate(() => { window.__backend.answers.maps = { entries: [], total: 0, page: 0, has_more: false }; });
  await page.keyboard.press("F5");
  await page.waitForSelector("dialog.viewer:not([open])", { state: "attached" });
  seen = await viewerState(page);
  assert.equal(seen.open, false);
  assert.deepEqual(problems, []);
  await context.close();
});

test("the viewer asks for every screenshot of its entry; the strip fills without undoing a zoom", async () => {
  const { page, problems, context } = await open({ viewport: { width: 900, height: 640 }, hold: ["catalogue_image"] });
  for (const id of [101, 102, 104, 106]) await answerImage(page, id, 0);
  await page.click("#content-list [data-key='101'] .card__title");
  await page.click("#content-detail .preview__expand");
  await page.waitForSelector("dialog.viewer[open] .viewer__picture");
  await page.waitForFunction(() => document.querySelector(".viewer__picture")?.complete);
  const asked = (await calls(page, "catalogue_image")).filter((args) => args.id === 101).map((args) => args.index);
  assert.deepEqual(asked, [0, 1, 2], "each screenshot once");
  assert.deepEqual((await viewerState(page)).strip, ["true:img", "-:empty", "-:empty"]);
  await page.click(".viewer__zoom");
  await page.mouse.move(450, 300);
  await page.mouse.down();
  await page.mouse.move(430, 290, { steps: 3 });
  await page.mouse.up();
  const zoomed = await viewerState(page);
  assert.equal(zoomed.actual, true);
  await answerImage(page, 101, 2);
  await page.waitForFunction(() => document.querySelectorAll(".viewer__thumb img").length === 2);
  await answerImage(page, 101, 1);
  await page.waitForFunction(() => document.querySelectorAll(".viewer__thumb img").length === 3);
  const after = await viewerState(page);
  assert.deepEqual([after.actual, after.scroll], [true, zoomed.scroll], "the zoom and its scroll stay");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a mod that needs installing by hand opens its page; a mod's pane names what it needs", async () => {
  const { page, problems, context } = await open();
  await page.click("#content-toolbar [data-tab=mods]");
  await page.waitForSelector("#content-list [data-key='202']");
  assert.deepEqual(await texts(page, "#content-list .card__live"), ["Version 2.1", "Version 1.0"]);
  const byHand = await page.$eval("[data-key='202'] .card__action button", (node) => [node.textContent, node.title]);
  assert.deepEqual(byHand, ["moh-db \u2197",
    "This mod needs installing by hand. Opens its page on moh-db.example in your browser."]);
  await page.click("[data-key='202'] .card__action button");
  await page.waitForFunction(() => (window.__backend.opened ?? []).length === 1);
  assert.deepEqual(await page.evaluate(() => window.__backend.opened), [MODS.entries[1].page_url]);
  assert.equal(await selectedKey(page), "202");
  assert.equal(await text(page, "#content-detail [data-focus-key=download]"), "Download from moh-db \u2197");
  assert.deepEqual(await texts(page, "#content-detail .pane-notes p"), [
    "This mod does not come as a single .pk3, so Quillmar cannot tell where its files go. Follow its notes on moh-db.",
    "Download: realism_pack.zip"]);
  await page.click("#content-list [data-key='201'] .card__title");
  assert.deepEqual(await texts(page, "#content-detail .pane-section h3"), ["Needs", "Install notes", "About"]);
  assert.deepEqual(await texts(page, "#content-detail .pane-section p"),
    ["Spearhead 2.15", "Copy into main.", "Restart the game.", "New skies <b>everywhere</b>."]);
  assert.equal(await text(page, "#content-detail .detail-head .muted"), "Mod by Lenz \u00B7 Graphics");
  // The status bar's link opens the site's mods page.
  await page.click("#content-status a");
  await page.waitForFunction(() => window.__backend.opened.length === 2);
  assert.equal(await page.evaluate(() => window.__backend.opened[1]), "https://moh-db.example/mods");
  await shot(page, "mods");
  assert.deepEqual(problems, []);
  await context.close();
});

test("Running now lists the servers on the map, busiest first, and joins after the install", async () => {
  const { page, problems, context } = await open({ hold: ["install_catalogue_item"] });
  const rows = () => page.$$eval("#content-detail .running__row", (nodes) => nodes.map((node) =>
    [...node.children].map((child) => child.textContent)));
  assert.deepEqual(await rows(), [["Eastern <b>Front</b>", "16/32 \u00B7 95 ms", "Install and join"],
    ["Winter Front", "10/24 \u00B7 48 ms", "Install and join"]]);
  assert.equal(await page.$eval("#content-detail .running__row button", (node) => node.title),
    "Install Stalingrad Winter, then join this server");
  await page.click("#content-detail .running__row button");
  await page.waitForFunction(() => document.querySelector("#content-detail .running__row button")?.disabled === true);
  await answer(page, "install_catalogue_item", OUTCOMES.install);
  await page.waitForFunction(() => document.querySelector(".rail__item[aria-current=page]")?.dataset.section === "servers");
  // The join goes the way of the server list: the server is asked again and shown there.
  const [asked] = await calls(page, "check_server");
  assert.equal(JSON.stringify(asked).includes(BROWSE.servers[1].address), true, JSON.stringify(asked));
  assert.equal(await page.$eval("#server-search", (node) => node.value), BROWSE.servers[1].address);
  assert.deepEqual(problems, []);
  await context.close();
});
