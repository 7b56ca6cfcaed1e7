// What a new player gets: the player's build (every build setting at its
// default, so no catalogue hosts, no Reborn package facts, no chat-app id
// and no update key; WebDriver automation is the one switch added, and it
// takes no --setting) driven through WebKitWebDriver with no network but
// loopback (offline.sh runs this in a network namespace of its own):
//
// - on a desktop without Wine (no "wine" on PATH) and without a
//   notification area, the first-run card tells a folder without the game
//   and a path with no folder apart from an unreadable one, in words with
//   the detection's text as the detail, and the game's main folder picked
//   itself with the folder above it offered, which it then takes: a folder
//   with the game program whose main holds none of the game's packages. It
//   says so, does not tick the folder, and cannot finish on it; it keeps
//   the original game's and Reborn's rows with why they are missing ("needs
//   Wine") and how to get Wine, preselects neither, says the release check
//   could not reach the network and offers Try again, and offers no Reborn
//   install and no Reborn price, and each of its Tab stops shows the focus
//   (cardFocus);
// - with the packages there and no game program, where none can be set up
//   (offline, no Wine), the card says so and goes on to the servers without
//   one; its sticky footer is its last part and nothing of the card is
//   drawn over or below it (at 1280×800 and 920×620);
// - Servers says the network could not be reached: first as the browse's
//   failure, then beside the servers remembered from an earlier browse
//   (loopback game servers);
// - the pane of a server whose rotation holds a map the folder lacks offers
//   "Join anyway", which names the missing program; the next start shows
//   the card again, and once OpenMoHAA is in the folder a start goes
//   straight to the servers, where "Join anyway" starts the fixture game
//   connected to it;
// - Maps & mods says this build has no catalogue;
// - Settings says the build does not update itself;
// - sign-in starts (--background) on this desktop, which has no
//   notification area and no installed desktop entry (signInStarts): with
//   "Keep watching when I close the window" off the window shows, Settings
//   says how closing works here and offers no sign-in start, and closing it
//   ends the program; with the switch on the window stays hidden, a
//   notification says that Quillmar is running and that starting it again
//   brings the window back, a second start does, Settings offers the
//   sign-in start (taken: its entry names the program), and a close hides
//   it again with the notice that says so; the More menu's "Quit Quillmar"
//   then ends the program, and so does Ctrl+Q at the next start, which
//   finds both switches as they were.
//
// Screenshots of each are kept in build-artifacts/e2e.
//
// Usage: node player_build.mjs <program> <fake-servers> (the program of a
// player's build with QUILLMAR_SHELL_AUTOMATION). Exit 77 skips the run when
// the driver, xwd or selenium-webdriver is missing.
import { spawn, spawnSync } from "node:child_process";
import {
  existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, statSync, symlinkSync, writeFileSync,
} from "node:fs";
import path from "node:path";

import {
  artifactsFolder, bootedPage, check, driverTools, freshHome, killIfRunning, painted, programPids, removeHome,
  saveScreenshot, startFakeServers, startProgram, store, waitFor, watchPageErrors, which,
} from "./harness.mjs";
import { CARD, CARD_FOOTER, PANE, useTypedFolder } from "./screens.mjs";
import { gameFolder, gameRecord, storedZip } from "../tools/join_fixtures.mjs";

// The program's identifier: its data folder's name.
const IDENTIFIER = "org.quillmar.launcher";
const NO_NETWORK = "Quillmar could not reach the network";

const STATUS = `return [...document.querySelectorAll("#servers-status > *")].map((node) => node.textContent);`;

// The sweep once it has settled: its failure, or its servers' names.
function settledSweep(driver, what) {
  return waitFor(what, () => store(driver, `
    const b = state.browse;
    if (!b || b.running || (!b.error && !b.finishedAt)) { done(null); return; }
    done({ error: b.error ? { ...b.error } : null, names: state.servers.map((row) => row.server.hostname),
      kind: state.masterUnavailableKind ?? null });`));
}

// ---- the card's focus ----

// The Tab stops of the first-run card, each with whether it shows the focus
// (a ring of box shadow or an outline), once round.
async function cardFocus(driver, Key) {
  await driver.executeScript("document.activeElement?.blur();");
  const stops = [];
  for (let step = 0; step < 16; step += 1) {
    await driver.actions().sendKeys(Key.TAB).perform();
    const stop = await driver.executeScript(`
      const node = document.activeElement;
      const style = getComputedStyle(node);
      return { id: node.id || node.tagName,
        marked: style.boxShadow !== "none" || (style.outlineStyle !== "none" && style.outlineWidth !== "0px") };`);
    if (stops.some((seen) => seen.id === stop.id)) break;
    stops.push(stop);
  }
  return stops;
}

