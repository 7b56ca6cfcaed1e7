// The install folder picker in the real program under an X server, driven
// through WebKitWebDriver: the page calls pick_install_folder, the desktop's
// folder dialog opens (GTK asks the desktop portal, here tests/programs/
// fake_portal.cpp on the run's session bus), the test's portal answers it
// with a folder and the page gets that path; the second dialog is closed and
// the page gets null.
//
// Usage: node folder_picker.mjs <program> <fake-portal>. Exit 77 skips the
// run when the driver, xwd or selenium-webdriver is missing.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";

import {
  bootedPage, check, driverTools, fail, freshHome, programPids, removeHome, startProgram, waitFor,
} from "./harness.mjs";

// Starts the portal with its answers; resolves once it owns its name.
async function startPortal(portalProgram, answers, env) {
  const portal = spawn(portalProgram, answers, { env, stdio: ["ignore", "pipe", "inherit"] });
  const lines = [];
  let text = "";
  portal.stdout.on("data", (chunk) => {
    text += chunk;
    const parts = text.split("\n");
    text = parts.pop();
    lines.push(...parts);
  });
  await waitFor("the fake portal owns its name", () => lines.includes("ready"));
  return { lines, stop: () => portal.kill("SIGTERM") };
}

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const portalProgram = path.resolve(process.argv[3] ?? "");
  const tools = await driverTools();
  const { home, env } = freshHome("quillmar-picker-");
  const chosen = `${home}/Games/Medal of Honor`;
  mkdirSync(chosen, { recursive: true });
  // GTK asks the portal for the folder dialog, as it does in a sandbox or on
  // a desktop that asks for portals.
  // GLib then asks the portal for other services too; these stay local.
  const programEnv = {
    ...env, GTK_USE_PORTAL: "1", GIO_USE_PROXY_RESOLVER: "dummy", GIO_USE_NETWORK_MONITOR: "base",
  };

  let portal = null;
  let run = null;
  try {
    portal = await startPortal(portalProgram, [chosen, "none"], env);
    run = await startProgram(tools, program, ["--automation"], programEnv);
    const { driver } = run;
    await bootedPage(driver);

    const startedAt = await driver.executeScript("return performance.timeOrigin");
    // A driver error says little by itself ("unknown error", no message):
    // what the program and its page were doing then goes with it.
    const pick = (args) => driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__QUILLMAR__.invoke("pick_install_folder", arguments[0]).then((ok) => done({ ok }), (error) => done({ error }));`,
    args).catch(async (error) => {
      const alive = programPids(program, home).length > 0;
      const page = await driver.executeScript("return [location.href, performance.timeOrigin]")
        .then(([url, origin]) => `${url}${origin === startedAt ? "" : " (reloaded)"}`, (later) => `unreachable: ${later.name}`);
      fail(`pick_install_folder(${JSON.stringify(args)}): ${error.name} ${JSON.stringify(error.message)}; `
        + `the program is ${alive ? "running" : "gone"}; the page: ${page}; portal: ${JSON.stringify(portal.lines)}`);
    });
    const first = await pick({ game: "allied_assault" });
    check(first.ok === chosen, `the chosen folder: ${JSON.stringify(first)}`);
    const second = await pick({});
    check("ok" in second && second.ok === null, `a closed dialog: ${JSON.stringify(second)}`);
    const titles = portal.lines.filter((line) => line.startsWith("dialog "));
    check(JSON.stringify(titles) === JSON.stringify(
      ["dialog Select your Allied Assault game folder", "dialog Select your game folder"]),
    `dialog titles: ${JSON.stringify(titles)}`);
    console.log("the page got the chosen folder, then null for the closed dialog");
  } catch (error) {
    if (!process.exitCode) fail(error.message || String(error.stack ?? error));
  } finally {
    if (run) await run.end();
    if (portal) portal.stop();
    removeHome(home);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
