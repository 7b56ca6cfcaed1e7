// The update dialog in a real browser with a fake backend: each state the
// player can meet (the offer, a download with and without a size, the
// check, a stop, a failure), with a screenshot of each kept.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { artifactsFolder, launch, ORIGIN, pageContext } from "../helpers/browser.mjs";

let browser;
before(async () => {
  browser = await launch();
  mkdirSync(artifactsFolder(), { recursive: true });
});
after(async () => { await browser?.close(); });

async function openDialog() {
  const context = await pageContext(browser, { viewport: { width: 900, height: 640 }, reducedMotion: "reduce" });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(`${ORIGIN}/tests/ui/pages/self-update.html`);
  await page.waitForSelector("body[data-ready=true]");
  return { context, page, problems };
}

const shot = (page, name) => page.screenshot({ path: path.join(artifactsFolder(), `self-update-${name}.png`) });
const visible = (page, id) => page.isVisible(`#${id}`);
const text = (page, id) => page.textContent(`#${id}`);
const emit = (page, payload) => page.evaluate((p) => window.__emit(p), payload);

test("the offer, then a download without a size and with one, then the check", async () => {
  const { context, page, problems } = await openDialog();
  assert.equal(await page.$eval("#quillmar-update-dialog", (d) => d.open), true);
  assert.equal(await text(page, "quillmar-update-title"), "Update Quillmar");
  assert.equal(await text(page, "quillmar-update-copy"), "Version 0.9.0 is available. You have 0.8.0.");
  assert.equal(await visible(page, "quillmar-update-progress"), false);
  assert.equal(await visible(page, "quillmar-update-stop"), false);
  await shot(page, "offer");

  await page.click("#quillmar-update-install");
  await page.waitForSelector("#quillmar-update-stop:not(.hidden)");
  assert.equal(await text(page, "quillmar-update-status"), "Downloading update");
  assert.equal(await page.$eval("#quillmar-update-meter", (m) => m.classList.contains("meter--indeterminate")), true);
  assert.equal(await page.isDisabled("#quillmar-update-install"), true);
  assert.equal(await page.isDisabled("#quillmar-update-later"), true);
  // Escape does not close it while the install runs.
  await page.keyboard.press("Escape");
  assert.equal(await page.$eval("#quillmar-update-dialog", (d) => d.open), true);
  await emit(page, { phase: "downloading", received: 524288, total: null });
  assert.equal(await text(page, "quillmar-update-status"), "Downloading update");
  await shot(page, "size-unknown");

  await emit(page, { phase: "downloading", received: 262144, total: 614400 });
  assert.equal(await text(page, "quillmar-update-status"), "43% downloaded");
  assert.equal(await page.$eval("#quillmar-update-meter", (m) => m.classList.contains("meter--indeterminate")), false);
  const share = await page.$eval("#quillmar-update-meter-fill", (f) => f.style.width);
  assert.match(share, /^42\.6\d*%$/);
  const widths = await page.$eval("#quillmar-update-meter", (m) => [m.getBoundingClientRect().width,
    m.firstElementChild.getBoundingClientRect().width]);
  assert.ok(Math.abs(widths[1] / widths[0] - 0.4267) < 0.02, `the fill covers its share: ${widths}`);
  await shot(page, "size-known");

  await emit(page, { phase: "verifying" });
  assert.equal(await text(page, "quillmar-update-status"), "Checking the downloaded update");
  assert.equal(await visible(page, "quillmar-update-stop"), false);
  await shot(page, "verifying");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a stop ends in Download stopped, and a failure shows its text with the buttons back", async () => {
  const { context, page, problems } = await openDialog();
  await page.evaluate(() => {
    window.__answers.install_quillmar_update = () => new Promise((resolve, reject) => { window.__failInstall = reject; });
  });
  await page.click("#quillmar-update-install");
  await emit(page, { phase: "downloading", received: 300000, total: 614400 });
  await page.click("#quillmar-update-stop");
  await emit(page, { phase: "cancelled" });
  await page.evaluate(() => window.__failInstall("the Quillmar update download was stopped"));
  await page.waitForFunction(() => document.getElementById("quillmar-update-status").textContent === "Download stopped");
  assert.equal(await visible(page, "quillmar-update-error"), false);
  assert.equal(await page.isDisabled("#quillmar-update-install"), false);
  await shot(page, "stopped");

  await page.click("#quillmar-update-install");
  await emit(page, { phase: "downloading", received: 262144, total: 614400 });
  await emit(page, { phase: "verifying" });
  await page.evaluate(() => window.__failInstall("The update's signature does not hold: it does not match the package."));
  await page.waitForSelector("#quillmar-update-error:not(.hidden)");
  assert.equal(await text(page, "quillmar-update-error"),
    "The update's signature does not hold: it does not match the package.");
  assert.equal(await page.isDisabled("#quillmar-update-later"), false);
  await shot(page, "failed");
  await page.click("#quillmar-update-later");
  assert.equal(await page.$eval("#quillmar-update-dialog", (d) => d.open), false);
  assert.deepEqual(problems, []);
  await context.close();
});