// A size as the setup screens write one ("12.3 MB", "900 KB", "12 bytes").
const PRICE = /\d[\d.,]*\s*(bytes|[KMG]i?B)\b/;

// ---- the first-run card without Wine: wrong folders, missing engines,
// the failed release check (each step a function of its own) ----

// The environment with a PATH of one folder that links every program of
// the given PATH except Wine's, so that the program finds no Wine.
function withoutWine(env, home) {
  const bin = path.join(home, "bin-without-wine");
  mkdirSync(bin);
  for (const folder of (env.PATH ?? "").split(":")) {
    if (!folder.startsWith("/")) continue;
    let names = [];
    try { names = readdirSync(folder); } catch { continue; }
    for (const name of names) {
      if (name.startsWith("wine")) continue;
      try {
        if (!statSync(path.join(folder, name)).isFile()) continue;
        symlinkSync(path.join(folder, name), path.join(bin, name));
      } catch {
        // Taken by an earlier folder of PATH, or gone meanwhile.
      }
    }
  }
  const stripped = { ...env, PATH: bin };
  delete stripped.QUILLMAR_WINE_PATH;
  return stripped;
}

// Types `text` into the card's folder field (in place of what it holds)
// and uses it; resolves with the card once the check has answered with a
// detail that names `named`.
async function typeFolder(driver, text, named, what) {
  await driver.executeScript(`
    const field = document.getElementById("setup-path");
    field.value = arguments[0];
    field.dispatchEvent(new Event("input"));
    document.getElementById("setup-path-use").click();`, text);
  return waitFor(what, async () => {
    const seen = await driver.executeScript(CARD);
    return seen.title === "Where is your game?" && seen.detail?.endsWith(named) ? seen : null;
  });
}

// A folder without the game and a path with no folder are the wrong
// folder, each in words with the detection's text as the detail (and no
// alert); the game's main folder itself offers the folder above it, which
// is then taken.
async function wrongFolders(driver, home, root, artifacts) {
  const empty = path.join(home, "Downloads");
  mkdirSync(empty);
  const notGame = await typeFolder(driver, empty, "Downloads", "a folder without the game is refused");
  check(notGame.lede === "That folder holds no Medal of Honor game files." && notGame.error === ""
    && notGame.detail === `no main, mainta, or maintt data directory found in ${realpathSync(empty)}`,
  `a folder without the game: ${JSON.stringify(notGame)}`);
  await painted(driver);
  saveScreenshot(artifacts, "player-build-not-a-game.png");
  const gone = path.join(home, "Games", "Gone");
  const missing = await typeFolder(driver, gone, "Gone", "a path with no folder is refused");
  check(missing.lede === "There is no folder at that path." && missing.detail === `install path is not a directory: ${gone}`,
    `a path with no folder: ${JSON.stringify(missing)}`);
  const main = await typeFolder(driver, path.join(root, "main"), "main", "the game's main folder is refused");
  check(main.lede === "That is the game's main folder, which is inside the game folder. Pick the folder above it."
    && main.parent === root, `the main folder: ${JSON.stringify(main)}`);
  await painted(driver);
  saveScreenshot(artifacts, "player-build-main-folder.png");
  await driver.executeScript(`document.getElementById("setup-use-parent").click();`);
  return waitFor("the folder above main is taken and its release looked up", async () => {
    const seen = await driver.executeScript(CARD);
    return seen.folder !== null && seen.rows.length > 0 && (seen.release !== null || seen.releaseError !== null)
      ? seen : null;
  });
}

const NO_WINE = `
  const row = (engine) => document.querySelector('#setup-programs .setup-program[data-engine="' + engine + '"]');
  const facts = (engine) => row(engine) ? {
    state: row(engine).querySelector(".setup-program__state").textContent,
    disabled: row(engine).querySelector("input[type=radio]").disabled,
    checked: row(engine).querySelector("input[type=radio]").checked,
    text: row(engine).textContent,
  } : null;
  return {
    original: facts("original"), reborn: facts("reborn"),
    missing: document.getElementById("setup-folder-missing")?.textContent ?? null,
    release: document.getElementById("setup-release-error")?.textContent ?? null,
    retry: document.getElementById("setup-release-retry") !== null,
  };`;

