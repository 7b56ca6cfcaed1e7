// A join in the real program under an X server, driven through
// WebKitWebDriver: the fake master's server runs a map the game folder
// lacks (its rotation and checksum published), and a loopback moh-db offers
// it. The player selects the server, sees "Needs 1 map" and "Get … & join",
// presses it, sees the install list and "Launched"; the fixture game
// records "+connect" with the server's address and stays until this run
// kills it. One screenshot of the display is kept.
//
// Usage: node join.mjs <program> <fake-servers>   (the program built with
// the shell's test hooks). Exit 77 skips the run when the driver, xwd or
// selenium-webdriver is missing.
import { existsSync, rmSync } from "node:fs";
import path from "node:path";

import {
  artifactsFolder, bootedPage, check, checkAtSizes, checkNameWidest, driverTools, freshHome, killIfRunning,
  openSession, painted, programPids, removeHome, saveScreenshot, startFakeServers, startProgram, store, waitFor,
  watchPageErrors,
} from "./harness.mjs";
import { PANE } from "./screens.mjs";
import { bsp, contentService, gameFolder, gameRecord, storedZip } from "../tools/join_fixtures.mjs";

const KEY = "e2e-key";

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const fakeServers = path.resolve(process.argv[3] ?? "");
  const tools = await driverTools();
  const { By } = tools.webdriver;
  const artifacts = artifactsFolder();

  const content = await contentService({
    maps: { "dm/mohdm2": { id: 42, file: "mohdm2.pk3", bytes: storedZip([["maps/dm/mohdm2.bsp", bsp(7)]]) } },
    serverPackages: {},
    held: ["mohdm2.pk3"],
  });
  // Server 1 (one player, so it is not folded away) runs the missing map.
  const serverinfo = "\\sv_hostname\\Join Target\\mapname\\dm/mohdm2\\sv_maplist\\dm/mohdm1 dm/mohdm2\\sv_mapChecksum\\7";
  const servers = await startFakeServers(fakeServers, KEY, 2, 600, ["", "1", serverinfo]);
  const { home, env } = freshHome("quillmar-join-");
  const record = path.join(home, "game-record.txt");
  env.QUILLMAR_FIXTURE_RECORD = record;
  const folder = path.join(home, "Game Folder");
  gameFolder(folder, record);
  let run = null;
  let game = null;
  try {
    run = await startProgram(tools, program, ["--automation",
      "--setting", `master.address=127.0.0.1:${servers.port}`, "--setting", `master.key.mohaa=${KEY}`,
      "--setting", `hosts.mohdb_api=${content.base}`], env);
    const { driver } = run;
    await bootedPage(driver);
    await watchPageErrors(driver);
    await openSession(driver, folder);
    await waitFor("the Servers section shows", () => driver.executeScript(`
      const shown = (id) => document.getElementById(id)?.getClientRects().length > 0;
      return shown("shell") && shown("servers-toolbar");`));
    await driver.findElement(By.id("servers-refresh")).click();
    const swept = await waitFor("the browse settles", () => store(driver, `
      const b = state.browse;
      done(b.running || (!b.error && !b.finishedAt) ? null
        : { error: b.error ? { ...b.error } : null, servers: state.servers.map((r) => r.server.hostname) });`));
    check(swept.error === null && swept.servers.includes("Join Target"), `the browse: ${JSON.stringify(swept)}`);
    await painted(driver);

    // The player selects the server that runs the missing map.
    const rows = await driver.executeScript(`return [...document.querySelectorAll("#servers-list tbody tr")]
      .map((tr) => [tr.dataset.kind, tr.dataset.address, tr.textContent]);`);
    const target = rows.find(([kind, , text]) => kind === "live" && text.includes("Join Target"));
    check(target !== undefined, `the target server's row: ${JSON.stringify(rows)}`);
    const row = await driver.findElement(By.css(`#servers-list tbody tr[data-kind=live][data-address="${target[1]}"]`));
    const address = await row.getAttribute("data-address");
    const name = await row.findElement(By.css(".row-name"));
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", name);
    await name.click();
    const priced = await waitFor("the pane prices the join", async () => {
      const seen = await driver.executeScript(PANE);
      return seen.state && seen.primary && !seen.primaryDisabled ? seen : null;
    });
    check(priced.state === "Needs 1 map", `the pane's state: ${JSON.stringify(priced)}`);
    check(/^Get .+ & join$/.test(priced.primary), `the primary button: ${JSON.stringify(priced)}`);

    // The package's body is held back until the install list has been seen.
    await driver.findElement(By.css("#detail-slot .join-primary")).click();
    const installing = await waitFor("the pane lists the install", async () => {
      const seen = await driver.executeScript(PANE);
      return seen.installs.length > 0 ? seen : null;
    });
    check(installing.installs.length === 1 && installing.installs[0].includes("mohdm2"),
      `the install list: ${JSON.stringify(installing)}`);
    content.release();
    const lines = await gameRecord(record);
    game = Number(lines[0]);
    check(lines[1] === folder, `the game's working folder: ${lines[1]}`);
    const connect = lines.indexOf("[+connect]");
    check(connect > 0 && lines[connect + 1] === `[${address}]`, `the game's command line: ${JSON.stringify(lines)}`);

    const done = await waitFor("the pane shows the outcome", async () => {
      const seen = await driver.executeScript(PANE);
      return seen.outcome ? seen : null;
    });
    check(done.outcome === "Launched", `the outcome: ${JSON.stringify(done)}`);
    check(done.failures.length === 0, `failed installs: ${JSON.stringify(done)}`);
    check(existsSync(path.join(folder, "main", "mohdm2.pk3")), "the map package is not in the game folder");
    check(Array.isArray(done.errors) && done.errors.length === 0, `page errors: ${JSON.stringify(done.errors)}`);
    await painted(driver);
    saveScreenshot(artifacts, "join-launched.png");
    // The outcome's action and the server list's name column at both sizes.
    await checkAtSizes(driver, artifacts, "join-launched", ['#detail-slot [data-focus-key="join-back"]'],
      (_, size) => checkNameWidest(driver, `the join at ${size.width}×${size.height}`));

    // The game ends: the pane leaves its launched state (the watch's
    // quillmar://game-exited), cleared or marked as ended within seconds.
    process.kill(game, "SIGTERM");
    game = null;
    const ended = await waitFor("the pane leaves its launched state", async () => {
      const seen = await driver.executeScript(PANE);
      return seen.outcome !== "Launched" ? seen : null;
    });
    check(ended.outcome === null || ended.outcome === "Ended", `the pane after the game ended: ${JSON.stringify(ended)}`);
    await painted(driver);
    saveScreenshot(artifacts, "join-ended.png");
    await driver.close();
    await waitFor("the program quits", () => programPids(program, home).length === 0);
    console.log(`ok: joined ${address}; screenshot in ${artifacts}`);
  } finally {
    killIfRunning(game);
    if (run) await run.end();
    await servers.end();
    content.close();
    rmSync(record, { force: true });
    removeHome(home);
  }
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
