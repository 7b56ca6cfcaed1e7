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
// - With a game folder that runs with the open-source engine and the fake
//   master of tests/programs/fake_servers.cpp (its key given as a setting
//   too), "Find servers" lists the servers that answer: their names as
//   text, the empty ones folded, the status bar's counts; one server is
//   checked again from its row menu, and a Refresh lists them all again.
//
// Two screenshots of the X display (the section's failure, and its list)
// are kept per run.
//
// Usage: node servers.mjs <program> [<fake-servers>]   (the program built
// with the shell's test hooks). Without fake-servers only the listing is
// skipped. Exit 77 skips the run when the driver, xwd or selenium-webdriver
// is missing.
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";

import {
  BOUND, artifactsFolder, bootedPage, check, checkAtSizes, checkNameWidest, driverTools, freshHome,
  openmohaaGameFolder, openSession, painted, programPids, removeHome, saveScreenshot, startFakeServers, startProgram,
  store, waitFor, watchPageErrors,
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

// The fake master's servers: server i answers unless i mod 10 is 9, and
// has i mod 9 players of 32.
const KEY = "e2e-key";
const COUNT = 20;
const ANSWERING = [...Array(COUNT).keys()].filter((i) => i % 10 !== 9);
const EMPTY = ANSWERING.filter((i) => i % 9 === 0);
const PLAYERS = ANSWERING.reduce((sum, i) => sum + (i % 9), 0);
const nameOf = (i) => `Server ${i}`;

// The list's rows, as the player sees them.
const LIST = `
  const rows = [...document.querySelectorAll("#servers-list tbody tr")];
  const nameOf = (tr) => tr.querySelector(".col-name .row-name");
  return {
    live: rows.filter((tr) => tr.dataset.kind === "live").map((tr) => ({
      address: tr.dataset.address,
      name: nameOf(tr)?.textContent ?? null,
      plain: nameOf(tr)?.childElementCount === 0,
      players: tr.querySelector(".col-clients .occupancy")?.firstChild?.textContent ?? null,
      map: tr.querySelector(".col-map .data")?.textContent ?? null,
    })),
    folds: rows.filter((tr) => tr.dataset.kind === "fold").map((tr) => tr.textContent),
    other: rows.filter((tr) => tr.dataset.kind !== "live" && tr.dataset.kind !== "fold").map((tr) => tr.dataset.kind),
    offline: document.getElementById("non-results")?.textContent ?? null,
  };`;

// The sweep once it has settled after `after` (the finish time of the one
// before, or null).
function settledSweep(driver, after) {
  return waitFor("the browse settles", () => store(driver, `
    const b = state.browse;
    if (b.running || (!b.error && (!b.finishedAt || b.finishedAt === ${JSON.stringify(after)}))) { done(null); return; }
    done({ finishedAt: b.finishedAt, error: b.error ? { ...b.error } : null, servers: state.servers.length,
      summary: state.summary ? { ...state.summary } : null, nonResults: state.nonResults ?? null,
      showEmpty: Boolean(state.showEmpty) });`));
}

function sameNames(live, expected) {
  const names = live.map((row) => row.name).sort();
  return JSON.stringify(names) === JSON.stringify(expected.map(nameOf).sort());
}

// "Find servers" against the fake master: the answering servers listed.
async function checkFoundServers(tools, program, fakeServers, artifacts) {
  const { By } = tools.webdriver;
  const servers = await startFakeServers(fakeServers, KEY, COUNT);
  const { home, env } = freshHome("quillmar-list-");
  let run = null;
  try {
    run = await startProgram(tools, program, ["--automation",
      "--setting", `master.address=127.0.0.1:${servers.port}`, "--setting", `master.key.mohaa=${KEY}`], env);
    const { driver } = run;
    await bootedPage(driver);
    await watchPageErrors(driver);
    const folder = openmohaaGameFolder(home);
    await openSession(driver, folder);
    const ready = await waitFor("the Servers section shows", async () => {
      const seen = await driver.executeScript(SECTION);
      return seen.frame && seen.toolbar ? seen : null;
    });
    check(ready.current === "servers" && ready.refresh === "Find servers" && ready.title === "No servers yet",
      `the section before a sweep: ${JSON.stringify(ready)}`);

    await driver.findElement(By.id("servers-refresh")).click();
    const swept = await settledSweep(driver, null);
    check(swept.error === null, `the browse failed: ${JSON.stringify(swept)}`);
    check(swept.servers === ANSWERING.length && swept.summary?.registered === COUNT
      && swept.summary?.getstatus_reachable === ANSWERING.length,
    `${ANSWERING.length} of ${COUNT} servers expected to answer: ${JSON.stringify(swept)}`);
    await painted(driver);
    const seen = await driver.executeScript(SECTION);
    const list = await driver.executeScript(LIST);
    const figures = new Map(ANSWERING.map((i) => [nameOf(i), `${i % 9}/32`]));
    check(seen.table && !seen.placeholder && seen.failed === null, `the list after the sweep: ${JSON.stringify(seen)}`);
    check(sameNames(list.live, ANSWERING.filter((i) => !EMPTY.includes(i)))
      && list.live.every((row) => row.plain && row.players === figures.get(row.name) && row.map),
    `the rows of the servers with players: ${JSON.stringify(list)}`);
    check(list.live.some((row) => row.name === "Server 3"), `no row reads "Server 3": ${JSON.stringify(list)}`);
    check(list.folds.length === 1 && list.folds[0] === `${EMPTY.length} servers with no players`
      && list.other.length === 0, `the fold of empty servers: ${JSON.stringify(list)}`);
    for (const item of [`${ANSWERING.length} online`, `${PLAYERS} players`, `${EMPTY.length} empty hidden`]) {
      check(seen.status.includes(item), `the status bar lacks "${item}": ${JSON.stringify(seen.status)}`);
    }
    check(list.offline === `${COUNT - ANSWERING.length} offline`, `the status bar's offline button: ${list.offline}`);
    check(seen.live === `${ANSWERING.length} servers answered out of ${COUNT} registered.`,
      `the live region: ${JSON.stringify(seen.live)}`);
    check(seen.refresh === "\u27F3 Refresh" && seen.refreshDisabled === "false",
      `the refresh button after the sweep: ${JSON.stringify(seen)}`);
    check(Array.isArray(seen.errors) && seen.errors.length === 0, `page errors: ${JSON.stringify(seen.errors)}`);
    saveScreenshot(artifacts, "servers-list.png");

    // Long names at the smallest window and at 1280×800: the name column is
    // the widest, the refresh and the status bar stay in the window.
    await store(driver, `update((s) => {
      window.__keptRows = s.servers;
      s.servers = s.servers.map((row) => ({ ...row, server: { ...row.server, game_type: "Objective-Match",
        hostname: "[EU] Normandy Veterans | Objective 24/7 | mohaa.example.org | " + row.server.hostname } }));
    }); done(true);`);
    await checkAtSizes(driver, artifacts, "servers-long-names", ["#servers-refresh", "#servers-status"],
      (_, size) => checkNameWidest(driver, `the Servers section at ${size.width}×${size.height}`));
    await store(driver, "update((s) => { s.servers = window.__keptRows; }); done(true);");
    await painted(driver);

    // The fold opens on the empty servers.
    await driver.findElement(By.css("#servers-list tbody tr[data-kind=fold] button")).click();
    const unfolded = await waitFor("the empty servers are listed", async () => {
      const rows = await driver.executeScript(LIST);
      return rows.folds.length === 0 ? rows : null;
    });
    check(sameNames(unfolded.live, ANSWERING), `the rows of every answering server: ${JSON.stringify(unfolded)}`);

    // One server checked again from its row menu.
    const three = unfolded.live.find((row) => row.name === "Server 3");
    const name = await driver.findElement(
      By.css(`#servers-list tbody tr[data-kind=live][data-address="${three.address}"] .row-name`));
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", name);
    await driver.actions().contextClick(name).perform();
    const item = await waitFor("the row menu opens", async () => {
      for (const candidate of await driver.findElements(By.css(".menu .menu__item"))) {
        if ((await candidate.getText()) === "Refresh this server") return candidate;
      }
      return null;
    });
    await item.click();
    const checked = await waitFor("the check settles", () => store(driver, `
      const c = state.checks?.get(${JSON.stringify(three.address)}) ?? null;
      const at = state.checkedAt?.get(${JSON.stringify(three.address)}) ?? null;
      if (c === null ? at === null : c.status === "checking") { done(null); return; }
      done({ check: c, at, hostname: state.servers.find((r) => r.address === ${JSON.stringify(three.address)})
        ?.server?.hostname ?? null, servers: state.servers.length });`));
    check(checked.check === null && typeof checked.at === "string" && checked.hostname === "Server 3"
      && checked.servers === ANSWERING.length, `the check of Server 3: ${JSON.stringify(checked)}`);
    await painted(driver);
    const after = await driver.executeScript(LIST);
    check(sameNames(after.live, ANSWERING), `the rows after the check: ${JSON.stringify(after)}`);

    // A Refresh lists them all again.
    await driver.findElement(By.id("servers-refresh")).click();
    const again = await settledSweep(driver, swept.finishedAt);
    check(again.error === null && again.servers === ANSWERING.length, `the refresh: ${JSON.stringify(again)}`);
    await painted(driver);
    const relisted = await driver.executeScript(LIST);
    const final = await driver.executeScript(SECTION);
    check(again.showEmpty && sameNames(relisted.live, ANSWERING) && relisted.folds.length === 0,
      `the rows after the refresh: ${JSON.stringify({ again, relisted })}`);
    check(final.status.includes(`${ANSWERING.length} online`) && final.failed === null && !final.placeholder,
      `the section after the refresh: ${JSON.stringify(final)}`);
    check(final.errors.length === 0, `page errors: ${JSON.stringify(final.errors)}`);

    check(programPids(program, home).length > 0, "the program's process was not found");
    await driver.close();
    await waitFor("the program quits", () => programPids(program, home).length === 0);
    return `${ANSWERING.length} of ${COUNT} servers listed, ${PLAYERS} players`;
  } finally {
    if (run) await run.end();
    await servers.end();
    removeHome(home);
  }
}

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const fakeServers = process.argv[3] ? path.resolve(process.argv[3]) : null;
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
    await watchPageErrors(driver);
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
    check(programPids(program, home).length > 0, "the program's process was not found");
    await driver.close();
    await waitFor("the program quits", () => programPids(program, home).length === 0);
    writeFileSync(path.join(artifacts, "servers.txt"),
      `ok ${new Date().toISOString()} ${settled.kind}: ${title} (${seen.detail})\n`);
    console.log(`ok: the Servers section showed "${title}" (${settled.kind}: ${seen.detail}); screenshot in ${artifacts}`);
  } finally {
    if (run) await run.end();
    await new Promise((resolve) => master.server.close(resolve));
    removeHome(home);
  }

  if (!fakeServers) {
    console.log("fake-servers was not given: the listing of found servers skipped");
    return;
  }
  const listed = await checkFoundServers(tools, program, fakeServers, artifacts);
  writeFileSync(path.join(artifacts, "servers.txt"), `ok ${new Date().toISOString()} ${listed}\n`, { flag: "a" });
  console.log(`ok: the Servers section listed ${listed}; screenshot in ${artifacts}`);
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
