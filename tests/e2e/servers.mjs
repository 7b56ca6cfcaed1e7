// The Servers section in the real program under an X server, driven
// through WebKitWebDriver, with the master address pointed at a loopback
// fake by the test build's --setting.
//
// - A setting the program cannot apply ends the start with status 2 and one
//   clear line, before any file of the program exists.
// - With a fresh home there is no game folder: the first-run screen stands
//   in front, the section is not on screen and no sweep starts.
// - With a game folder that is not a game installation, "Find servers"
//   fails honestly: the list's placeholder, the status bar and the live
//   region name the failure in the section's own wording, nothing is
//   listed, the fake master is never contacted (the folder is resolved
//   before the master is asked), and the page raises no error.
//
// One screenshot of the X display (the section's failure) is kept per run.
//
// Usage: node servers.mjs <program>   (the program built with the shell's
// test hooks). Exit 77 skips the run when the driver, xwd or
// selenium-webdriver is missing.
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";

import {
  BOUND, artifactsFolder, bootedPage, check, driverTools, freshHome, painted, programPids, removeHome,
  saveScreenshot, startProgram, waitFor,
} from "./harness.mjs";

// What the section shows for each failure the browse may give a folder
// that is not a game installation: the folder's own failure, or the
// catch-all one of a build whose server list is not wired.
const FOLDER_FAILURES = Object.freeze({
  game_unavailable: "Quillmar could not find the game in the saved folder",
  internal: "The server list could not be built",
});
const NOTHING_LISTED = "Nothing was reached, so nothing is listed.";

function filesUnder(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => !entry.isDirectory())
    .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name)));
}

// Settings the program cannot apply end its start before anything else.
function checkRefusedSettings(program) {
  const cases = [
    { args: ["--setting", "no.such.setting=1"], says: "unknown setting: no.such.setting" },
    { args: ["--setting", "master.address"], says: "--setting needs NAME=VALUE, not master.address" },
    { args: ["--setting", "=127.0.0.1:1"], says: "--setting needs NAME=VALUE, not =127.0.0.1:1" },
    { args: ["--setting"], says: "--setting needs NAME=VALUE" },
  ];
  for (const { args, says } of cases) {
    const { home, env } = freshHome("quillmar-settings-");
    try {
      const done = spawnSync(program, ["--automation", ...args], { env, encoding: "utf8", timeout: BOUND });
      const lines = (done.stderr ?? "").split("\n").filter(Boolean);
      check(done.status === 2, `${args.join(" ")}: status ${done.status} (signal ${done.signal}), not 2`);
      check(lines.length === 1 && lines[0] === `error while starting Quillmar: ${says}`,
        `${args.join(" ")}: standard error was ${JSON.stringify(done.stderr)}`);
      const left = filesUnder(home);
      check(left.length === 0, `${args.join(" ")}: left files ${JSON.stringify(left)}`);
    } finally {
      removeHome(home);
    }
  }
}

// A master that takes connections and closes them, counting them.
async function fakeMaster() {
  const master = { connections: 0, server: net.createServer((socket) => {
    master.connections += 1;
    socket.destroy();
  }) };
  await new Promise((resolve, reject) => {
    master.server.once("error", reject);
    master.server.listen(0, "127.0.0.1", resolve);
  });
  master.port = master.server.address().port;
  return master;
}

// What the section shows, as the player sees it.
const SECTION = `
  const byId = (id) => document.getElementById(id);
  const shown = (node) => node !== null && node.getClientRects().length > 0;
  const placeholder = byId("servers-placeholder");
  const failed = document.querySelector("#servers-status .statusbar__item.failed");
  const details = document.querySelector("#servers-status .statusbar__item.details");
  return {
    frame: shown(byId("shell")),
    toolbar: shown(byId("servers-toolbar")),
    current: document.querySelector("#rail .rail__item[aria-current=page]")?.dataset.section ?? null,
    refresh: byId("servers-refresh")?.querySelector(".refresh__label")?.textContent ?? null,
    refreshDisabled: byId("servers-refresh")?.getAttribute("aria-disabled") ?? null,
    placeholder: shown(placeholder),
    title: placeholder?.querySelector("h3")?.textContent ?? null,
    lines: placeholder ? [...placeholder.querySelectorAll("p")].map((p) => p.textContent) : [],
    table: shown(document.querySelector("#servers-list table.servers")),
    rows: document.querySelectorAll("#servers-list tbody tr").length,
    status: [...document.querySelectorAll("#servers-status .statusbar__item")].map((item) => item.textContent),
    failed: failed?.textContent ?? null,
    detail: details?.title ?? null,
    live: byId("servers-live")?.textContent ?? null,
    errors: window.__e2eErrors ?? null,
  };`;

