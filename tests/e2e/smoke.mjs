// Smoke run of the real program under an X server, driven through
// WebKitWebDriver: with a fresh home the program starts, the main page
// boots on the first-run screen, native commands answer through the
// bridge, Settings opens from the keyboard, and the program quits when its
// window closes. One screenshot of the X display (the main window with
// Settings open) is kept per run.
//
// Usage: node smoke.mjs <program>   (the program built with the shell's
// test hooks, so that it accepts "--automation"). Exit 77 skips the run
// when the driver, xwd or selenium-webdriver is missing.
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import {
  artifactsFolder, bootedPage, check, driverTools, freshHome, painted, programPids, removeHome, saveScreenshot,
  startProgram, waitFor,
} from "./harness.mjs";

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const tools = await driverTools();
  const { Key } = tools.webdriver;
  const { home, env } = freshHome("quillmar-smoke-");
  const artifacts = artifactsFolder();

  let run = null;
  try {
    run = await startProgram(tools, program, ["--automation"], env);
    const { driver } = run;

    // The program starts and the main page boots on the first-run screen.
    const boot = await bootedPage(driver);
    check(boot.firstRun && !boot.frame, `first-run screen expected, saw ${JSON.stringify(boot)}`);

    // Native commands answer through the bridge.
    const answers = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const q = window.__QUILLMAR__;
      const settle = (p) => p.then((ok) => ({ ok }), (error) => ({ error }));
      Promise.all([settle(q.appVersion()), settle(q.invoke("app_log_files", {}))]).then(done);`);
    check(answers[0].ok === "0.8.0", `version: ${JSON.stringify(answers[0])}`);
    // The log files, once the log is set up at start: this run's log under
    // the fresh home's state folder. A program whose log is not set up yet
    // still has to route the command to the dispatcher, not refuse it.
    if ("ok" in answers[1]) {
      const logs = answers[1].ok;
      check(logs && typeof logs.current === "string" && logs.current.startsWith(`${home}/state/`)
        && logs.current.endsWith("quillmar.log") && typeof logs.previous === "string",
      `app_log_files: ${JSON.stringify(answers[1])}`);
      // An error a feature does not handle reaches this log: one thrown
      // inside a fire-and-forget step, and a rejection nobody caught.
      await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        import("./lib/page-errors.js").then(({ quietly }) => {
          quietly(() => { throw new TypeError("smoke: the feature threw"); });
          Promise.reject(new Error("smoke: nobody caught this"));
          done();
        });`);
      const logged = () => {
        try {
          return readFileSync(logs.current, "utf8").split("\n").filter((line) => line.includes("a page reported an error"));
        } catch {
          return [];
        }
      };
      const lines = await waitFor("the page's errors in the native log", () => {
        const seen = logged();
        return seen.some((line) => line.includes("TypeError: smoke: the feature threw"))
          && seen.some((line) => line.includes("smoke: nobody caught this")) ? seen : null;
      });
      check(lines.every((line) => line.includes("WARN") && line.includes("index.html")), `the log's lines: ${lines}`);
    } else {
      check(!String(answers[1].error).includes("not allowed by ACL"), `app_log_files refused: ${answers[1].error}`);
      console.log(`note: app_log_files is not served yet: ${answers[1].error}`);
    }


    // Settings opens from the keyboard once a session is ready (no setup
    // card can be accepted here: no game folder exists in a fresh home).
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import("./lib/store.js").then(({ update }) => {
        update((s) => { s.install = { root: "/nowhere/mohaa", playable: ["allied_assault"] }; });
        done();
      });`);
    await driver.executeScript(`document.getElementById("settings-btn").focus();`);
    await driver.actions().sendKeys(Key.ENTER).perform();
    const title = await waitFor("Settings opens", () => driver.executeScript(`
      const dialog = document.getElementById("info-dialog");
      return dialog.open ? document.getElementById("info-dialog-title").textContent : null;`));
    check(title === "Settings", `dialog title ${title}`);
    // The screenshot once the window has painted the open panel.
    await painted(driver);
    saveScreenshot(artifacts);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor("Escape closes Settings", () =>
      driver.executeScript(`return !document.getElementById("info-dialog").open;`));

    // Closing the last window quits the program.
    const pids = programPids(program);
    check(pids.length > 0, "the program's process was not found");
    await driver.close();
    await waitFor("the program quits", () => programPids(program).length === 0);
    writeFileSync(path.join(artifacts, "smoke.txt"), `ok ${new Date().toISOString()}\n`);
    console.log(`ok: smoke run passed; screenshot in ${artifacts}`);
  } finally {
    if (run) await run.end();
    removeHome(home);
  }
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
