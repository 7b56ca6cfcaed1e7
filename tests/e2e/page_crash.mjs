// The main window's page process killed under the real program: the window
// reloads its page by itself (the page boots again and the log says why),
// and a second death within a minute asks with a native dialog whose title
// xwininfo finds on the display.
//
// Usage: node page_crash.mjs <program> (built with the shell's test hooks).
// Exit 77 skips the run when the driver, xwd or selenium-webdriver is
// missing.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

import {
  artifactsFolder, bootedPage, check, driverTools, freshHome, painted, programPids, removeHome, saveScreenshot,
  startProgram, waitFor, which,
} from "./harness.mjs";

const DIALOG_TITLE = "Quillmar: the window stopped working";

// The page processes (WebKitWebProcess) among the program's descendants.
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

function dialogShown() {
  const tree = spawnSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", timeout: 20_000 });
  return tree.status === 0 && tree.stdout.includes(`"${DIALOG_TITLE}"`);
}

// The run's log files, wherever under the home's state folder they are.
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

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const tools = await driverTools();
  if (!which("xwininfo")) {
    console.log("xwininfo is not installed: skipped");
    process.exit(77);
  }
  const artifacts = artifactsFolder();
  const { home, env } = freshHome("quillmar-crash-");
  let run = null;
  try {
    run = await startProgram(tools, program, ["--automation"], env);
    const { driver } = run;
    await bootedPage(driver);
    const [main] = programPids(program, home);
    check(main !== undefined, "the program's process");
    const first = await waitFor("the page process", () => (webProcesses(main).length > 0 ? webProcesses(main) : null));
    await driver.executeScript("window.__beforeCrash = true;");

    // The first death: the page comes back by itself.
    for (const pid of first) process.kill(pid, "SIGKILL");
    await waitFor("the page is loaded again", async () => {
      const fresh = await driver.executeScript("return window.__beforeCrash === undefined && document.readyState === 'complete';");
      return fresh === true;
    });
    await bootedPage(driver);
    await painted(driver);
    saveScreenshot(artifacts, "page-crash-reloaded.png");
    check(!dialogShown(), "a first death asks nothing");
    await waitFor("the log says why the page was reloaded",
      () => logText(home).includes("page process ended; reloading the page"));

    // A second death within the minute: a native dialog asks.
    const second = await waitFor("the new page process", () => {
      const now = webProcesses(main).filter((pid) => !first.includes(pid));
      return now.length > 0 ? now : null;
    });
    for (const pid of second) process.kill(pid, "SIGKILL");
    await waitFor("the native dialog asks to reload", () => dialogShown());
    saveScreenshot(artifacts, "page-crash-dialog.png");
    check(logText(home).includes("page process ended again within a minute; asking to reload"),
      "the log names the second death");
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