async function store(driver, body) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import("./lib/store.js").then(({ state, update }) => { ${body} }).catch((e) => done({ failed: String(e) }));`);
}

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const tools = await driverTools();
  const { By } = tools.webdriver;
  const artifacts = artifactsFolder();

  checkRefusedSettings(program);

  const master = await fakeMaster();
  const { home, env } = freshHome("quillmar-servers-");
  let run = null;
  try {
    run = await startProgram(tools, program,
      ["--automation", "--setting", `master.address=127.0.0.1:${master.port}`], env);
    const { driver } = run;

    // No game folder in a fresh home: the first-run screen, not the section.
    const boot = await bootedPage(driver);
    check(boot.firstRun && !boot.frame, `first-run screen expected, saw ${JSON.stringify(boot)}`);
    await driver.executeScript(`
      window.__e2eErrors = [];
      window.addEventListener("error", (e) => window.__e2eErrors.push(String(e.message)));
      window.addEventListener("unhandledrejection", (e) => window.__e2eErrors.push(String(e.reason)));`);
    const before = await driver.executeScript(SECTION);
    check(!before.frame && !before.toolbar && !before.placeholder,
      `the Servers section is on screen without a game folder: ${JSON.stringify(before)}`);
    const idle = await store(driver, "done({ install: state.install, running: state.browse.running, "
      + "finishedAt: state.browse.finishedAt, error: state.browse.error });");
    check(idle.install === null && idle.running === false && idle.finishedAt === null && idle.error === null,
      `no sweep expected without a game folder, saw ${JSON.stringify(idle)}`);

    // A game folder that is not a game installation, as the setup screen
    // would hand it over: the section comes on screen, not yet swept.
    const folder = path.join(home, "not-a-game");
    mkdirSync(folder);
    await store(driver, `update((s) => {
      s.install = { root: ${JSON.stringify(folder)}, playable: ["allied_assault"] };
      s.engine = "original";
      s.game = "allied_assault";
    }); done(true);`);
    const ready = await waitFor("the Servers section shows", async () => {
      const seen = await driver.executeScript(SECTION);
      return seen.frame && seen.toolbar ? seen : null;
    });
    check(ready.current === "servers" && ready.refresh === "Find servers" && ready.placeholder
      && ready.title === "No servers yet" && ready.status.includes("Not checked yet"),
    `the section before a sweep: ${JSON.stringify(ready)}`);

    // The player asks for the list; the browse fails at the folder.
    await driver.findElement(By.id("servers-refresh")).click();
    const settled = await waitFor("the browse settles", () => store(driver,
      "done(state.browse.running || !state.browse.error ? null : { ...state.browse.error });"));
    const title = FOLDER_FAILURES[settled.kind];
    check(title !== undefined, `a failure at the game folder expected, saw ${JSON.stringify(settled)}`);
    await painted(driver);
    const seen = await driver.executeScript(SECTION);
    check(seen.placeholder && seen.title === title && seen.lines.includes(NOTHING_LISTED),
      `the list's placeholder: ${JSON.stringify(seen)}`);
    check(!seen.table && seen.rows === 0, `rows listed after a failed browse: ${JSON.stringify(seen)}`);
    check(seen.failed === title && typeof seen.detail === "string" && seen.detail.trim() !== ""
      && !seen.detail.includes("[object Object]"), `the status bar: ${JSON.stringify(seen)}`);
    check(typeof seen.live === "string" && seen.live.startsWith(`${title}.`), `the live region: ${JSON.stringify(seen.live)}`);
    check(seen.refresh === "\u27F3 Refresh" && seen.refreshDisabled === "false",
      `the refresh button after the failure: ${JSON.stringify(seen)}`);
    check(Array.isArray(seen.errors) && seen.errors.length === 0, `page errors: ${JSON.stringify(seen.errors)}`);
    check(master.connections === 0, `the master was contacted ${master.connections} times for a folder that is not a game`);
    saveScreenshot(artifacts, "servers-failure.png");

    // Closing the last window quits the program.
    check(programPids(program).length > 0, "the program's process was not found");
    await driver.close();
    await waitFor("the program quits", () => programPids(program).length === 0);
    writeFileSync(path.join(artifacts, "servers.txt"),
      `ok ${new Date().toISOString()} ${settled.kind}: ${title} (${seen.detail})\n`);
    console.log(`ok: the Servers section showed "${title}" (${settled.kind}: ${seen.detail}); screenshot in ${artifacts}`);
  } finally {
    if (run) await run.end();
    await new Promise((resolve) => master.server.close(resolve));
    removeHome(home);
  }
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
