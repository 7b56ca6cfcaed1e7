// The alert pop-up and notifications in the real program under an X server
// and a private session bus, driven through WebKitWebDriver: a player alert
// shows the pop-up at the bottom right, above the others, out of the
// taskbar and never taking the input focus (read with xprop and xwininfo);
// Join in the pop-up opens the alert's server in the main window; with
// "System notification" the test alert reaches dunst. Screenshots of the
// display are kept.
//
// Usage: node alerts.mjs <program>. Exit 77 when the driver, xwd, xprop,
// dunst or selenium-webdriver is missing.
import { spawn, spawnSync } from "node:child_process";
import path from "node:path";

import {
  artifactsFolder, bootedPage, check, driverTools, freshHome, painted, removeHome, saveScreenshot, SKIP,
  startProgram, waitFor, which,
} from "./harness.mjs";

const run = (program, args) => spawnSync(program, args, { encoding: "utf8", timeout: 20_000 });

// The X window of the pop-up: its id, from the tree of mapped windows.
function popupWindow() {
  const tree = run("xwininfo", ["-root", "-tree"]).stdout ?? "";
  const line = tree.split("\n").find((l) => l.includes('"Quillmar alert"'));
  return line ? line.trim().split(/\s+/)[0] : null;
}

function windowInfo(id) {
  const text = run("xwininfo", ["-id", id]).stdout ?? "";
  const value = (label) => Number((text.match(new RegExp(`${label}:\\s+(-?\\d+)`)) ?? [])[1]);
  return {
    x: value("Absolute upper-left X"), y: value("Absolute upper-left Y"), width: value("Width"),
    height: value("Height"), viewable: text.includes("IsViewable"),
  };
}

function screenSize() {
  const text = run("xwininfo", ["-root"]).stdout ?? "";
  return { width: Number(text.match(/Width:\s+(\d+)/)[1]), height: Number(text.match(/Height:\s+(\d+)/)[1]) };
}

