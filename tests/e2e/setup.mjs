// A newcomer's first run in the real program under an X server, driven
// through WebKitWebDriver:
//
// - a fresh home: detection finds nothing, and the first-run card asks
//   where the game is;
// - the fixture game folder (its data folder, a stand-in "MOHAA.exe" and
//   "openmohaa", in a place the automatic search does not try) typed into
//   "or paste its path here" and taken with "Use": the folder box and the
//   program rows, OpenMoHAA installed, its release read from a loopback
//   code host (tests/programs/fake_code_host.cpp);
// - "Continue to servers": the Servers section lists the servers of the
//   loopback master and its game servers (tests/programs/fake_servers.cpp);
// - a second start with the same home skips the card: the remembered
//   folder, its engine installed, the folder writable.
//
// Screenshots of the card, the taken folder and the list are kept in
// build-artifacts/e2e.
//
// Usage: node setup.mjs <program> <fake-servers> <fake-code-host> (the
// program built with the shell's test hooks). Exit 77 skips the run when
// the driver, xwd or selenium-webdriver is missing.
import { writeFileSync } from "node:fs";
import path from "node:path";

import {
  artifactsFolder, bootedPage, check, checkAtSizes, driverTools, freshHome, openmohaaGameFolder, painted, programPids,
  removeHome, saveScreenshot, startCodeHost, startFakeServers, startProgram, store, waitFor, watchPageErrors,
} from "./harness.mjs";
import { CARD, chooseOpenMoHAA, useTypedFolder } from "./screens.mjs";

const KEY = "e2e-key";
const COUNT = 12;
// The fake master's servers: server i answers unless i mod 10 is 9.
const ANSWERING = [...Array(COUNT).keys()].filter((i) => i % 10 !== 9);

// The live rows once the sweep has settled.
function listedServers(driver) {
  return waitFor("the Servers section lists the servers", () => store(driver, `
    const b = state.browse;
    if (!b || b.running || !b.finishedAt) { done(null); return; }
    done({ error: b.error ? { ...b.error } : null, servers: state.servers.length,
      names: state.servers.map((row) => row.server.hostname).sort(),
      session: state.install ? { root: state.install.root, engine: state.engine, game: state.game } : null });`));
}

async function main() {
  const [program, fakeServers, fakeCodeHost] = process.argv.slice(2).map((file) => path.resolve(file ?? ""));
  const tools = await driverTools();
  const { By } = tools.webdriver;
  const artifacts = artifactsFolder();
  const { home, env } = freshHome("quillmar-setup-");
  const servers = await startFakeServers(fakeServers, KEY, COUNT);
  let codeHost = null;
  let run = null;
  try {
    const caFile = path.join(home, "code-host-ca.pem");
    codeHost = await startCodeHost(fakeCodeHost, caFile);
    const args = ["--automation", "--setting", `master.address=127.0.0.1:${servers.port}`,
      "--setting", `master.key.mohaa=${KEY}`, "--setting", `hosts.code_api=${codeHost.api}`,
      "--setting", `tls.ca_file=${caFile}`];
    // Where no search looks.
    const folder = openmohaaGameFolder(home, { where: path.join("Fixtures", "Medal of Honor") });

    // The first start: nothing is found, the card asks.
    run = await startProgram(tools, program, args, env);
    let { driver } = run;
    const boot = await bootedPage(driver);
    check(boot.firstRun && !boot.frame, `the first-run card expected, saw ${JSON.stringify(boot)}`);
    await watchPageErrors(driver);
    let last = null;
    const asking = await waitFor("detection finds nothing", async () => {
      last = await driver.executeScript(CARD);
      return last.title === "Where is your game?" ? last : null;
    }).catch((error) => {
      console.error(`the card last showed ${JSON.stringify(last)}`);
      throw error;
    });
    check(asking.lede === "Nothing was found in the usual places. Show Quillmar the folder once and it remembers it."
      && asking.error === "" && asking.primary === null, `the card with nothing found: ${JSON.stringify(asking)}`);
    await painted(driver);
    saveScreenshot(artifacts, "setup-card.png");

    // The folder typed in and used.
    const taken = await useTypedFolder(driver, folder, "the folder is taken and its release read");
    check(taken.title === "Two things before the server list" && taken.folder === folder
      && JSON.stringify(taken.games) === JSON.stringify(["Allied Assault"])
      && taken.lede === "Check the folder and pick how to run the game." && taken.storage === null,
    `the taken folder: ${JSON.stringify(taken)}`);
    const openmohaa = taken.rows.find((row) => row.engine === "openmohaa");
    check(taken.rows[0]?.engine === "openmohaa" && openmohaa.state === "Installed",
      `the program rows: ${JSON.stringify(taken.rows)}`);
    check(taken.release === "v0.82.1", `the release from the loopback code host: ${JSON.stringify(taken)}`);
    const chosen = await chooseOpenMoHAA(driver, taken);
    check(chosen.errors.length === 0, `page errors: ${JSON.stringify(chosen.errors)}`);
    await painted(driver);
    saveScreenshot(artifacts, "setup-folder.png");
    // The card's primary action stays in the window at the smallest size and at 1280×800.
    await checkAtSizes(driver, artifacts, "setup-card", ["#setup-primary"]);

    // Continue to servers: the card gives way to the list.
    await driver.findElement(By.id("setup-primary")).click();
    const listed = await listedServers(driver);
    check(listed.error === null && listed.servers === ANSWERING.length
      && JSON.stringify(listed.names) === JSON.stringify(ANSWERING.map((i) => `Server ${i}`).sort()),
    `the servers of the loopback master: ${JSON.stringify(listed)}`);
    check(listed.session?.root === folder && listed.session.engine === "openmohaa" && listed.session.game === "allied_assault",
      `the session handed over: ${JSON.stringify(listed.session)}`);
    const after = await driver.executeScript(CARD);
    check(after.frame && !after.card && after.errors.length === 0, `the frame after the first run: ${JSON.stringify(after)}`);
    await painted(driver);
    saveScreenshot(artifacts, "setup-list.png");
    await driver.close();
    await waitFor("the program quits", () => programPids(program, home).length === 0);
    await run.end();
    run = null;

    // The second start with the same home: the card is skipped.
    run = await startProgram(tools, program, args, env);
    ({ driver } = run);
    await bootedPage(driver);
    const again = await waitFor("the remembered folder is committed", () => store(driver, `
      done(state.install ? { root: state.install.root, engine: state.engine, game: state.game } : null);`));
    check(again.root === folder && again.engine === "openmohaa" && again.game === "allied_assault",
      `the second start's session: ${JSON.stringify(again)}`);
    const relisted = await listedServers(driver);
    check(relisted.error === null && relisted.servers === ANSWERING.length, `the second start's list: ${JSON.stringify(relisted)}`);
    const skipped = await driver.executeScript(CARD);
    check(skipped.frame && !skipped.card, `the card was not skipped: ${JSON.stringify(skipped)}`);
    await driver.close();
    await waitFor("the program quits", () => programPids(program, home).length === 0);
    writeFileSync(path.join(artifacts, "setup.txt"),
      `ok ${new Date().toISOString()} ${ANSWERING.length} of ${COUNT} servers listed after the first run\n`);
    console.log(`ok: the first run took ${folder} and listed ${ANSWERING.length} servers; the second start skipped the card`);
  } finally {
    if (run) await run.end();
    if (codeHost) await codeHost.end();
    await servers.end();
    removeHome(home);
  }
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