// The card over the fixture folder: the engines that need Wine (neither
// preselected), and the release check that could not reach the network,
// whose Try again asks again.
async function cardWithoutWine(driver) {
  const seen = await driver.executeScript(NO_WINE);
  for (const [engine, label] of [["original", "The original game"], ["reborn", "Reborn"]]) {
    const row = seen[engine];
    check(row?.state === "Needs Wine" && row.disabled && !row.checked
      && row.text.includes(`${label} needs Wine, which Quillmar did not find.`)
      && row.text.includes("Install Wine from your system's software centre"), `the ${engine} row: ${JSON.stringify(row)}`);
  }
  check(seen.release === "Quillmar could not reach the network to check OpenMoHAA's releases." && seen.retry,
    `the release check: ${JSON.stringify(seen)}`);
  await driver.executeScript(`document.getElementById("setup-release-error").dataset.before = "1";
    document.getElementById("setup-release-retry").click();`);
  await waitFor("Try again checks the releases again", () => driver.executeScript(`
    const node = document.getElementById("setup-release-error");
    return node !== null && node.dataset.before !== "1";`));
}

// A folder with the game program whose main holds none of the game's
// packages: said so, not ticked, and the card cannot finish on it.
async function cardWithoutPackages(driver, taken) {
  const seen = await driver.executeScript(NO_WINE);
  check(seen.missing === "The game's files are missing here: main holds none of its packages (pak0.pk3 and the "
    + "others). Choose the folder of your installed game.", `the missing packages: ${JSON.stringify(seen.missing)}`);
  check(!taken.folderDone && taken.primary?.label === "Choose a game folder" && taken.primary.disabled
    && taken.goOn === null, `the card on a folder without the game's packages: ${JSON.stringify(taken)}`);
}

// Offline and without Wine, no program can be set up: the card says so and
// offers the way on; its footer covers nothing at either window size.
async function cardWithoutProgram(driver, artifacts) {
  const seen = await waitFor("the card offers to go on without a program", async () => {
    const card = await driver.executeScript(CARD);
    return card.goOn !== null ? card : null;
  });
  check(seen.primary?.label === "OpenMoHAA can't be installed right now" && seen.primary.disabled
    && seen.goOn === "Continue without a game program" && seen.folderDone
    && seen.cardText.includes("No game program can be set up right now."), `the card: ${JSON.stringify(seen)}`);
  for (const [width, height] of [[1280, 800], [920, 620]]) {
    const sized = await driver.manage().window().setRect({ width, height }).then(() => true, () => false);
    const footer = !sized ? null : await waitFor(`the window at ${width}×${height}`, async () => {
      const facts = await driver.executeScript(CARD_FOOTER);
      return Math.abs(facts.size[0] - width) < 40 ? facts : null;
    }, 10_000).catch(() => null);
    if (footer === null) {
      console.log(`note: the window did not take ${width}×${height}`);
      continue;
    }
    check(footer.last && footer.end.gap === 0 && footer.top.over.length === 0 && footer.end.over.length === 0
      && footer.top.inView && footer.end.inView, `the card's footer at ${width}×${height}: ${JSON.stringify(footer)}`);
    await painted(driver);
    saveScreenshot(artifacts, `player-build-card-without-program-${width}.png`);
  }
}

// ---- end of the first-run card without Wine ----

// ---- sign-in starts without a notification area ----

const START_AGAIN = "Start Quillmar again to bring its window back.";
const FROM_MENU = "Open Quillmar from the applications menu to bring its window back.";
const closeHint = (way) => `Closing the window leaves Quillmar running out of sight. ${way} To quit, choose `
  + "\"Quit Quillmar\" in the More menu or press Ctrl+Q.";

const tool = (name, args, env = process.env) => spawnSync(name, args, { encoding: "utf8", timeout: 20_000, env });

// The X windows titled "Quillmar" (the main window).
function mainWindows() {
  const tree = tool("xwininfo", ["-root", "-tree"]).stdout ?? "";
  return tree.split("\n").filter((line) => line.includes('"Quillmar"')).map((line) => line.trim().split(/\s+/)[0]);
}

