// The memory the alert pop-up costs: the proportional set size of the real
// program and its WebKit processes before and after the first pop-up,
// under an X server. The pop-up's page shares the main page's web process,
// so the goal is an increase of at most 15% (a web process of its own would
// add about 240 MB).
//
// Usage: tools/with-x-display dbus-run-session node bench/popup.mjs <program>
// (the program built with the shell's test hooks). Prints the figures and
// exits 1 when the goal is missed, 77 when the driver is missing.
import path from "node:path";

import { bootedPage, driverTools, freshHome, painted, programPids, removeHome, startProgram, waitFor }
  from "../tests/e2e/harness.mjs";
import { footprint } from "./processes.mjs";

const GOAL = 0.15;

const settle = () => new Promise((resolve) => setTimeout(resolve, 3000));

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const tools = await driverTools();
  const { home, env } = freshHome("quillmar-bench-popup-");
  let session = null;
  try {
    session = await startProgram(tools, program, ["--automation"], env);
    const { driver } = session;
    await bootedPage(driver);
    await painted(driver);
    await settle();
    const [pid] = programPids(program, home);
    const before = footprint(pid);

    const shown = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__QUILLMAR__.invoke("show_alert_popup", { card: { eventId: "bench", game: "allied_assault",
        address: "127.0.0.1:12203", hostname: "Omaha Beach", count: 3 }, sound: false }).then(done, done);`);
    if (shown !== true) throw new Error(`show_alert_popup: ${shown}`);
    await waitFor("the pop-up draws", async () => {
      const main = await driver.getWindowHandle();
      const other = (await driver.getAllWindowHandles()).find((h) => h !== main);
      return other !== undefined;
    });
    await settle();
    const after = footprint(pid);

    const increase = (after.total - before.total) / before.total;
    const line = (f) => f.processes.map((p) => `${p.name}:${Math.round(p.pss / 1024)}MB`).join(" ");
    console.log(`before: ${Math.round(before.total / 1024)} MB (${line(before)})`);
    console.log(`after:  ${Math.round(after.total / 1024)} MB (${line(after)})`);
    console.log(`the first pop-up adds ${(increase * 100).toFixed(1)}% (goal: at most ${GOAL * 100}%)`);
    if (increase > GOAL) process.exitCode = 1;
  } finally {
    if (session) await session.end();
    removeHome(home);
  }
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
