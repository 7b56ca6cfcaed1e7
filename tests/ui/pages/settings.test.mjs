// The Settings panel on the real page: the sections in order, focus and
// numbers across a redraw, and the actions handed to the sections.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { artifactsFolder, launch } from "../helpers/browser.mjs";
import { openFrame, INSTALL } from "../helpers/frame.mjs";

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(artifactsFolder(), { recursive: true });
});
after(async () => { await browser?.close(); });

const open = (options = {}) => openFrame(browser, {
  storage: { "quillmar.install": INSTALL.root }, config: { detect: INSTALL }, ...options,
});

async function openSettingsPanel(page) {
  await page.click("#settings-btn");
  await page.waitForFunction(() => document.getElementById("info-dialog").open
    && document.getElementById("info-dialog-title").textContent === "Settings");
}

const titles = (page) => page.$$eval("#info-dialog-body > .settings__section > h3.label", (nodes) => nodes.map((n) => n.textContent));

test("the sections come in order, and Privacy leaves itself out when statistics are unknown", async () => {
  const cases = [
    { answers: {}, expected: ["Notifications", "Server list", "Game and engine", "Privacy", "About"] },
    { answers: { telemetry_status: { error: "no telemetry" } }, expected: ["Notifications", "Server list", "Game and engine", "About"] },
    { answers: { telemetry_status: { value: { available: false, shared: false } } },
      expected: ["Notifications", "Server list", "Game and engine", "About"] },
  ];
  for (const { answers, expected } of cases) {
    const { page, context, problems } = await open({ answers });
    await openSettingsPanel(page);
    assert.deepEqual(await titles(page), expected);
    assert.equal(await page.textContent("#popup-supported"), "true");
    assert.equal(await page.textContent("#about-version"), "0.8.0");
    assert.equal(await page.$eval("#info-dialog-body > .settings__section:last-child",
      (node) => getComputedStyle(node).borderBottomWidth), "0px", "no rule below the last section");
    assert.deepEqual(problems, []);
    await context.close();
  }
});

test("a choice keeps the focus over the redraw and reaches the preference as a number", async () => {
  const { page, context } = await open();
  await openSettingsPanel(page);
  const before = await page.$("#ping-good");
  await page.focus("#ping-good");
  await page.selectOption("#ping-good", "100");
  assert.ok((await page.evaluate(() => window.__log)).includes("pingGood:number:100"));
  assert.equal(await page.evaluate(() => document.activeElement.id), "ping-good");
  assert.equal(await before.evaluate((node) => node.isConnected), false, "the body was drawn again");
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("quillmar.preferences"))).pingGood, 100);
  assert.equal(await page.$eval("#ping-good", (select) => select.value), "100");

  await page.click("#refresh-on-focus");
  assert.equal(await page.evaluate(() => document.activeElement.id), "refresh-on-focus");
  assert.equal(await page.$eval("#refresh-on-focus", (box) => box.checked), false);
  await context.close();
});

test("Change folder or engine does nothing during a join, otherwise opens the setup dialog", async () => {
  const { page, context } = await open();
  await page.evaluate(() => window.__fake.setJoining(true));
  await openSettingsPanel(page);
  await page.click("#change-install");
  assert.equal(await page.$eval("#info-dialog", (d) => d.open), true);
  assert.equal((await page.evaluate(() => window.__log)).includes("setup:change"), false);
  await page.evaluate(() => window.__fake.setJoining(false));
  await page.click("#change-install");
  assert.equal(await page.$eval("#info-dialog", (d) => d.open), false);
  assert.ok((await page.evaluate(() => window.__log)).includes("setup:change"));
  await context.close();
});

test("a failed start-at-sign-in change explains itself and answers the state that holds", async () => {
  const { page, context } = await open({
    answers: { set_start_at_login: { error: "could not write the autostart entry" }, start_at_login: { value: false } },
  });
  await openSettingsPanel(page);
  const answer = await page.evaluate(() => window.__fake.alertsHanded.onStartAtLogin(true));
  assert.equal(answer, false, "the state read afterwards, not the one asked for");
  assert.equal(await page.textContent("#info-dialog-title"), "Start in the background");
  assert.equal(await page.textContent("#info-dialog-body"),
    "Quillmar could not add itself to the programs that start when you sign in.");
  // The section's redraw once the answer arrives leaves the message readable.
  await page.evaluate(() => window.__fake.settingsContext.redraw());
  assert.equal(await page.textContent("#info-dialog-title"), "Start in the background");
  const calls = await page.evaluate(() => window.__calls.filter((c) => c.name === "set_start_at_login"));
  assert.deepEqual(calls.map((c) => c.args), [{ enabled: true }]);

  const off = await page.evaluate(() => window.__fake.alertsHanded.onStartAtLogin(false));
  assert.equal(off, false);
  assert.equal(await page.textContent("#info-dialog-body"),
    "Quillmar could not remove itself from the programs that start when you sign in.");
  await context.close();
});

