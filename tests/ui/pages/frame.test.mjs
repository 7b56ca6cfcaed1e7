// The main page frame with a fake backend and stand-in features: the boot
// order, first run versus ready, the session changes, the title bar's
// menus, the context-menu rule and the focus-return refresh.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch } from "../helpers/browser.mjs";
import { openFrame, INSTALL } from "../helpers/frame.mjs";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const REMEMBERED = { "quillmar.install": INSTALL.root };

async function ready(options = {}) {
  return openFrame(browser, { storage: REMEMBERED, config: { detect: INSTALL }, ...options });
}

const visible = (page, selector) => page.$eval(selector, (node) => getComputedStyle(node).display !== "none");
const tracked = (page) => page.evaluate(() => window.__calls.filter((call) => call.name === "track_event")
  .map((call) => call.args.event));
const endSweep = (page) => page.evaluate(() => window.__fake.endSweep());
const menuItems = (page) => page.$$eval(".menu > *", (nodes) => nodes.map((node) => ({
  text: node.textContent,
  kind: node.className,
  disabled: node.getAttribute("aria-disabled") === "true",
  checked: node.getAttribute("aria-checked"),
})));

test("a remembered folder boots in order, straight to the frame, and sweeps once", async () => {
  const { page, problems, log, context } = await ready();
  // The switch's value goes to the shell at every start, off as well.
  assert.deepEqual(await log(), ["loadFilters", "alerts:start", "closeToTray:false", "syncDiscordPresence",
    "checkDiscord", "keepWatching", "detect", "refresh:allied_assault", "update:find", "admin:load"]);
  assert.equal(await visible(page, "#shell"), true);
  assert.equal(await visible(page, "#setup-root"), false);
  assert.deepEqual(await tracked(page), [], "no first_run_completed for a remembered folder");
  assert.equal(await page.textContent("#game-switch-game"), "Allied Assault");
  assert.equal(await page.textContent("#game-switch-engine"), "OpenMoHAA");
  // No tooltip to cover the switch's own menu: the folder and the hint are
  // its description.
  assert.equal(await page.getAttribute("#game-switch", "title"), null);
  assert.equal(await page.getAttribute("#game-switch", "aria-description"),
    "/games/mohaa\nChange game, engine or folder");
  assert.deepEqual(await page.$$eval("#rail .rail__item", (items) => items.map((item) => item.textContent)),
    ["Servers", "Maps\n& mods", "Admin", "Settings"]);
  // One toolbar, list and status bar on screen: the Servers section's.
  assert.deepEqual(await page.$$eval(".shell > :not(.hidden)", (nodes) => nodes.map((node) => node.id || node.tagName)),
    ["HEADER", "rail", "servers-toolbar", "MAIN", "servers-status"]);
  assert.equal(await page.$$eval("#more-btn svg.icon--dots", (nodes) => nodes.length), 1);
  assert.deepEqual(problems, []);
  await context.close();
});

test("a first run shows only the setup root, ignores keys, and reports completion once", async () => {
  const { page, log, context } = await openFrame(browser);
  assert.equal(await visible(page, "#shell"), false);
  assert.equal(await visible(page, "#setup-root"), true);
  await page.keyboard.press("?");
  await page.keyboard.press("Control+Shift+Digit3");
  assert.equal(await page.$eval("#info-dialog", (d) => d.open), false, "keys are ignored before setup");
  assert.equal((await log()).some((entry) => entry.startsWith("refresh")), false);

  await page.evaluate((install) => { window.__fake.accept(install, "openmohaa", "spearhead"); }, INSTALL);
  assert.equal(await visible(page, "#shell"), true);
  assert.equal(await visible(page, "#setup-root"), false);
  assert.deepEqual(await tracked(page), [{ event: "first_run_completed", game: "spearhead", engine: "openmohaa" }]);
  assert.ok((await log()).includes("refresh:spearhead"));
  await page.evaluate(() => { window.__fake.onReady(); });
  assert.equal((await tracked(page)).length, 1, "sent at most once per run");
  await context.close();
});

