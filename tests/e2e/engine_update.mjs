// The change dialog during an update of the engine in use, in the real
// program under an X server, driven through WebKitWebDriver:
//
// - a game folder whose OpenMoHAA the program installed earlier (v0.81.0,
//   its receipt beside the client), and a loopback code host publishing
//   v0.82.1 (tests/programs/fake_code_host.cpp) whose archive stops
//   halfway until the script lets it go on;
// - Settings, "Change folder or engine…", "Update to v0.82.1": while the
//   download is under way, its progress lines and "Stop download" lie
//   inside the window at 920×620 and at 1280×800;
// - the rest of the archive: the footer says the update is done and
//   offers only Close, inside the window at both sizes.
//
// Screenshots at each size are kept in build-artifacts/e2e.
//
// Usage: node engine_update.mjs <program> <fake-code-host> (the program
// built with the shell's test hooks). Exit 77 skips the run when the
// driver, xwd or selenium-webdriver is missing.
import { createHash } from "node:crypto";
import { chmodSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import path from "node:path";

import {
  artifactsFolder, bootedPage, check, checkAtSizes, driverTools, freshHome, openSession, painted, programPids,
  removeHome, startCodeHost, startProgram, store, waitFor, watchPageErrors,
} from "./harness.mjs";

// A game folder with OpenMoHAA v0.81.0 as the program would have left it.
function gameFolder(home) {
  const folder = path.join(home, "Fixtures", "Medal of Honor");
  mkdirSync(path.join(folder, "main", "maps", "dm"), { recursive: true });
  writeFileSync(path.join(folder, "MOHAA.exe"), "not a known build");
  // The game's own package (an empty archive), without which no folder is
  // the game's.
  writeFileSync(path.join(folder, "main", "pak0.pk3"), Buffer.concat([Buffer.from("PK\x05\x06"), Buffer.alloc(18)]));
  writeFileSync(path.join(folder, "main", "maps", "dm", "mohdm1.bsp"),
    Buffer.concat([Buffer.from("2015"), Buffer.from([0x13, 0, 0, 0, 1, 0, 0, 0])]));
  const client = path.join(folder, "openmohaa");
  writeFileSync(client, "#!/bin/sh\necho openmohaa 0.81.0\n");
  chmodSync(client, 0o755);
  const clientDigest = createHash("sha256").update(readFileSync(client)).digest("hex");
  writeFileSync(path.join(folder, ".quillmar-openmohaa.json"),
    `{\n  "format": 1,\n  "channel": "stable",\n  "version": "v0.81.0",\n`
    + `  "asset_name": "openmohaa-0.81.0-linux-amd64.zip",\n  "release_digest": "sha256:${"0".repeat(64)}",\n`
    + `  "client_sha256": "${clientDigest}"\n}`);
  return realpathSync(folder);
}

// What the change dialog shows, as the player sees it.
const DIALOG = `
  const byId = (id) => document.getElementById(id);
  const shown = (node) => node !== null && node.getClientRects().length > 0;
  const text = (id) => (shown(byId(id)) ? byId(id).textContent.trim() : null);
  const primary = byId("change-primary");
  return {
    open: byId("setup-dialog").open,
    update: text("change-openmohaa-install"),
    progress: shown(byId("change-install-progress"))
      ? [...byId("change-install-progress").querySelectorAll(".setup-progress__row")].map((row) => row.textContent.trim())
      : null,
    stop: text("change-install-stop"),
    done: text("change-done"),
    cancel: text("change-cancel"),
    primary: primary ? { label: primary.textContent.trim(), disabled: primary.disabled } : null,
    error: text("change-error") ?? "",
    errors: window.__e2eErrors ?? [],
  };`;

async function main() {
  const [program, fakeCodeHost] = process.argv.slice(2).map((file) => path.resolve(file ?? ""));
  const tools = await driverTools();
  const { By } = tools.webdriver;
  const artifacts = artifactsFolder();
  const { home, env } = freshHome("quillmar-engine-update-");
  let codeHost = null;
  let run = null;
  try {
    const caFile = path.join(home, "code-host-ca.pem");
    codeHost = await startCodeHost(fakeCodeHost, caFile, { held: true });
    const folder = gameFolder(home);
    run = await startProgram(tools, program, ["--automation", "--setting", `hosts.code_api=${codeHost.api}`,
      "--setting", `tls.ca_file=${caFile}`], env);
    const { driver } = run;
    await bootedPage(driver);
    await watchPageErrors(driver);
    await openSession(driver, folder);

    // Settings, then the change dialog on the session's folder.
    await waitFor("the frame shows", () => driver.executeScript(
      `return document.getElementById("shell")?.getClientRects().length > 0;`));
    await driver.executeScript(`document.getElementById("settings-btn").click();`);
    await waitFor("Settings offers the change", () => driver.executeScript(
      `return document.getElementById("settings-change-install")?.getClientRects().length > 0;`));
    await driver.findElement(By.id("settings-change-install")).click();
    let last = null;
    const offered = await waitFor("the dialog offers the update", async () => {
      last = await driver.executeScript(DIALOG);
      return last.open && last.update !== null ? last : null;
    }).catch((error) => {
      console.error(`the dialog last showed ${JSON.stringify(last)}`);
      throw error;
    });
    check(offered.update.startsWith("Update to v0.82.1 (") && offered.errors.length === 0,
      `the update on offer: ${JSON.stringify(offered)}`);

    // The update under way: half the archive is in and the rest held back.
    await driver.findElement(By.id("change-openmohaa-install")).click();
    const under = await waitFor("the download shows its progress", async () => {
      last = await driver.executeScript(DIALOG);
      return last.progress !== null && last.stop === "Stop download" && /\d/.test(last.progress[0] ?? "") ? last : null;
    }).catch((error) => {
      console.error(`the dialog last showed ${JSON.stringify(last)}`);
      throw error;
    });
    check(under.progress[0].startsWith("Downloading OpenMoHAA") && under.error === "",
      `the progress: ${JSON.stringify(under)}`);
    await painted(driver);
    await checkAtSizes(driver, artifacts, "change-update-progress", [
      "#change-install-progress .setup-progress__row:first-child", "#change-install-progress .meter",
      "#change-install-progress .setup-progress__row:last-child", "#change-install-stop"]);

    // The rest of the archive: done, and only Close is offered.
    codeHost.release();
    const done = await waitFor("the update is done", async () => {
      last = await driver.executeScript(DIALOG);
      return last.done !== null || last.error !== "" ? last : null;
    }, 240_000).catch((error) => {
      console.error(`the dialog last showed ${JSON.stringify(last)}`);
      throw error;
    });
    check(done.done === "OpenMoHAA is now v0.82.1, and active." && done.primary?.label === "Close"
      && !done.primary.disabled && done.cancel === null && done.progress === null && done.error === ""
      && done.errors.length === 0, `the finished update: ${JSON.stringify(done)}`);
    await painted(driver);
    await checkAtSizes(driver, artifacts, "change-update-done", ["#change-done", "#change-primary"]);
    await driver.findElement(By.id("change-primary")).click();
    await waitFor("Close closes the dialog", () => driver.executeScript(`return !document.getElementById("setup-dialog").open;`));
    console.log("ok: the update's progress and Stop, then its done note and Close, inside the window at both sizes");
  } finally {
    if (run) await run.end();
    if (codeHost) await codeHost.end();
    removeHome(home);
  }
  // The program checked the Windows runner, which started Wine with the home:
  // nothing of it goes on once the home is gone.
  await waitFor("every process run in the removed home ends", () => programPids(null, home).length === 0, 10_000);
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