test("a bug report opens the prefilled issue, or shows the link to copy when the opener refuses", async () => {
  const opened = await open({ answers: { app_log_files: { error: "no log" } } });
  await opened.page.click("#more-btn");
  await opened.page.click(".menu__item >> text=Report a bug");
  await opened.page.waitForFunction(() => window.__opened.length === 1);
  const url = new URL(await opened.page.evaluate(() => window.__opened[0]));
  assert.match(url.searchParams.get("body"), /\nAttach the Quillmar log from the app's local log folder\.\n/);
  assert.match(url.searchParams.get("body"), /\n- Game folder: \/games\/mohaa\n/);
  assert.equal(await opened.page.$eval("#info-dialog", (d) => d.open), false);
  await opened.context.close();

  const refused = await open({ openerRefuses: true });
  await refused.page.evaluate(() => {
    window.__copied = [];
    window.__clipboard = { writeText: async (text) => { window.__copied.push(text); } };
    Object.defineProperty(navigator, "clipboard", { get: () => window.__clipboard, configurable: true });
  });
  await refused.page.click("#more-btn");
  await refused.page.click(".menu__item >> text=Report a bug");
  await refused.page.waitForFunction(() => document.getElementById("info-dialog").open);
  assert.equal(await refused.page.textContent("#info-dialog-title"), "Report a bug");
  const texts = await refused.page.$$eval("#info-dialog-body > *", (nodes) => nodes.map((n) => [n.tagName, n.className, n.textContent]));
  assert.deepEqual(texts.slice(0, 2), [["P", "", "Quillmar could not open your browser from this window."],
    ["P", "", "Use this link to open a new issue:"]]);
  assert.deepEqual(texts[2].slice(0, 2), ["P", "quiet data"]);
  assert.match(texts[2][2], /^https:\/\/code\.example\.test\/someone\/quillmar\/issues\/new\?title=bug%3A\+&body=/);
  assert.match(texts[2][2], /quillmar\.previous\.log/);
  assert.deepEqual(texts[3], ["BUTTON", "btn btn--sm btn--primary", "Copy link"]);
  // And the log says why.
  assert.deepEqual(await refused.page.evaluate(() => window.__calls.filter((c) => c.name === "log_page_error")
    .map((c) => c.args.message).filter((text) => text.startsWith("the bug report"))),
  ["the bug report could not be opened in the browser: Not allowed to open URL"]);
  await refused.page.click("#info-dialog-body button");
  await refused.page.waitForFunction(() => window.__copied.length === 1);
  assert.equal(await refused.page.evaluate(() => window.__copied[0]), texts[2][2]);
  // A clipboard that refuses leaves the link on screen.
  await refused.page.evaluate(() => { window.__clipboard = { writeText: async () => { throw new Error("denied"); } }; });
  await refused.page.click("#info-dialog-body button");
  await refused.page.evaluate(() => { window.__clipboard = undefined; });
  await refused.page.click("#info-dialog-body button");
  assert.equal(await refused.page.$eval("#info-dialog", (d) => d.open), true);
  assert.deepEqual(refused.problems, []);
  await refused.context.close();
});

test("at the smallest window the bug report's long link stays inside its dialog, and so does Copy link", async () => {
  const { page, problems, context } = await open({ openerRefuses: true, viewport: { width: 920, height: 620 } });
  await page.click("#more-btn");
  await page.click(".menu__item >> text=Report a bug");
  await page.waitForFunction(() => document.getElementById("info-dialog").open);
  const box = await page.$eval("#info-dialog", (dialog) => {
    const rect = (node) => {
      const r = node.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    const body = dialog.querySelector(".dialog__body");
    const link = body.querySelector(".data");
    return {
      dialog: rect(dialog), body: rect(body), link: rect(link), button: rect(body.querySelector("button")),
      linkLength: link.textContent.length, bodyOverflows: body.scrollWidth > body.clientWidth,
    };
  });
  assert.ok(box.linkLength > 500, "the link is long enough to show the fault");
  const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5
    && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
  assert.ok(box.link.right <= box.dialog.right + 0.5, `the link ends inside the dialog: ${JSON.stringify(box)}`);
  assert.equal(box.bodyOverflows, false, "nothing scrolls sideways");
  assert.ok(inside(box.button, box.body), `Copy link is within the dialog's visible body: ${JSON.stringify(box)}`);
  assert.ok(inside(box.body, box.dialog));
  await page.screenshot({ path: path.join(artifactsFolder(), "bug-report-920.png") });
  assert.deepEqual(problems, []);
  await context.close();
});

test("Privacy's \"What is sent\" opens the telemetry section of the build's own project page, and a build with none offers no link", async () => {
  const shown = await open({ project: "https://code.example.test/fork/quillmar" });
  await openSettingsPanel(shown.page);
  await shown.page.click("#info-dialog-body button:has-text(\"What is sent\")");
  await shown.page.waitForFunction(() => window.__opened.length === 1);
  assert.deepEqual(await shown.page.evaluate(() => window.__opened),
    ["https://code.example.test/fork/quillmar/blob/main/README.md#telemetry"]);
  assert.deepEqual(shown.problems, []);
  await shown.context.close();

  const none = await open({ project: "" });
  await openSettingsPanel(none.page);
  assert.equal(await none.page.$$eval("#info-dialog-body button", (nodes) =>
    nodes.filter((n) => n.textContent === "What is sent").length), 0);
  assert.deepEqual(none.problems, []);
  await none.context.close();
});