test("the game menu lists the playable games, and a null engine reads as the original game", async () => {
  const single = { ...INSTALL, playable: ["allied_assault"] };
  const { page, context } = await openFrame(browser, { storage: REMEMBERED, config: { detect: single } });
  await page.evaluate(() => {
    window.__fake.endSweep();
  });
  await page.evaluate(async () => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.engine = null; });
  });
  assert.equal(await page.textContent("#game-switch-engine"), "Original game");
  await page.click("#game-switch");
  assert.deepEqual((await menuItems(page)).map((item) => item.text), ["Change folder or engine…", "/games/mohaa"]);
  await page.click(".menu__item");
  assert.ok((await page.evaluate(() => window.__log)).includes("setup:change"));
  await context.close();
});

test("the game switch is refused during a join and does nothing for the current game", async () => {
  const { page, log, context } = await ready();
  await endSweep(page);
  await page.evaluate(() => window.__fake.setJoining(true));
  await page.click("#game-switch");
  const items = await menuItems(page);
  assert.deepEqual(items.map((item) => [item.text, item.disabled, item.checked]), [
    ["Allied Assault", false, "true"], ["Spearhead", true, "false"], ["Breakthrough", true, "false"],
    ["", false, null], ["Change folder or engine…", true, null], ["/games/mohaa", false, null]]);
  assert.equal(await page.$eval("#quillmar-update-btn", (b) => b.disabled), true);
  await page.click(".menu__item >> text=Spearhead", { force: true });
  await page.keyboard.press("Escape");
  // The same refusal when a feature asks for the switch through the intents.
  await page.evaluate(() => window.__fake.serversHanded.onGame("spearhead"));
  await page.evaluate(() => window.__fake.setJoining(false));
  await page.click("#game-switch");
  await page.click(".menu__item >> text=Allied Assault");
  assert.deepEqual((await log()).filter((entry) => entry.startsWith("refresh")), ["refresh:allied_assault"]);
  assert.equal(await page.evaluate(() => window.__state().game), "allied_assault");
  await context.close();
});

test("while a sweep stops, only the last game asked for is switched to", async () => {
  const { page, log, context } = await ready();
  // The first sweep is still running.
  await page.click("#game-switch");
  await page.click(".menu__item >> text=Spearhead");
  await page.click("#game-switch");
  await page.click(".menu__item >> text=Breakthrough");
  assert.equal((await log()).filter((entry) => entry === "stop").length, 2);
  await endSweep(page);
  await page.waitForFunction(() => window.__log.includes("refresh:breakthrough"));
  assert.deepEqual((await log()).filter((entry) => entry.startsWith("refresh")),
    ["refresh:allied_assault", "refresh:breakthrough"]);
  assert.equal(await page.textContent("#game-switch-game"), "Breakthrough");
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("quillmar.games"))),
    { "/games/mohaa": "breakthrough" });
  await context.close();
});

test("a changed installation waits for the sweep to end; an unchanged one keeps its rows", async () => {
  const { page, log, context } = await ready();
  const other = { ...INSTALL, root: "/games/other" };
  const applied = page.evaluate((install) => window.__fake.onApply(install, "openmohaa", "allied_assault"), other);
  await page.waitForFunction(() => window.__log.includes("stop"));
  assert.equal(await page.evaluate(() => window.__state().install.root), INSTALL.root, "adopted only after the end");
  await endSweep(page);
  await page.waitForFunction(() => window.__log.filter((e) => e.startsWith("refresh")).length === 2);
  assert.equal(await page.evaluate(() => window.__state().install.root), "/games/other");
  await endSweep(page);
  await applied;
  await page.evaluate(async () => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.selected = "203.0.113.10:12203"; });
  });
  await page.evaluate((install) => { window.__fake.onApply(install, "openmohaa", "allied_assault"); }, other);
  await page.waitForFunction(() => window.__state().selected === null);
  assert.equal((await log()).filter((entry) => entry.startsWith("refresh")).length, 2, "no sweep for the same session");
  assert.equal(await page.evaluate(() => window.__state().servers.length), 1);
  assert.equal(await page.evaluate(() => window.__state().selected), null);
  await context.close();
});

