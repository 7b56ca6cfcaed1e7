// The Maps & mods section in the real program under an X server, driven
// through WebKitWebDriver, with the catalogue's settings pointed by
// --setting at a loopback HTTPS catalogue (tests/fakes/catalogue_fake.mjs,
// its certificate authority made with openssl and trusted through
// tls.ca_file) and a fixture game folder:
//
// - Maps & mods opens and lists the fake's maps by title, as text.
// - One map opens in the detail pane with its first screenshot.
// - Its screenshots show full size in the viewer, fitted and at their
//   actual size, and step forward with wrap-around.
// - With the install commands in the build: it installs (the fake's bytes
//   land in the folder's main, the item reads "✓ Installed"), is found under
//   Installed, and is removed through the dialog (the file is gone, "Nothing
//   installed yet").
//
// A screenshot of the X display is kept for each stage in
// build-artifacts/e2e.
//
// Usage: node catalogue.mjs <program> [--browse-only]   (the program built
// with the shell's test hooks). Exit 77 skips the run when the driver, xwd
// or selenium-webdriver is missing.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { startCatalogueFake } from "../fakes/catalogue_fake.mjs";
import {
  artifactsFolder, bootedPage, check, checkAtSizes, driverTools, freshHome, openmohaaGameFolder, openSession, painted,
  programPids, removeHome, saveScreenshot, startProgram, waitFor, watchPageErrors,
} from "./harness.mjs";

// What the section shows, as the player sees it.
const SECTION = `
  const shown = (node) => node !== null && node.getClientRects().length > 0;
  const detail = document.getElementById("content-detail");
  const viewer = document.querySelector("dialog.viewer");
  const picture = viewer?.querySelector(".viewer__picture img, img.viewer__picture") ?? null;
  const preview = detail?.querySelector(".preview__shot img") ?? null;
  return {
    current: document.querySelector("#rail .rail__item[aria-current=page]")?.dataset.section ?? null,
    cards: [...document.querySelectorAll("#content-list .card")].map((card) => ({
      key: card.dataset.key, title: card.querySelector(".card__title")?.textContent ?? null,
      plain: card.querySelector(".card__title")?.childElementCount === 0 })),
    rows: [...document.querySelectorAll("#content-list .crow--installed")].map((row) => ({
      key: row.dataset.key, title: row.querySelector(".crow__title")?.firstChild?.textContent ?? null })),
    placeholder: [...document.querySelectorAll("#content-list .placeholder h3, #content-list .placeholder p")]
      .map((node) => node.textContent),
    detailTitle: detail?.querySelector(".detail-title")?.textContent ?? null,
    detailText: detail?.textContent ?? "",
    preview: preview ? { data: preview.src.startsWith("data:image/png;base64,"), width: preview.naturalWidth } : null,
    viewerOpen: Boolean(viewer && (viewer.open || viewer.hasAttribute("open"))),
    viewerCount: viewer?.querySelector(".viewer__count")?.textContent ?? null,
    picture: picture && shown(picture) ? { data: picture.src.startsWith("data:"), natural: picture.naturalWidth,
      shownWidth: Math.round(picture.getBoundingClientRect().width) } : null,
    zoom: viewer?.querySelector(".viewer__zoom")?.textContent ?? null,
    actual: viewer?.classList.contains("viewer--actual") ?? false,
    errors: window.__e2eErrors ?? null,
  };`;

async function seen(driver) {
  return driver.executeScript(SECTION);
}

async function until(driver, what, test) {
  return waitFor(what, async () => {
    const now = await seen(driver);
    return test(now) ? now : null;
  });
}

// The driver's element locators, once the driver's modules are loaded.
let By = null;

