// The Admin section in the real program under an X server, driven through
// WebKitWebDriver, with a GNOME Keyring daemon on the session bus and a
// loopback RCON server (tests/programs/fake_rcon_server.cpp): a server is
// added from Settings, its players are listed (a hostile name as text), one
// is kicked, a console line is read back, and the password is found in the
// keyring and in no file of the program. A screenshot is kept.
//
// Usage: node admin.mjs <program> <fake-rcon-server> (under with_keyring.sh,
// the program built with the shell's test hooks). Exit 77 skips the run
// when the driver, xwd or selenium-webdriver is missing.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import {
  artifactsFolder, bootedPage, check, checkAtSizes, driverTools, freshHome, painted, removeHome,
  saveScreenshot, startProgram, store, waitFor, watchPageErrors,
} from "./harness.mjs";

const PASSWORD = "e2e-s3cret!";

async function startFake(program) {
  const fake = spawn(program, [PASSWORD, "600"], { stdio: ["pipe", "pipe", "inherit"] });
  let text = "";
  fake.stdout.on("data", (chunk) => { text += chunk; });
  fake.stdin.on("error", () => {});
  const port = await waitFor("fake-rcon-server prints its port", () => {
    const value = Number(text.split("\n")[0]);
    return text.includes("\n") && Number.isInteger(value) && value > 0 ? value : null;
  });
  return {
    port,
    end: async () => {
      fake.stdin.end();
      await Promise.race([new Promise((r) => fake.once("exit", r)), new Promise((r) => setTimeout(r, 5000))]);
      fake.kill("SIGKILL");
    },
  };
}

function filesHolding(folder, needle) {
  const found = [];
  for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (entry.isDirectory()) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    try {
      if (readFileSync(file).includes(needle)) found.push(path.relative(folder, file));
    } catch {
      // A socket or a file that went away.
    }
  }
  return found;
}

const SECTION = `
  const rows = [...document.querySelectorAll("#admin-players .admin-player")];
  return {
    title: document.querySelector(".admin-head__title")?.textContent ?? null,
    state: document.querySelector(".admin-head__state")?.textContent ?? null,
    players: rows.map((tr) => tr.querySelector(".admin-players__name").textContent),
    plain: rows.every((tr) => tr.querySelector(".admin-players__name").childElementCount === 0),
    console: document.getElementById("admin-console-log")?.textContent ?? "",
    vault: document.getElementById("admin-vault")?.textContent ?? null,
    feedback: document.getElementById("admin-feedback")?.textContent ?? null,
    errors: window.__e2eErrors ?? null,
  };`;

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const fakeProgram = path.resolve(process.argv[3] ?? "");
  const tools = await driverTools();
  const { By, Key } = tools.webdriver;
  const fake = await startFake(fakeProgram);
  const address = `127.0.0.1:${fake.port}`;
  const { home, env } = freshHome("quillmar-admin-");
  let run = null;
  try {
    run = await startProgram(tools, program, ["--automation"], env);
    const { driver } = run;
    await bootedPage(driver);
    await watchPageErrors(driver);
    const folder = path.join(home, "Game Folder");
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, "MOHAA.exe"), "not a known build");
    await store(driver, `update((s) => {
      s.install = { root: ${JSON.stringify(folder)}, playable: ["allied_assault"] };
      s.engine = "original";
      s.game = "allied_assault";
    }); done(true);`);

    // Settings, "Servers you run", "Add a server you run…".
    await waitFor("the frame shows", async () => (await driver.findElement(By.id("settings-btn"))).isDisplayed());
    await driver.findElement(By.id("settings-btn")).click();
    const add = await waitFor("the Settings section for servers", async () => driver.findElement(By.id("admin-settings-add")));
    await add.click();
    await waitFor("the add dialog", async () => driver.findElement(By.id("admin-add-address")));
    await driver.findElement(By.id("admin-add-address")).sendKeys(address);
    await driver.findElement(By.id("admin-add-password")).sendKeys(PASSWORD, Key.ENTER);
    const listed = await waitFor("the server's players are listed", async () => {
      const seen = await driver.executeScript(SECTION);
      return seen.players.length === 3 ? seen : null;
    });
    check(listed.title === "Fake Admin Server" && listed.state === "Connected",
      `the head: ${JSON.stringify(listed)}`);
    check(JSON.stringify(listed.players) === JSON.stringify(["Alice", "Bob", "<img src=x onerror=alert(1)>"])
      && listed.plain, `the players: ${JSON.stringify(listed)}`);
    check(listed.vault === "RCON passwords kept in your system keyring", `the vault line: ${listed.vault}`);

    // Kick Bob from his row.
    await driver.findElement(By.css("#admin-players .admin-player[data-slot='1'] .admin-players__name")).click();
    await driver.findElement(By.css("#admin-players .admin-player[data-slot='1'] button[title='Drop Bob from the server']")).click();
    const kicked = await waitFor("Bob is gone", async () => {
      const seen = await driver.executeScript(SECTION);
      return seen.players.length === 2 && seen.console.includes("Player 1 kicked") ? seen : null;
    });
    check(kicked.feedback === "Kick sent." && kicked.console.includes("> kick Bob"), `after the kick: ${JSON.stringify(kicked)}`);

    // A console line and its answer.
    await driver.findElement(By.id("admin-console-input")).sendKeys("sv_maxclients", Key.ENTER);
    const read = await waitFor("the console answers", async () => {
      const seen = await driver.executeScript(SECTION);
      return seen.console.includes("ran: sv_maxclients") ? seen : null;
    });
    check(read.console.includes("> sv_maxclients"), `the console: ${read.console}`);
    check(Array.isArray(read.errors) && read.errors.length === 0, `page errors: ${JSON.stringify(read.errors)}`);
    await painted(driver);
    saveScreenshot(artifactsFolder(), "admin-section.png");
    // The console's line and the server's actions stay in the window at both sizes.
    await checkAtSizes(driver, artifactsFolder(), "admin-section", ["#admin-console-input", "#admin-remove"]);

    const lookup = spawnSync("secret-tool", ["lookup", "service", "Quillmar RCON", "user", address], { encoding: "utf8" });
    check(lookup.stdout === PASSWORD, `secret-tool found ${JSON.stringify(lookup.stdout)}`);
    const holding = filesHolding(home, PASSWORD);
    check(holding.length === 0, `files holding the password: ${JSON.stringify(holding)}`);
    console.log(`added ${address}, listed 3 players, kicked one, read the console`);
  } finally {
    if (run) await run.end();
    await fake.end();
    removeHome(home);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