test("coming back refreshes a list older than 5 minutes, not one of 4", async () => {
  const { page, log, context } = await ready({ clock: true });
  await endSweep(page);
  const behind = async () => (await log()).filter((entry) => entry.startsWith("refreshBehind")).length;
  const focus = () => page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));

  await page.clock.fastForward("04:00");
  await focus();
  assert.equal(await behind(), 0, "4 minutes old");
  await page.clock.fastForward("02:00");
  await page.evaluate(() => document.getElementById("info-dialog").showModal());
  await focus();
  assert.equal(await behind(), 0, "a dialog is open");
  await page.evaluate(() => document.getElementById("info-dialog").close());
  await page.evaluate(() => window.__fake.setJoining(true));
  await focus();
  assert.equal(await behind(), 0, "a join runs");
  await page.evaluate(() => window.__fake.setJoining(false));
  await focus();
  assert.equal(await behind(), 1, "6 minutes old");
  await page.evaluate(async () => {
    const { setPreference } = await import("/ui/lib/preferences.js");
    setPreference("refreshOnFocus", false);
  });
  await focus();
  assert.equal(await behind(), 1, "the preference is off");
  await context.close();
});

test("the More menu, the About dialog and the sections' telemetry", async () => {
  const { page, context } = await ready();
  await page.click("#more-btn");
  assert.deepEqual((await menuItems(page)).map((item) => item.text),
    ["Keyboard shortcuts?", "Report a bug", "About Quillmar", "", "Quit Quillmar" + "Ctrl+Q"]);
  await page.click(".menu__item >> text=About Quillmar");
  await page.waitForFunction(() => document.getElementById("info-dialog").open);
  assert.equal(await page.textContent("#info-dialog-title"), "About Quillmar");
  assert.deepEqual(await page.$$eval("#info-dialog-body > *", (nodes) => nodes.map((n) => [n.className, n.textContent])), [
    ["", "A server browser and launcher for Medal of Honor: Allied Assault, Spearhead and Breakthrough."],
    ["data", "Version 0.8.0"],
  ]);
  await page.click("#info-dialog-close");
  assert.equal(await page.$eval("#info-dialog", (d) => d.open), false);

  await page.click("#more-btn");
  await page.click(".menu__item >> text=Keyboard shortcuts");
  assert.equal(await page.textContent("#info-dialog-title"), "Keyboard shortcuts");
  assert.deepEqual(await page.$$eval(".shortcuts__heading", (nodes) => nodes.map((n) => n.textContent)),
    ["Selected server", "Server list", "Selected map or mod", "Window"]);
  assert.equal(await page.$eval(".shortcuts__list dt", (dt) => [...dt.querySelectorAll("kbd.kbd")].length), 1);
  // Ctrl+Shift and a digit for every section on the rail, Admin's too.
  const sheet = await page.$$eval(".shortcuts__list dd", (cells) => cells.map((dd) =>
    `${dd.previousElementSibling.textContent} ${dd.textContent}`));
  assert.ok(sheet.includes("CtrlShift1…3 Switch section: Servers, Maps & mods, Admin"));
  assert.equal(sheet.at(-1), "CtrlQ Quit Quillmar");
  // Each key combination keeps one line, whatever the window's width.
  for (const width of [920, 1280]) {
    await page.setViewportSize({ width, height: width === 920 ? 620 : 800 });
    const wrapped = await page.$$eval(".shortcuts__list dt", (cells) => cells.filter((dt) => {
      const keys = [...dt.querySelectorAll("kbd")].map((kbd) => kbd.getBoundingClientRect().top);
      return keys.some((top) => Math.abs(top - keys[0]) > 2) || dt.scrollWidth > dt.clientWidth + 1;
    }).map((dt) => dt.textContent));
    assert.deepEqual(wrapped, [], `at ${width} px`);
  }
  await page.click("#info-dialog-close");

  await page.click("#rail [data-section=content]");
  await page.click("#rail [data-section=content]");
  await page.click("#rail [data-section=servers]");
  assert.deepEqual(await tracked(page), [
    { event: "section_opened", section: "content" }, { event: "section_opened", section: "content" }]);
  await context.close();

  const failing = await ready({ version: null });
  await failing.page.click("#more-btn");
  await failing.page.click(".menu__item >> text=About Quillmar");
  await failing.page.waitForFunction(() => document.getElementById("info-dialog").open);
  assert.equal(await failing.page.$$eval("#info-dialog-body > *", (nodes) => nodes.length), 1);
  await failing.context.close();
});