async function click(driver, css) {
  const node = await waitFor(`${css} is on screen`, async () => {
    const found = await driver.findElements(By.css(css));
    for (const candidate of found) if (await candidate.isDisplayed()) return candidate;
    return null;
  });
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", node);
  await node.click();
}

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const browseOnly = process.argv.includes("--browse-only");
  const tools = await driverTools();
  By = tools.webdriver.By;
  const artifacts = artifactsFolder();
  const { home, env } = freshHome("quillmar-catalogue-");
  const fakeFolder = path.join(home, "fake");
  mkdirSync(fakeFolder);
  const fake = await startCatalogueFake(fakeFolder);
  let run = null;
  try {
    run = await startProgram(tools, program, ["--automation",
      "--setting", "hosts.mohdb=moh-db.invalid", "--setting", `hosts.mohdb_api=${fake.base}`,
      "--setting", `hosts.mohdb_storage=${fake.base}`, "--setting", `hosts.mohdb_domain=${fake.domain}`,
      "--setting", `tls.ca_file=${fake.ca}`], env);
    const { driver } = run;
    await bootedPage(driver);
    await watchPageErrors(driver);
    const folder = openmohaaGameFolder(home, { map: false });
    await openSession(driver, folder);

    // Maps & mods lists the fake's maps by title.
    await click(driver, '#rail .rail__item[data-section="content"]');
    const listed = await until(driver, "the catalogue's maps are listed", (s) => s.cards.length === 2);
    check(listed.current === "content", `the rail shows ${listed.current}`);
    check(JSON.stringify(listed.cards.map((c) => c.title)) === JSON.stringify(["Harbour Assault", "Bridge at Dawn"])
      && listed.cards.every((c) => c.plain), `the cards: ${JSON.stringify(listed.cards)}`);
    await painted(driver);
    saveScreenshot(artifacts, "catalogue-maps.png");

    // One map opens with its first screenshot.
    await click(driver, '#content-list .card[data-key="101"]');
    const opened = await until(driver, "the harbour opens with its screenshot",
      (s) => s.detailTitle === "Harbour Assault" && s.preview?.data && s.preview.width === 1024);
    check(opened.detailText.includes("Storm the harbour.") && opened.detailText.includes("Two <docks>."),
      `the description as text: ${opened.detailText}`);
    await painted(driver);
    saveScreenshot(artifacts, "catalogue-detail.png");

    // Full size: fitted, at its actual size, and stepping with wrap-around.
    await click(driver, '#content-detail button[aria-label="View screenshots full size"]');
    const fitted = await until(driver, "the viewer shows the first screenshot",
      (s) => s.viewerOpen && s.picture?.natural === 1024);
    await painted(driver);
    saveScreenshot(artifacts, "catalogue-viewer-fitted.png");
    if (fitted.picture.shownWidth < 1024) {
      await click(driver, "dialog.viewer .viewer__zoom");
      const actual = await until(driver, "the screenshot at its actual size",
        (s) => s.actual && s.picture?.shownWidth === 1024);
      check(actual.zoom === "Fit to window", `the zoom button reads ${actual.zoom}`);
      await painted(driver);
      saveScreenshot(artifacts, "catalogue-viewer-actual.png");
      await click(driver, "dialog.viewer .viewer__zoom");
      await until(driver, "the screenshot fitted again", (s) => !s.actual);
    } else {
      console.log("note: the display is large enough to show the screenshot at its size when fitted");
    }
    for (const width of [800, 640, 1024]) {
      await click(driver, 'dialog.viewer .viewer__step[aria-label="Next screenshot"]');
      await until(driver, `the screenshot ${width} pixels wide`, (s) => s.picture?.natural === width);
    }
    const wrapped = await seen(driver);
    check(/1\D+3/.test(wrapped.viewerCount ?? ""), `the count after wrapping: ${wrapped.viewerCount}`);
    await click(driver, "dialog.viewer .viewer__close");
    await until(driver, "the viewer closes", (s) => !s.viewerOpen);

    if (!browseOnly) {
      // Install: the fake's bytes land in main, the item reads installed.
      const target = path.join(folder, "main", "obj_harbour.pk3");
      await checkAtSizes(driver, artifacts, "catalogue-entry", ['#content-detail button[data-focus-key="install"]']);
      await click(driver, '#content-detail button[data-focus-key="install"]');
      const installed = await until(driver, "the harbour installs", (s) => s.detailText.includes("\u2713 Installed"));
      check(existsSync(target) && readFileSync(target).equals(fake.content.files["obj_harbour.pk3"]),
        `the installed package's bytes differ from the fake's`);
      check(installed.errors.length === 0, `page errors: ${JSON.stringify(installed.errors)}`);
      await painted(driver);
      saveScreenshot(artifacts, "catalogue-installed.png");

      // Found under Installed.
      await click(driver, '#content-toolbar .scope__option[data-tab="installed"]');
      await until(driver, "the harbour is listed under Installed",
        (s) => s.rows.length === 1 && s.rows[0].title === "Harbour Assault");
      await painted(driver);
      saveScreenshot(artifacts, "catalogue-installed-list.png");

      // Removed through the dialog, whose Cancel and Remove stay in the
      // window at both sizes; Cancel has the focus.
      await click(driver, '#content-list .crow--installed button[aria-label="Remove Harbour Assault"]');
      await painted(driver);
      saveScreenshot(artifacts, "catalogue-remove-dialog.png");
      const focused = await driver.executeScript("return document.activeElement?.textContent ?? null;");
      check(focused === "Cancel", `the remove dialog focuses ${JSON.stringify(focused)}, not Cancel`);
      await checkAtSizes(driver, artifacts, "catalogue-remove-dialog",
        ['dialog[open] [data-confirm="cancel"]', 'dialog[open] [data-confirm="action"]']);
      await click(driver, "dialog[open] .dialog__actions .btn--primary");
      const removed = await until(driver, "the Installed list is empty",
        (s) => s.rows.length === 0 && s.placeholder.includes("Nothing installed yet"));
      check(!existsSync(target), "the package is still in main");
      check(removed.errors.length === 0, `page errors: ${JSON.stringify(removed.errors)}`);
      await painted(driver);
      saveScreenshot(artifacts, "catalogue-removed.png");
    }

    const last = await seen(driver);
    check(Array.isArray(last.errors) && last.errors.length === 0, `page errors: ${JSON.stringify(last.errors)}`);
    check(fake.requests.some((r) => r.startsWith("/api/external/v1/maps?")), "the fake was never asked for maps");
    await driver.close();
    await waitFor("the program quits", () => programPids(program, home).length === 0);
    console.log(browseOnly ? "browsed, opened and viewed" : "browsed, viewed, installed and removed");
  } finally {
    if (run) await run.end();
    await fake.close();
    removeHome(home);
  }
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
