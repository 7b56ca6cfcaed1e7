// The window's keys and the F6 cycle, on the real page with stand-in
// features.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch } from "../helpers/browser.mjs";
import { openFrame, INSTALL } from "../helpers/frame.mjs";

let browser;
let frame;
before(async () => {
  browser = await launch();
});
after(async () => { await browser?.close(); });

const ROW = { address: "203.0.113.10:12203", server: { hostname: "Omaha", endpoint: { query_port: 12300 } } };

async function readyWithRow() {
  frame = await openFrame(browser, { storage: { "quillmar.install": INSTALL.root }, config: { detect: INSTALL } });
  const { page } = frame;
  await page.evaluate((row) => {
    window.__fake.endSweep([row]);
  }, ROW);
  await page.evaluate(async (address) => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.selected = address; });
  }, ROW.address);
  return frame;
}

const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
const section = (page) => page.evaluate(() => window.__state().section);
const log = (page) => page.evaluate(() => [...window.__log]);
const favorites = (page) => page.evaluate(() => localStorage.getItem("quillmar.bookmarks") ?? "");

// A key press as the page sees it, dispatched on the focused element.
function press(page, init) {
  return page.evaluate((options) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...options });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event.defaultPrevented;
  }, init);
}

test("single letters act on the selected row only where they mean nothing else", async () => {
  const { page, context } = await readyWithRow();
  await page.focus("#server-search");
  await page.keyboard.press("f");
  assert.equal(await page.inputValue("#server-search"), "f", "F in the search box types an F");
  assert.equal(await favorites(page), "");

  await page.focus("#server-grid");
  await page.keyboard.press("Shift+F");
  assert.match(await favorites(page), /203\.0\.113\.10:12203/, "F on the grid stars the row");
  await page.keyboard.press("w");
  await page.keyboard.press("r");
  assert.deepEqual((await log(page)).filter((e) => /^(watch|recheck):/.test(e)),
    ["watch:203.0.113.10:12203", "recheck:203.0.113.10:12203"]);

  for (const combo of [{ key: "f", code: "KeyF" }, { key: "r", code: "KeyR" }, { key: "d", code: "KeyD" }]) {
    assert.equal(await press(page, { ...combo, altKey: true }), false, `Alt+${combo.key} is never taken`);
  }
  assert.equal(await page.evaluate(() => window.__state().detailCollapsed), false);

  await page.click("#rail [data-section=content]");
  await page.focus("#content-list");
  const before = await favorites(page);
  assert.equal(await press(page, { key: "f", code: "KeyF" }), false, "F on Maps & mods does nothing");
  assert.equal(await favorites(page), before);
  await context.close();
});

test("section and scope keys go by the physical digit and by the character", async () => {
  const { page, context } = await readyWithRow();
  await page.focus("#server-grid");
  await page.keyboard.press("Control+Shift+Digit3");
  assert.equal(await section(page), "admin", "the third section on the rail, although the sheet lists 1 and 2");
  assert.equal(await press(page, { key: "$", code: "Digit4", ctrlKey: true, shiftKey: true }), true);
  assert.equal(await section(page), "admin", "no fourth section");
  // A layout whose Shift+1 is not "!" still switches by the key's place.
  await press(page, { key: "+", code: "Digit1", ctrlKey: true, shiftKey: true });
  assert.equal(await section(page), "servers");
  await press(page, { key: "§", code: "Digit2", metaKey: true, shiftKey: true });
  assert.equal(await section(page), "content");

  await page.click("#rail [data-section=admin]");
  await page.keyboard.press("Control+2");
  assert.equal(await section(page), "servers");
  assert.ok((await log(page)).includes("scope:favorites"));

  await page.keyboard.press("Control+d");
  assert.equal(await page.evaluate(() => window.__state().detailCollapsed), true);
  assert.ok((await log(page)).includes("saveFilters"));
  await page.keyboard.press("Control+d");
  await context.close();
});