// Where the desktop has no notification area the tray's Quit is out of
// reach: the window's own quits, and neither asks for any setting.
test("Quit Quillmar in the More menu and Ctrl+Q end the program and change no setting", async () => {
  const { page, context, problems } = await ready({ answers: { quit_quillmar: { value: null } },
    storage: { "quillmar.install": INSTALL.root,
      "quillmar.preferences": JSON.stringify({ closeToTray: true, trayChosen: true }) } });
  const before = await page.evaluate(() => ({ ...localStorage }));
  const sent = () => page.evaluate(() => window.__calls.map((c) => c.name).filter((name) => name !== "track_event"));
  const atStart = await sent();
  await page.click("#more-btn");
  await page.click(".menu__item >> text=Quit Quillmar");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "quit_quillmar"));
  await page.focus("#server-search");
  await page.keyboard.press("Control+q");
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "quit_quillmar").length === 2);
  assert.deepEqual((await sent()).slice(atStart.length), ["quit_quillmar", "quit_quillmar"]);
  assert.equal(await page.inputValue("#server-search"), "", "Ctrl+Q types nothing");
  assert.deepEqual(await page.evaluate(() => ({ ...localStorage })), before);
  assert.deepEqual(problems, []);
  await context.close();
});

test("the Admin detail stays hidden without administered servers, whatever the toggle says", async () => {
  const { page, context } = await ready();
  await endSweep(page);
  await page.click("#rail [data-section=admin]");
  assert.equal(await visible(page, "#admin-detail"), false);
  assert.equal(await page.$eval("main.split", (m) => m.classList.contains("split--wide")), true);
  assert.equal(await page.evaluate(() => window.__state().detailCollapsed), false);
  await page.evaluate(async () => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.admin = { ...s.admin, servers: [{ address: "198.51.100.7:12203", name: "Mine" }] }; });
  });
  assert.equal(await visible(page, "#admin-detail"), true);
  assert.equal(await page.$eval("main.split", (m) => m.classList.contains("split--wide")), false);
  await page.click("#rail [data-section=servers]");
  assert.equal(await visible(page, "#detail-slot"), true);
  assert.equal(await visible(page, "#admin-detail"), false);
  await context.close();
});

test("the built-in context menu opens only over text and copyable data", async () => {
  const { page, context } = await ready();
  const opens = (selector, prevented = false) => page.$eval(selector, (node, already) => {
    if (already) node.addEventListener("contextmenu", (e) => e.preventDefault(), { once: true });
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    node.dispatchEvent(event);
    return !event.defaultPrevented;
  }, prevented);
  assert.equal(await opens("#servers-refresh"), false, "a button");
  assert.equal(await opens(".wordmark"), false, "a heading");
  assert.equal(await opens("#server-address"), true, "an address in the data face");
  assert.equal(await opens("#server-search"), true, "a text input");
  await context.close();
});

test("the page boots with only the landed features and shows what exists", async () => {
  const { page, problems, context } = await openFrame(browser, { landed: true });
  assert.deepEqual(problems, []);
  assert.equal(await visible(page, "#shell"), false, "no installation is known");
  assert.equal(await visible(page, "#setup-root"), true);
  await page.evaluate(async () => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.install = { root: "/games/mohaa", playable: ["allied_assault"] }; });
  });
  assert.equal(await visible(page, "#shell"), true);
  assert.equal(await visible(page, "#arrival-events-btn"), true, "the alerts' bell");
  // The Servers section has landed: its regions and its detail pane show.
  assert.equal(await visible(page, "#servers-toolbar"), true);
  assert.equal(await visible(page, "#detail-slot"), true);
  await page.click("#settings-btn");
  await page.waitForFunction(() => document.getElementById("info-dialog").open);
  assert.equal(await page.textContent("#info-dialog-title"), "Settings");
  await page.keyboard.press("Escape");
  await page.keyboard.press("F6");
  await page.keyboard.press("Control+Shift+Digit1");
  assert.deepEqual(problems, []);
  await context.close();
});
