// The main window's page process killed under the real program: the window
// reloads its page by itself (the log says why, and the page boots again
// and answers a native call), and a second death within a minute asks with
// a native dialog whose title xwininfo finds on the display.
//
// A page process that dies takes the WebDriver session with it, so the
// program is started by this script with its remote inspector open, and
// the driver reaches it through that (--target): after the death a new
// session opens on the same running program.
//
// Usage: node page_crash.mjs <program> (built with the shell's test hooks).
// Exit 77 skips the run when the driver, xwd, xwininfo or
// selenium-webdriver is missing.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

import {
  SKIP, artifactsFolder, bootedPage, check, driverTools, freshHome, painted, removeHome, saveScreenshot,
  startServedProgram, waitFor, which, windowDrawn,
} from "./harness.mjs";

const DIALOG_TITLE = "Quillmar: the window stopped working";
const RELOADED = "page process ended; reloading the page";
const ASKED = "page process ended again within a minute; asking to reload";

// The page processes (WebKitWebProcess) among the program's descendants.
// The main window's page is served by one of them (a pop-up shares the
// main window's): all are killed, so the main page's surely dies.
function webProcesses(root) {
  const children = new Map();
  const names = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const close = stat.lastIndexOf(")");
      const parent = Number(stat.slice(close + 2).split(" ")[1]);
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // Gone.
    }
  }
  const found = [];
  const queue = [root];
  for (let guard = 0; queue.length > 0 && guard < 4096; guard += 1) {
    const pid = queue.shift();
    for (const child of children.get(pid) ?? []) {
      if ((names.get(child) ?? "").startsWith("WebKitWebProces")) found.push(child);
      queue.push(child);
    }
  }
  return found;
}

function killAll(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // Already gone.
    }
  }
}

// The native dialog's X window id, when it is mapped.
function dialogWindow() {
  const tree = spawnSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", timeout: 20_000 });
  const line = tree.status === 0 ? tree.stdout.split("\n").find((l) => l.includes(`"${DIALOG_TITLE}"`)) : null;
  return line ? line.trim().split(/\s+/)[0] : null;
}

const dialogShown = () => dialogWindow() !== null;

// The run's log, wherever under the home's state folder its files are.
function logText(home) {
  const texts = [];
  const walk = (folder, depth) => {
    let entries = [];
    try {
      entries = readdirSync(folder, { withFileTypes: true });
    } catch {
      return;
    }
    for (const entry of entries) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory() && depth < 4) walk(full, depth + 1);
      else if (entry.isFile() && entry.name.endsWith(".log")) texts.push(readFileSync(full, "utf8"));
    }
  };
  walk(path.join(home, "state"), 0);
  return texts.join("\n");
}

const count = (text, line) => text.split("\n").filter((logged) => logged.includes(line)).length;

// The page was loaded anew (the mark set before the death is gone), has
// booted, and answers a native call.
async function pageAnswers(driver) {
  await bootedPage(driver);
  const fresh = await driver.executeScript("return window.__beforeCrash === undefined;");
  check(fresh === true, "the page after the death is the one from before: it was not reloaded");
  const answer = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__QUILLMAR__.appVersion().then((version) => done({ version }), (error) => done({ error: String(error) }));`);
  check(typeof answer?.version === "string" && answer.version.length > 0,
    `the reloaded page's native call: ${JSON.stringify(answer)}`);
}

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const tools = await driverTools();
  if (!which("xwininfo")) {
    console.log("xwininfo is not installed: skipped");
    process.exit(SKIP);
  }
  const artifacts = artifactsFolder();
  const { home, env } = freshHome("quillmar-crash-");
  let run = null;
  try {
    run = await startServedProgram(tools, program, ["--automation"], env);
    let driver = await run.session();
    await bootedPage(driver);
    const first = await waitFor("the page process", () => {
      const found = webProcesses(run.pid);
      return found.length > 0 ? found : null;
    });
    await driver.executeScript("window.__beforeCrash = true;");

    // The first death: the page comes back by itself, and the log says why.
    killAll(first);
    await waitFor("the log says why the page was reloaded", () => count(logText(home), RELOADED) === 1);
    driver = await run.session();
    await pageAnswers(driver);
    await painted(driver);
    saveScreenshot(artifacts, "page-crash-reloaded.png");
    check(!dialogShown(), "a first death asks nothing");

    // A second death within the minute: a native dialog asks. On a machine
    // so slow that a minute passed since the last death, the program
    // rightly reloads once more; the next death then follows at once.
    let killed = first;
    let asked = false;
    for (let round = 0; round < 3 && !asked; round += 1) {
      const reloads = count(logText(home), RELOADED);
      const next = await waitFor("the new page process", () => {
        const now = webProcesses(run.pid).filter((pid) => !killed.includes(pid));
        return now.length > 0 ? now : null;
      });
      killAll(next);
      killed = [...killed, ...next];
      asked = await waitFor("the native dialog asks to reload (or, a minute on, the page reloads)", () => {
        if (dialogShown()) return "asked";
        return count(logText(home), RELOADED) > reloads ? "reloaded" : null;
      }) === "asked";
    }
    check(asked, "a second death within a minute did not ask");
    await waitFor("the native dialog is drawn", () => windowDrawn(dialogWindow()));
    // The dialog's own window: the display's dump shows it unpainted under
    // Xvfb, where the window's own dump does not.
    saveScreenshot(artifacts, "page-crash-dialog.png", dialogWindow());
    await waitFor("the log names the second death", () => count(logText(home), ASKED) === 1);
    console.log("ok: reloaded after the first death, asked after the second");
  } finally {
    if (run) await run.end();
    removeHome(home);
  }
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