// The height the pop-up page measured for its cards, or null when the
// driver does not list the pop-up's view.
async function popupHeight(driver) {
  const main = await driver.getWindowHandle();
  const other = (await driver.getAllWindowHandles()).find((h) => h !== main);
  if (!other) return null;
  await driver.switchTo().window(other);
  const height = await waitFor("the pop-up draws its card", () => driver.executeScript(`
    const root = document.getElementById("popup");
    return document.querySelectorAll(".popup-card").length === 1 ? Math.round(root.getBoundingClientRect().height) : null;`));
  await driver.switchTo().window(main);
  return height;
}

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  for (const tool of ["xprop", "xwininfo", "dunst", "dunstctl"]) {
    if (!which(tool)) {
      console.log(`${tool} is not installed: skipped`);
      process.exit(SKIP);
    }
  }
  const tools = await driverTools();
  const { home, env } = freshHome("quillmar-alerts-");
  const artifacts = artifactsFolder();
  const dunst = spawn("dunst", ["-config", "/dev/null"], { env, stdio: "ignore" });
  let session = null;
  try {
    await waitFor("dunst answers", () => run("dunstctl", ["is-paused"]).status === 0);
    session = await startProgram(tools, program, ["--automation"], env);
    const { driver } = session;
    await bootedPage(driver);

    // An installation to show, an arrival of a watched server, and a record
    // of what the main page hears.
    const eventId = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__heard = [];
      window.__QUILLMAR__.listen("quillmar://player-alert-open", (e) => window.__heard.push(e.payload));
      Promise.all([import("./lib/store.js"), import("./features/alerts/arrival-events.js")]).then(([store, arrivals]) => {
        store.update((s) => { s.install = { root: "/nowhere/mohaa", playable: ["allied_assault"] }; });
        const event = arrivals.recordArrival({ game: "allied_assault", address: "127.0.0.1:12203", queryPort: 12300,
          hostname: "Omaha Beach", threshold: 1 }, 3, "obj/obj_team2 · Objective · 42 ms");
        done(event.id);
      });`);
    const shown = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__QUILLMAR__.invoke("show_alert_popup", { card: { eventId: arguments[0], game: "allied_assault",
        address: "127.0.0.1:12203", hostname: "Omaha Beach", count: 3, title: null,
        detail: "obj/obj_team2 · Objective · 42 ms" }, sound: false }).then((v) => done({ v }), (e) => done({ e }));`,
    eventId);
    check(shown.v === true, `show_alert_popup: ${JSON.stringify(shown)}`);

    const id = await waitFor("the pop-up is shown", () => {
      const found = popupWindow();
      return found && windowInfo(found).viewable ? found : null;
    });
    const screen = screenSize();
    const box = await waitFor("the pop-up is placed", () => {
      const info = windowInfo(id);
      return info.height > 50 && info.x + info.width === screen.width - 16 ? info : null;
    });
    check(box.width === 360, `pop-up width ${box.width}`);
    const drawn = await popupHeight(driver);
    // The window takes its cards' height and is then moved up to keep its
    // bottom at the margin: two requests, so the place is read once both
    // have landed.
    let last = box;
    await waitFor("the pop-up at its cards' height with its bottom 16 px above the screen's", () => {
      last = windowInfo(id);
      const tall = drawn === null || Math.abs(last.height - drawn) <= 1;
      return tall && last.y + last.height === screen.height - 16;
    }).catch((error) => {
      console.log(`pop-up last at ${JSON.stringify(last)} on ${JSON.stringify(screen)}, cards ${drawn}`);
      throw error;
    });
    const props = run("xprop", ["-id", id, "_NET_WM_STATE", "WM_HINTS", "_NET_WM_WINDOW_TYPE"]).stdout;
    check(/_NET_WM_STATE_ABOVE/.test(props), `keep-above: ${props}`);
    check(/_NET_WM_STATE_SKIP_TASKBAR/.test(props), `skip taskbar: ${props}`);
    check(/Client accepts input or input focus: False/.test(props), `input hint: ${props}`);
    check(/_NET_WM_WINDOW_TYPE_NOTIFICATION/.test(props), `window type: ${props}`);
    await painted(driver);
    await new Promise((resolve) => setTimeout(resolve, 500));
    saveScreenshot(artifacts, "alert-popup.png");

    // Join in the pop-up: the main page hears it and opens the server.
    const main = await driver.getWindowHandle();
    const handles = await driver.getAllWindowHandles();
    const popupHandle = handles.find((h) => h !== main);
    if (popupHandle) {
      await driver.switchTo().window(popupHandle);
      await waitFor("the pop-up draws its card", () =>
        driver.executeScript(`return document.querySelectorAll(".popup-card").length === 1;`));
      await driver.executeScript(`document.querySelector(".popup-card__actions .btn--primary").click();`);
      await driver.switchTo().window(main);
      const heard = await waitFor("the main page hears the join", () =>
        driver.executeScript(`return window.__heard.length > 0 ? window.__heard : null;`));
      check(heard[0].eventId === eventId && heard[0].join === true, `heard ${JSON.stringify(heard)}`);
      // The server does not answer here: the main window says so.
      const title = await waitFor("the server is opened", () => driver.executeScript(`
        const dialog = document.getElementById("info-dialog");
        return dialog.open ? document.getElementById("info-dialog-title").textContent : null;`));
      check(title === "Server unavailable", `dialog ${title}`);
      await waitFor("the pop-up hides", () => !windowInfo(id).viewable);
      await driver.executeScript(`document.getElementById("info-dialog").close();`);
    } else {
      console.log("note: the driver does not list the pop-up's view: Join is not clicked");
    }

    // "System notification": the test alert from Settings reaches dunst.
    await driver.executeScript(`document.getElementById("settings-btn").click();`);
    await waitFor("Settings opens", () => driver.executeScript(`return document.getElementById("info-dialog").open;`));
    await driver.executeScript(`
      const style = document.getElementById("settings-alert-style");
      style.value = "system";
      style.dispatchEvent(new Event("change"));`);
    await driver.executeScript(`[...document.querySelectorAll("#info-dialog-body button")]
      .find((b) => b.textContent === "Send test alert").click();`);
    const history = await waitFor("dunst shows the test alert", () => {
      const displayed = run("dunstctl", ["count", "displayed"]).stdout.trim();
      const waiting = run("dunstctl", ["count", "waiting"]).stdout.trim();
      return Number(displayed) + Number(waiting) > 0 ? displayed : null;
    });
    check(Number(history) >= 1, "no notification");
    await painted(driver);
    saveScreenshot(artifacts, "alert-notification.png");
    console.log("alerts in the real program: passed");
  } finally {
    if (session) await session.end();
    dunst.kill("SIGTERM");
    removeHome(home);
  }
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