// Whether the main window is mapped on the display.
function mainWindowShown() {
  return mainWindows().some((id) => (tool("xwininfo", ["-id", id]).stdout ?? "").includes("IsViewable"));
}

// Closes the main window as its title bar's close button does (a driver's
// close destroys the view, whatever the program would do).
function closeMainWindow() {
  const shown = mainWindows().filter((id) => (tool("xwininfo", ["-id", id]).stdout ?? "").includes("IsViewable"));
  check(shown.length === 1, `the main windows on the display: ${JSON.stringify(mainWindows())}`);
  const closed = tool("python3", [path.join(path.dirname(new URL(import.meta.url).pathname), "close_window.py"), shown[0]]);
  check(closed.status === 0, `close_window.py: ${closed.status} ${closed.stderr}`);
}

// The notifications dunst was sent, oldest first (each read closes them).
function notices() {
  tool("dunstctl", ["close-all"]);
  const history = JSON.parse(tool("dunstctl", ["history"]).stdout || "{}");
  return (history.data?.[0] ?? []).map((n) => ({ title: n.summary?.data, body: n.body?.data })).reverse();
}

// Settings' close switch, its hints and the sign-in switch (null where it
// is not shown), the dialog drawn on the display.
async function settingsTexts(driver) {
  // The rail, and its Settings button, are drawn once the remembered folder
  // is identified again, which a loaded machine answers after the page boots.
  await waitFor("the rail's Settings button", () => driver.executeScript(
    `return document.getElementById("settings-btn") !== null;`));
  await driver.executeScript(`document.getElementById("settings-btn").click();`);
  const seen = await waitFor("Settings opens", () => driver.executeScript(`
    const dialog = document.getElementById("info-dialog");
    if (!dialog.open) return null;
    const tray = document.getElementById("settings-close-to-tray");
    const signIn = document.getElementById("settings-start-at-login");
    return { keepWatching: tray ? tray.checked : null, signIn: signIn ? signIn.checked : null,
      hints: [...dialog.querySelectorAll(".settings__hint")].map((node) => node.textContent) };`));
  await driver.executeScript(`document.getElementById("settings-close-to-tray")?.scrollIntoView({ block: "center" });`);
  await painted(driver);
  await new Promise((resolve) => setTimeout(resolve, 500));
  return seen;
}