test("search keys, Escape and refresh", async () => {
  const { page, context } = await readyWithRow();
  await page.click("#rail [data-section=servers]");
  await page.evaluate(() => document.body.append(Object.assign(document.createElement("input"), { id: "elsewhere" })));
  await page.focus("#elsewhere");
  await page.keyboard.press("Control+f");
  assert.equal(await focused(page), "server-search", "Ctrl+F also while typing in another field");

  await page.focus("#server-grid");
  await page.keyboard.press("/");
  assert.equal(await focused(page), "server-search");

  await page.evaluate(async () => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.filters = { ...s.filters, query: "omaha" }; });
  });
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => window.__state().filters.query), "");
  assert.equal(await focused(page), "server-grid", "Escape in the search clears it and moves to the list");

  await page.keyboard.press("F5");
  await page.keyboard.press("Control+r");
  assert.equal((await log(page)).filter((e) => e.startsWith("refresh:")).length, 2,
    "one more sweep: the second key finds it running");

  await page.keyboard.press("?");
  assert.equal(await page.textContent("#info-dialog-title"), "Keyboard shortcuts");
  await page.keyboard.press("Escape");
  await context.close();
});

test("Escape closes only the menu or the pop-over that is open", async () => {
  const { page, context } = await readyWithRow();
  await page.evaluate(async () => {
    const { update } = await import("/ui/lib/store.js");
    update((s) => { s.filters = { ...s.filters, query: "omaha" }; });
  });
  await page.focus("#server-search");
  await page.evaluate(async () => {
    const { openMenu } = await import("/ui/lib/menu.js");
    openMenu([{ label: "Copy address" }], null, document.getElementById("server-search"));
  });
  await page.keyboard.press("Escape");
  assert.equal(await page.$$eval(".menu", (menus) => menus.length), 0);
  assert.equal(await page.evaluate(() => window.__state().filters.query), "omaha", "the search stays");

  const openFilters = () => page.evaluate(async () => {
    const { openPopover } = await import("/ui/lib/popover.js");
    const button = Object.assign(document.createElement("button"), { textContent: "Only ready" });
    openPopover(document.getElementById("servers-refresh"), "Filters", button);
  });
  await openFilters();
  await page.keyboard.press("Escape");
  assert.equal(await page.$$eval(".popover", (panels) => panels.length), 0);
  assert.equal(await focused(page), "servers-refresh", "focus goes back to the control that opened it");
  // The window's own rule, for an Escape that reaches it from the control.
  await openFilters();
  await page.$eval("#servers-refresh", (anchor) => anchor.dispatchEvent(
    new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
  assert.equal(await page.$$eval(".popover", (panels) => panels.length), 0);
  assert.equal(await focused(page), "servers-refresh");
  assert.equal(await page.evaluate(() => window.__state().filters.query), "omaha");

  // Escape in a dialog closes the dialog and leaves the search behind it alone.
  await page.keyboard.press("?");
  await page.keyboard.press("Escape");
  assert.equal(await page.$eval("#info-dialog", (d) => d.open), false);
  assert.equal(await page.evaluate(() => window.__state().filters.query), "omaha");
  await context.close();
});

test("F6 cycles the regions on screen, skipping a hidden detail pane", async () => {
  const { page, context } = await readyWithRow();
  await page.focus("#game-switch");
  await page.keyboard.press("F6");
  assert.equal(await focused(page), "server-search", "from the title bar F6 enters the toolbar");
  await page.keyboard.press("F6");
  assert.equal(await focused(page), "server-grid");
  await page.keyboard.press("F6");
  assert.equal(await focused(page), "join-button");
  await page.keyboard.press("F6");
  assert.equal(await focused(page), "server-search", "it wraps around");

  await page.focus("#game-switch");
  await page.keyboard.press("Shift+F6");
  assert.equal(await focused(page), "join-button", "Shift+F6 from the title bar enters the detail pane");

  await page.keyboard.press("Control+d");
  await page.focus("#server-grid");
  await page.keyboard.press("F6");
  assert.equal(await focused(page), "server-search", "the hidden detail pane is skipped");
  await page.focus("#server-search");
  await page.keyboard.press("Shift+F6");
  assert.equal(await focused(page), "server-grid");
  await context.close();
});