// Quits from the main window, by its More menu (whose item is kept on a
// screenshot) or by Ctrl+Q. The window goes before the driver answers the
// last step, so that answer is no verdict: the caller judges by the program.
async function quitFromTheWindow(driver, tools, artifacts, how) {
  const { By, Key } = tools.webdriver;
  // Whatever the driver says of that step (the window gone, or its session
  // with it, in any of the driver's words) is only noted: a step that did
  // not quit shows as a program that goes on running.
  const windowGone = (error) => {
    console.log(`note: the driver's answer to ${how}: ${error?.name}: ${String(error?.message).split("\n")[0]}`);
  };
  if (how === "Ctrl+Q") {
    await driver.findElement(By.css('#rail .rail__item[data-section="servers"]')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys("q").keyUp(Key.CONTROL).perform().catch(windowGone);
    return;
  }
  await driver.findElement(By.id("more-btn")).click();
  const item = await waitFor("the More menu offers Quit Quillmar", async () => {
    const items = await driver.findElements(By.css(".menu .menu__item"));
    for (const candidate of items) {
      if ((await candidate.getText()).startsWith("Quit Quillmar")) return candidate;
    }
    return null;
  });
  await painted(driver);
  saveScreenshot(artifacts, "player-build-more-menu-quit.png");
  await item.click().catch(windowGone);
}

async function signInStarts(tools, program, env, home, artifacts) {
  // Of the machine's data folders only the system's own (GTK's data lives
  // there): a program installed under /usr/local is not this run's.
  const desktop = { ...env, XDG_DATA_DIRS: `${path.join(home, "share")}:/usr/share` };
  const way = existsSync(`/usr/share/applications/${IDENTIFIER}.desktop`) ? FROM_MENU : START_AGAIN;
  const CLOSE_HINT = closeHint(way);
  const entry = path.join(env.XDG_CONFIG_HOME, "autostart", `${IDENTIFIER}.desktop`);
  const dunst = spawn("dunst", ["-config", "/dev/null"], { env: desktop, stdio: "ignore" });
  let run = null;
  try {
    await waitFor("dunst answers", () => tool("dunstctl", ["is-paused"], desktop).status === 0);

    // The switch off (as the first run left it): the window shows, and a
    // close ends the program.
    run = await startProgram(tools, program, ["--automation", "--background"], desktop, { settings: false });
    let { driver } = run;
    await bootedPage(driver);
    await waitFor("the window of a sign-in start with the switch off shows", () => mainWindowShown());
    const off = await settingsTexts(driver);
    // No sign-in switch while closing quits: such a start would show the window.
    check(off.keepWatching === false && off.signIn === null && off.hints.includes(CLOSE_HINT),
      `Settings: ${JSON.stringify(off)}`);
    saveScreenshot(artifacts, "player-build-sign-in-switch-off.png");
    // An earlier run left the switch on (stored as the page stores it; the
    // native side hears of it at the next start).
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      document.getElementById("info-dialog").close();
      import("./lib/preferences.js").then((p) => { p.setPreference("closeToTray", true);
        p.setPreference("trayChosen", true); done(); });`);
    closeMainWindow();
    await waitFor("the sign-in start with the switch off quits when closed",
      () => programPids(program, home).length === 0);
    await run.end();
    run = null;

    // The switch on: the window stays hidden, and once the wait for a
    // notification area is over, a notification says how to bring it back.
    run = await startProgram(tools, program, ["--automation", "--background"], desktop, { settings: false });
    ({ driver } = run);
    await bootedPage(driver);
    check(!mainWindowShown(), "the window of a sign-in start with the switch on shows");
    const running = await waitFor("the sign-in notice", () =>
      notices().find((notice) => notice.title === "Quillmar is running") ?? null);
    check(running.body === way, `the sign-in notice: ${JSON.stringify(running)}`);
    check(!mainWindowShown(), "the window shows after the wait for a notification area");
    saveScreenshot(artifacts, "player-build-sign-in-hidden.png");

    // Starting Quillmar again brings the window back.
    const second = tool(program, [], desktop);
    check(second.status === 0, `the second start: ${second.status} ${second.stderr}`);
    await waitFor("a second start shows the window", () => mainWindowShown());
    const on = await settingsTexts(driver);
    check(on.keepWatching === true && on.signIn === false && on.hints.includes(CLOSE_HINT),
      `Settings: ${JSON.stringify(on)}`);
    saveScreenshot(artifacts, "player-build-sign-in-second-start.png");
    // The player lets it start at sign-in: the entry names this program.
    await driver.executeScript(`document.getElementById("settings-start-at-login").click();`);
    await waitFor("the sign-in entry is written", () => existsSync(entry));
    await waitFor("the sign-in switch shows it", () => driver.executeScript(
      `return document.getElementById("settings-start-at-login")?.checked === true;`));
    const written = readFileSync(entry, "utf8");
    check(written.includes(`\nExec="${program}" --background\n`), `the sign-in entry: ${written}`);
    await painted(driver);
    saveScreenshot(artifacts, "player-build-sign-in-switch-on.png");
    await driver.executeScript(`document.getElementById("info-dialog").close();`);

    // A close hides it again, and the first such hide says how it comes back.
    closeMainWindow();
    await waitFor("the close hides the window", () => !mainWindowShown());
    let seen = [];
    const hidden = await waitFor("the notice of the hide", () => {
      seen = notices();
      return seen.find((notice) => notice.title === "Quillmar is still running") ?? null;
    }).catch((error) => {
      console.error(`the notifications: ${JSON.stringify(seen)}`);
      throw error;
    });
    check(hidden.body === way, `the notice of the hide: ${JSON.stringify(hidden)}`);
    check(programPids(program, home).length > 0, "the program ended on a close with the switch on");

    // No notification area, the switch on (a close hides the window): the
    // window, brought back, quits by its own Quit, which changes no setting.
    const again = tool(program, [], desktop);
    check(again.status === 0, `the second start: ${again.status} ${again.stderr}`);
    await waitFor("a second start shows the window", () => mainWindowShown());
    await quitFromTheWindow(driver, tools, artifacts, "the More menu's Quit Quillmar");
    await waitFor("Quit Quillmar ends the program", () => programPids(program, home).length === 0);
    check(readFileSync(entry, "utf8") === written, "Quit changed the sign-in entry");
    await run.end();
    run = null;

    // The next start finds both switches as they were; Ctrl+Q quits it too.
    run = await startProgram(tools, program, ["--automation"], desktop, { settings: false });
    ({ driver } = run);
    await bootedPage(driver);
    await waitFor("the window shows", () => mainWindowShown());
    const kept = await settingsTexts(driver);
    check(kept.keepWatching === true && kept.signIn === true, `Settings after Quit: ${JSON.stringify(kept)}`);
    await driver.executeScript(`document.getElementById("info-dialog").close();`);
    await quitFromTheWindow(driver, tools, artifacts, "Ctrl+Q");
    await waitFor("Ctrl+Q ends the program", () => programPids(program, home).length === 0);
    check(readFileSync(entry, "utf8") === written, "Ctrl+Q changed the sign-in entry");
  } finally {
    if (run) await run.end();
    // The hidden program, the driver's session gone with its window.
    for (const pid of programPids(program, home)) killIfRunning(pid, "SIGTERM");
    dunst.kill("SIGTERM");
  }
}

// Ends a run of the program by closing its window (nothing keeps it
// running: "Keep watching" is off), after the page reported no error.
async function endRun(run, program, home) {
  const errors = await run.driver.executeScript("return window.__e2eErrors;");
  check(Array.isArray(errors) && errors.length === 0, `page errors: ${JSON.stringify(errors)}`);
  await run.driver.close();
  await waitFor("the program quits", () => programPids(program, home).length === 0);
  await run.end();
}

// Starts the program without Wine and waits for its page; resolves with
// the run and what the page showed first.
async function startWithoutWine(tools, program, env) {
  const run = await startProgram(tools, program, ["--automation"], env, { settings: false });
  const boot = await bootedPage(run.driver);
  await watchPageErrors(run.driver);
  return { run, boot };
}

const untilFolderAsked = (driver) => waitFor("the card asks for the folder", () => driver.executeScript(`
  return document.getElementById("setup-path") !== null
    && document.getElementById("setup-path").getClientRects().length > 0;`));

// Opens the pane of the server with the missing map and waits until it
// offers "Join anyway"; resolves with the pane.
async function paneOfTarget(driver, By) {
  const rows = await driver.executeScript(`return [...document.querySelectorAll("#servers-list tbody tr")]
    .map((tr) => [tr.dataset.kind, tr.dataset.address, tr.textContent]);`);
  const target = rows.find(([kind, , text]) => kind === "live" && text.includes("Join Target"));
  check(target !== undefined, `the target server's row: ${JSON.stringify(rows)}`);
  const name = await driver.findElement(By.css(`#servers-list tbody tr[data-kind=live][data-address="${target[1]}"] .row-name`));
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", name);
  await name.click();
  let lastPane = null;
  const priced = await waitFor("the pane offers the join", async () => {
    lastPane = await driver.executeScript(PANE);
    return lastPane.primary && !lastPane.primaryDisabled ? lastPane : null;
  }).catch((error) => {
    console.error(`the pane last showed ${JSON.stringify(lastPane)}`);
    throw error;
  });
  check(priced.primary === "Join anyway", `the pane: ${JSON.stringify(priced)}`);
  return { address: target[1], pane: priced };
}

// The remembered servers once a browse of them has finished.
const rememberedBrowse = (driver) => waitFor("the browse of the remembered servers finishes", () => store(driver, `
  const b = state.browse;
  done(b.running || !b.finishedAt ? null : { error: b.error ? { ...b.error } : null,
    names: state.servers.map((row) => row.server.hostname), kind: state.masterUnavailableKind ?? null });`));

const MISSING_OPENMOHAA = "OpenMoHAA is not installed in this game folder, so the game cannot start. Install it with "
  + "\u201CChange folder or engine\u2026\u201D in the title bar's game menu; its download needs the network.";

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const fakeServers = path.resolve(process.argv[3] ?? "");
  const tools = await driverTools();
  const { By } = tools.webdriver;
  const artifacts = artifactsFolder();

  // Server 7 (seven players on dm/mohdm1, which the game folder has) has
  // dm/mohdm2 in its rotation, which the folder lacks and no catalogue
  // offers: the join goes ahead only "anyway". No master lists the
  // servers: only the remembered list.
  const serverinfo = "\\sv_hostname\\Join Target\\mapname\\dm/mohdm1\\sv_maplist\\dm/mohdm1 dm/mohdm2\\sv_mapChecksum\\1";
  const servers = await startFakeServers(fakeServers, "e2e-key", 8, 600, ["", "7", serverinfo]);
  const { home, env } = freshHome("quillmar-player-");
  const record = path.join(home, "game-record.txt");
  const folder = path.join(home, "Fixtures", "Game Folder");
  mkdirSync(folder, { recursive: true });
  gameFolder(folder, record);
  const root = realpathSync(folder);
  // No Wine on PATH, for this run and for the sign-in starts below.
  const noWine = withoutWine(env, home);
  let run = null;
  let game = null;
  try {
    // The first start: the wrong folders, then the fixture folder, which
    // has the game program but none of the game's packages.
    let boot;
    ({ run, boot } = await startWithoutWine(tools, program, noWine));
    let { driver } = run;
    check(boot.firstRun && !boot.frame, `the first-run card expected, saw ${JSON.stringify(boot)}`);
    await untilFolderAsked(driver);
    const taken = await wrongFolders(driver, home, root, artifacts);
    check(taken.folder === root, `the taken folder: ${JSON.stringify(taken)}`);
    check(taken.reborn !== null && !PRICE.test(taken.reborn) && !/Install Reborn/.test(taken.cardText),
      `the Reborn row offers an install or a price: ${JSON.stringify(taken.reborn)}`);
    // Every Tab stop of the card shows that it has the focus.
    const stops = await cardFocus(driver, tools.webdriver.Key);
    check(stops.length > 3 && stops.every((stop) => stop.marked), `the card's Tab stops: ${JSON.stringify(stops)}`);
    const openmohaaRow = taken.rows.find((row) => row.engine === "openmohaa");
    check(openmohaaRow?.state === "Installed", `the program rows: ${JSON.stringify(taken.rows)}`);
    await cardWithoutPackages(driver, taken);
    await cardWithoutWine(driver);
    await painted(driver);
    saveScreenshot(artifacts, "player-build-card-without-wine.png");
    await endRun(run, program, home);
    run = null;

    // The player puts the game's packages in place, and the game program
    // is not there: the second start can set up no program.
    writeFileSync(path.join(folder, "main", "pak0.pk3"), storedZip([["scripts/fixture.txt", Buffer.from("fixture\n")]]));
    const openmohaa = readFileSync(path.join(folder, "openmohaa"));
    rmSync(path.join(folder, "openmohaa"));
    ({ run } = await startWithoutWine(tools, program, noWine));
    ({ driver } = run);
    await untilFolderAsked(driver);
    const again = await useTypedFolder(driver, root, "the folder with the packages is taken");
    check(again.folder === root && again.folderDone, `the folder with the packages: ${JSON.stringify(again)}`);
    await cardWithoutProgram(driver, artifacts);
    await driver.findElement(By.id("setup-go-on")).click();

    // Servers: the first browse fails for want of a network, not for the master.
    const failed = await settledSweep(driver, "the first browse settles");
    check(failed.error?.kind === "no_network", `the first browse: ${JSON.stringify(failed)}`);
    const failedStatus = await driver.executeScript(STATUS);
    check(failedStatus[0] === NO_NETWORK, `the status bar: ${JSON.stringify(failedStatus)}`);
    await painted(driver);
    saveScreenshot(artifacts, "player-build-no-network.png");

    // An earlier browse left a list: the servers answer on loopback, and
    // the status bar still blames the network, not the master.
    const data = path.join(env.XDG_DATA_HOME, IDENTIFIER);
    mkdirSync(data, { recursive: true });
    writeFileSync(path.join(data, "remembered-servers.json"), JSON.stringify({ v: 1,
      games: { allied_assault: servers.queryPorts.map((port) => `127.0.0.1:${port}`) } }));
    await driver.findElement(By.id("servers-refresh")).click();
    // The failed browse set no finishing time: only this one does.
    const remembered = await rememberedBrowse(driver);
    check(remembered.error === null && remembered.names.includes("Join Target") && remembered.kind === "no_network",
      `the remembered servers: ${JSON.stringify(remembered)}`);
    const status = await driver.executeScript(STATUS);
    check(status.includes(NO_NETWORK) && !status.some((item) => item.startsWith("Master server down")),
      `the status bar with the remembered list: ${JSON.stringify(status)}`);
    await painted(driver);
    saveScreenshot(artifacts, "player-build-remembered.png");

    // The server with the missing map: "Join anyway" names the program
    // that is missing and where to set it up.
    await paneOfTarget(driver, By);
    await driver.findElement(By.css("#detail-slot .join-primary")).click();
    const refused = await waitFor("the join names the missing program", async () => {
      const seen = await driver.executeScript(PANE);
      return seen.joinError ? seen : null;
    });
    check(refused.joinError === MISSING_OPENMOHAA && !existsSync(record), `the join: ${JSON.stringify(refused)}`);
    await painted(driver);
    saveScreenshot(artifacts, "player-build-join-without-program.png");

    // Maps & mods: this build has no catalogue.
    await driver.findElement(By.css('#rail .rail__item[data-section="content"]')).click();
    const placeholder = await waitFor("Maps & mods says there is no catalogue", async () => {
      const seen = await driver.executeScript(`return [...document.querySelectorAll(
        "#content-list .placeholder h3, #content-list .placeholder p")].map((node) => node.textContent);`);
      return seen.length > 0 ? seen : null;
    });
    check(placeholder[0] === "No maps and mods catalogue", `the Maps & mods placeholder: ${JSON.stringify(placeholder)}`);
    await painted(driver);
    saveScreenshot(artifacts, "player-build-catalogue.png");

    // Settings: the update line.
    await driver.findElement(By.id("settings-btn")).click();
    const settings = await waitFor("Settings opens", () => driver.executeScript(`
      const dialog = document.getElementById("info-dialog");
      return dialog.open ? document.getElementById("info-dialog-body").textContent : null;`));
    check(settings.includes("This Quillmar build does not update itself: updates come with the way you installed it."),
      "Settings does not say that the build does not update itself");
    await painted(driver);
    saveScreenshot(artifacts, "player-build-settings.png");
    await driver.executeScript(`document.getElementById("info-dialog").close();`);
    await endRun(run, program, home);
    run = null;

    // The next start shows the card again, on the remembered folder.
    ({ run } = await startWithoutWine(tools, program, noWine));
    ({ driver } = run);
    const back = await waitFor("the card comes back", async () => {
      const seen = await driver.executeScript(CARD);
      return seen.card && seen.goOn !== null ? seen : null;
    });
    check(back.folder === root && !back.frame, `the card at the next start: ${JSON.stringify(back)}`);
    await painted(driver);
    saveScreenshot(artifacts, "player-build-card-again.png");
    await endRun(run, program, home);
    run = null;

    // With OpenMoHAA in the folder, a start goes straight to the servers.
    writeFileSync(path.join(folder, "openmohaa"), openmohaa, { mode: 0o755 });
    ({ run } = await startWithoutWine(tools, program, noWine));
    ({ driver } = run);
    await waitFor("the start goes to the servers", async () => (await driver.executeScript(CARD)).frame);
    const listed = await rememberedBrowse(driver);
    check(listed.names.includes("Join Target"), `the servers: ${JSON.stringify(listed)}`);

    // The server with the missing map: no catalogue to get it from, so "Join anyway".
    const { address } = await paneOfTarget(driver, By);
    await painted(driver);
    saveScreenshot(artifacts, "player-build-join-anyway.png");
    await driver.findElement(By.css("#detail-slot .join-primary")).click();
    const lines = await gameRecord(record);
    game = Number(lines[0]);
    const connect = lines.indexOf("[+connect]");
    check(connect > 0 && lines[connect + 1] === `[${address}]`, `the game's command line: ${JSON.stringify(lines)}`);
    const launched = await waitFor("the pane shows the outcome", async () => {
      const seen = await driver.executeScript(PANE);
      return seen.outcome ? seen : null;
    });
    check(launched.outcome === "Launched" && launched.installs.length === 0, `the outcome: ${JSON.stringify(launched)}`);
    await painted(driver);
    saveScreenshot(artifacts, "player-build-launched.png");
    process.kill(game, "SIGTERM");
    game = null;
    await endRun(run, program, home);
    run = null;

    if (which("dunst") && which("dunstctl") && which("xwininfo")) {
      await signInStarts(tools, program, noWine, home, artifacts);
    } else {
      console.log("note: dunst, dunstctl or xwininfo is missing: the sign-in starts are not tried");
    }
    console.log(`ok: the player's build offline; screenshots in ${artifacts}`);
  } finally {
    killIfRunning(game);
    if (run) await run.end();
    await servers.end();
    rmSync(record, { force: true });
    removeHome(home);
  }
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
