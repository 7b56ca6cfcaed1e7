// The Servers table in the real program under an X server, with the
// loopback fake master of tests/programs/fake_servers.cpp listing 500, 2,000
// and 5,000 fake game servers: "Find servers" is pressed and the page is
// timed from inside.
//
// - painted: from the sweep's end (the page applying its answer) to the end
//   of the first frame that shows the finished list; goal at most 0.5 s.
// - sweep frame: the longest time between two animation frames while the
//   sweep streams rows in; goal at most 50 ms.
// - scroll frame: the work of a frame that draws a scrolled list (from the
//   frame's start to the end of its rendering), over steps of ten rows and
//   jumps across the list; goal (this machine draws without a GPU, so the
//   goal is the engine's own floor): the longest at most 1.25 times the
//   anchor's longest, and the mean at most the anchor's mean.
// - unfold frame: the same for the frame that opens the fold of empty
//   servers (the median of several openings); goal at most 1.5 times the
//   anchor's repaint of its drawn rows.
// - elements: how many elements a drawn live row is made of, beside the
//   anchor's row.
// - floor: on this machine now, an idle frame, a scroll of a few pixels
//   that draws no row, a render of the page that changes nothing, and the
//   engine painting the drawn rows again with nothing built or laid out
//   (what any frame that shows new rows costs at the least).
// - anchor: the same engine in the same window, the page replaced by a bare
//   list as long as the table (rows of plain text at their offsets, those
//   within the same margin of the view drawn), scrolled by the same steps;
//   what the engine itself takes for the scroll frames on this machine, for
//   painting its drawn rows again in another colour, and for being made as
//   much longer at its end as the fold made the table (its new rows drawn).
// - the page's script in the longest sweep frames: its animation-frame and
//   timer callbacks (where the table and the store do their work; the
//   channel's deliveries only queue messages), so that a long frame that
//   is the engine's own shows as such.
//
// Every run keeps its shaders in one cache of this bench's own, as a
// player's machine keeps them from one start to the next: without a GPU,
// the engine's first frame that draws the table compiles its shaders and
// takes 100 to 200 ms, once per machine. A first run of a few servers
// fills the cache; its longest sweep frame is printed as the first start's,
// and no goal applies to it.
//
// Usage: tools/with-x-display dbus-run-session node bench/servers_table.mjs <program>
// <fake-servers> [counts...] (the program built with the shell's test
// hooks). Prints the figures and exits 1 when a goal is missed, 77 when the
// driver is missing.
import { mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import {
  bootedPage, driverTools, freshHome, openmohaaGameFolder, openSession, removeHome, removeTemporary, startFakeServers,
  startProgram, store, waitFor, windowAt,
} from "../tests/e2e/harness.mjs";

const GOALS = Object.freeze({ paintedMs: 500, sweepFrameMs: 50 });
// The table's figures over the anchor's, each pair taken in the same run.
const RATIO_GOALS = Object.freeze({ scrollFrame: 1.25, scrollMean: 1.0, unfold: 1.5 });
const KEY = "bench-key";
const SWEEP_BOUND_MS = 10 * 60 * 1000;
// How many times the fold is opened for its figure.
const UNFOLDS = 7;
// The servers of the first run, which fills the shader cache.
const WARM_UP_COUNT = 100;

// The page's own clocks: the animation-frame intervals while a sweep runs,
// and the moment the sweep's answer is applied (the setter of
// `browse.running`, which the answer turns false).
const INSTRUMENT = `
  const bench = window.__bench = { intervals: [], start: null, end: null, rows: 0 };
  let last = null;
  const loop = (time) => {
    const now = performance.now();
    if (last !== null && bench.start !== null && bench.end === null) bench.intervals.push([now - last, now - bench.start]);
    last = now;
    if (bench.end === null || performance.now() - bench.end < 2000) requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  // The page's own work: how long each animation-frame and timer callback
  // ran while the sweep streamed (at most SPANS of them kept).
  const SPANS = 200000;
  bench.spans = [];
  const timed = (callback) => function (...args) {
    const begin = performance.now();
    try {
      return callback.apply(this, args);
    } finally {
      if (bench.start !== null && bench.end === null && bench.spans.length < SPANS) {
        bench.spans.push([begin - bench.start, performance.now() - begin]);
      }
    }
  };
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => frame(timed(callback));
  const timer = window.setTimeout.bind(window);
  window.setTimeout = (callback, ...rest) => timer(typeof callback === "function" ? timed(callback) : callback, ...rest);
  const watchBrowse = (browse) => {
    if (!browse || typeof browse !== "object") return browse;
    let running = browse.running;
    Object.defineProperty(browse, "running", { configurable: true, enumerable: true, get: () => running, set: (value) => {
      if (running && !value && bench.start !== null && bench.end === null) bench.end = performance.now();
      if (!running && value && bench.start === null) bench.start = performance.now();
      running = value;
    } });
    if (running && bench.start === null) bench.start = performance.now();
    return browse;
  };
  let browse = watchBrowse(state.browse);
  Object.defineProperty(state, "browse", { configurable: true, enumerable: true, get: () => browse,
    set: (value) => { browse = watchBrowse(value); } });
  done(true);`;

// Resolves, at the end of a frame's rendering, with the frame's work in ms:
// `action` runs in the frame's animation-frame callbacks. The frame is
// timed from its own start (the time every callback of the frame is
// given), so that the page's callbacks that ran before this one in the
// same frame count too.
const FRAME = `
  window.__inFrame = (action) => new Promise((resolve) => requestAnimationFrame((time) => {
    const start = Math.min(time, performance.now());
    action();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now() - start);
    channel.port2.postMessage(null);
  }));`;

// Scrolling the pane of id arguments[0]: steps of ten rows, then jumps
// across the list; each figure is the larger of the frame that scrolls and
// the one after it, in which the rows that came into view are drawn.
const SCROLL = `
  const done = arguments[arguments.length - 1];
  const pane = document.getElementById(arguments[0]);
  (async () => {
    const frames = [];
    const step = async (top) => {
      const first = await window.__inFrame(() => { pane.scrollTop = top; });
      const second = await window.__inFrame(() => {});
      frames.push(Math.max(first, second));
    };
    // Small steps first, which stay inside the drawn rows: what the
    // engine's own scrolling and painting costs, without the page.
    for (let i = 1; i <= 5; i += 1) await step(i * 30);
    const small = frames.splice(0).sort((a, b) => a - b)[2];
    for (let i = 1; i <= 60; i += 1) await step(i * 410);
    const far = pane.scrollHeight - pane.clientHeight;
    for (const share of [0.9, 0.1, 0.5, 0.75, 0.25, 1, 0]) await step(Math.round(far * share));
    done({ frames, small });
  })().catch((error) => done({ failed: String(error) }));`;

// The median over 30 frames of painting again, in another colour, the rows
// that match arguments[0] (no row built, nothing laid out).
const REPAINT = `
  const done = arguments[arguments.length - 1];
  const [rows] = arguments;
  (async () => {
    const tint = document.createElement("style");
    tint.textContent = \`.bench-tint \${rows}, .bench-tint \${rows} * { color: #f44 !important; }\`;
    document.head.append(tint);
    const repaints = [];
    for (let i = 0; i < 30; i += 1) {
      const first = await window.__inFrame(() => document.body.classList.toggle("bench-tint"));
      repaints.push(Math.max(first, await window.__inFrame(() => {})));
    }
    document.body.classList.remove("bench-tint");
    tint.remove();
    done([...repaints].sort((a, b) => a - b)[15]);
  })().catch((error) => done({ failed: String(error) }));`;

// The elements of each row that matches arguments[0], itself included: the
// fewest, the most and the mean.
const ELEMENTS = `
  const counts = [...document.querySelectorAll(arguments[0])].map((row) => row.querySelectorAll("*").length + 1);
  return counts.length === 0 ? null
    : { least: Math.min(...counts), most: Math.max(...counts), mean: counts.reduce((a, b) => a + b, 0) / counts.length };`;

// The anchor: the page replaced by a bare list of arguments[0] rows, in the
// place and size of the table's pane, each row as tall as a drawn live row
// with seven cells of plain text, and only the rows within the table's
// margin of the view drawn (rows that stay are kept, as the table keeps
// them). Ends the page.
const BARE = `
  const done = arguments[arguments.length - 1];
  let [count] = arguments;
  Promise.all([import("./features/servers/table.js"), import("./features/servers/row-window.js")])
    .then(([{ OVERSCAN_PX: margin }, { DEFAULT_ROW_PX }]) => {
  const live = document.querySelector("#servers-list tbody tr[data-kind=live]");
  const rowPx = Math.round(live?.getBoundingClientRect().height ?? DEFAULT_ROW_PX);
  const box = document.getElementById("servers-list").getBoundingClientRect();
  const style = document.createElement("style");
  style.textContent = "body { margin: 0; font: 14px sans-serif; background: #15171a; color: #d8d4c8; }"
    + " #bare-pane { position: fixed; overflow: auto; } #bare-body { position: relative; }"
    + " .bare-row { position: absolute; left: 0; right: 0; display: grid; align-items: center;"
    + " grid-template-columns: 56px minmax(0, 1fr) 90px 150px 110px 70px 70px; border-bottom: 1px solid #2a2d31; }"
    + " .bare-row span { padding: 4px 10px; white-space: nowrap; overflow: hidden; }";
  document.head.replaceChildren(style);
  const pane = document.createElement("div");
  pane.id = "bare-pane";
  Object.assign(pane.style, { left: box.left + "px", top: box.top + "px", width: box.width + "px", height: box.height + "px" });
  const body = document.createElement("div");
  body.id = "bare-body";
  body.style.height = count * rowPx + "px";
  pane.append(body);
  document.body.replaceChildren(pane);
  const drawn = new Map();
  const row = (index) => {
    const element = document.createElement("div");
    element.className = "bare-row";
    element.style.top = index * rowPx + "px";
    element.style.height = rowPx - 1 + "px";
    for (const text of ["\u2606", "Server " + index + " | Objective and Team Match | 24/7", (index % 33) + "/32",
      "obj/obj_team" + (index % 4), "Objective", String(20 + (index % 180)), "2.15"]) {
      const cell = document.createElement("span");
      cell.textContent = text;
      element.append(cell);
    }
    return element;
  };
  const draw = () => {
    const first = Math.max(0, Math.floor((pane.scrollTop - margin) / rowPx));
    const end = Math.min(count, Math.ceil((pane.scrollTop + pane.clientHeight + margin) / rowPx));
    for (const [index, element] of drawn) {
      if (index < first || index >= end) {
        element.remove();
        drawn.delete(index);
      }
    }
    for (let index = first; index < end; index += 1) {
      if (!drawn.has(index)) {
        const element = row(index);
        drawn.set(index, element);
        body.append(element);
      }
    }
  };
  // The list made \`length\` rows long, and drawn again.
  window.__bareLength = (length) => {
    count = length;
    body.style.height = count * rowPx + "px";
    draw();
  };
  // As the table does: a scroll draws at the next frame.
  let asked = false;
  pane.addEventListener("scroll", () => {
    if (asked) return;
    asked = true;
    requestAnimationFrame(() => { asked = false; draw(); });
  }, { passive: true });
  draw();
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  }).catch((error) => done({ failed: String(error) }));`;

async function measure(tools, program, fakeServers, count, shaders) {
  const servers = await startFakeServers(fakeServers, KEY, count, 1800);
  const { home, env } = freshHome("quillmar-bench-table-");
  delete env.MESA_SHADER_CACHE_DISABLE;
  env.MESA_SHADER_CACHE_DIR = shaders;
  let run = null;
  try {
    run = await startProgram(tools, program, ["--automation",
      "--setting", `master.address=127.0.0.1:${servers.port}`, "--setting", `master.key.mohaa=${KEY}`], env);
    const { driver } = run;
    await driver.manage().setTimeouts({ script: SWEEP_BOUND_MS });
    await bootedPage(driver);
    await windowAt(driver, { width: 1280, height: 800 });
    const folder = openmohaaGameFolder(home);
    await openSession(driver, folder);
    await waitFor("the Servers section shows", () => driver.executeScript(
      "return getComputedStyle(document.getElementById('servers-toolbar')).display !== 'none';"));
    await store(driver, INSTRUMENT);
    await driver.executeScript(FRAME);

    await driver.executeScript("document.getElementById('servers-refresh').click();");
    // The end of the sweep, then the first frame that shows its list.
    const painted = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const bench = window.__bench;
      const table = document.querySelector("#servers-list table");
      const wait = () => {
        if (bench.end === null) { setTimeout(wait, 5); return; }
        const check = () => requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            // (A table that does not tell its row count is counted by its rows.)
            const rows = table.hasAttribute("aria-rowcount") ? Number(table.getAttribute("aria-rowcount")) - 1
              : table.tBodies[0].rows.length;
            if (rows <= 0 || table.classList.contains("hidden")) { check(); return; }
            done({ paintedMs: performance.now() - bench.end, sweepMs: bench.end - bench.start, rows,
              drawn: table.tBodies[0].rows.length, intervals: bench.intervals, spans: bench.spans });
          };
          channel.port2.postMessage(null);
        });
        check();
      };
      wait();`);
    const sorted = [...painted.intervals].sort((a, b) => a[0] - b[0]);
    const sweepFrameMs = sorted.at(-1)?.[0] ?? 0;
    const p95 = sorted[Math.floor(sorted.length * 0.95)]?.[0] ?? 0;
    // An interval [at - length, at]: the page's callbacks that ran in it.
    const script = (length, at) => painted.spans.filter(([begin, took]) => begin >= at - length - 1 && begin + took <= at + 1)
      .reduce((sum, [, took]) => sum + took, 0);
    const longest = sorted.slice(-3).reverse().map(([length, at]) => `${Math.round(length)} ms at ${(at / 1000).toFixed(1)} s `
      + `(the page's script ${Math.round(script(length, at))} ms)`);

    const scroll = await driver.executeAsyncScript(SCROLL, "servers-list");
    if (!Array.isArray(scroll.frames)) throw new Error(`scrolling: ${JSON.stringify(scroll)}`);
    const elements = await driver.executeScript(ELEMENTS, "#servers-list tbody tr[data-kind=live]");

    // What a frame costs on this machine now with nothing to do, what a
    // render of the page costs when nothing changed, and what the engine
    // takes to paint the drawn rows again when only their text's colour
    // changed (no row built, nothing laid out): the floor under the figures
    // above, the last one under any frame that shows new rows.
    const floor = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import("./lib/store.js").then(async ({ update }) => {
        const idle = [];
        for (let i = 0; i < 30; i += 1) idle.push(await window.__inFrame(() => {}));
        const renders = [];
        for (let i = 0; i < 30; i += 1) {
          const start = performance.now();
          update(() => {});
          renders.push(performance.now() - start);
        }
        const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
        done({ idleFrameMs: median(idle), renderMs: median(renders) });
      }).catch((error) => done({ failed: String(error) }));`);

    const repaintMs = await driver.executeAsyncScript(REPAINT, "#servers-list tbody tr");
    if (typeof repaintMs !== "number") throw new Error(`repainting: ${JSON.stringify(repaintMs)}`);

    // Opening the fold of the empty servers, at the end of the list, done
    // UNFOLDS times (the fold closed again between them, out of the
    // figures): the median, so that one frame a busy machine stretched
    // does not make the figure.
    const unfold = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const [times] = arguments;
      const pane = document.getElementById("servers-list");
      import("./lib/store.js").then(async ({ update }) => {
        const count = () => {
          const table = document.querySelector("#servers-list table");
          return table.hasAttribute("aria-rowcount") ? Number(table.getAttribute("aria-rowcount")) : table.tBodies[0].rows.length;
        };
        const runs = [];
        for (let run = 0; run < times; run += 1) {
          if (run > 0) update((s) => { s.showEmpty = false; });
          for (let i = 0; i < 3; i += 1) await window.__inFrame(() => {});
          pane.scrollTop = pane.scrollHeight;
          for (let i = 0; i < 3; i += 1) await window.__inFrame(() => {});
          const fold = document.querySelector("#servers-list tbody tr[data-kind=fold] button");
          if (!fold) { done({ failed: "no fold drawn at the end of the list" }); return; }
          const before = count();
          let script = 0;
          const first = await window.__inFrame(() => {
            const start = performance.now();
            fold.click();
            script = performance.now() - start;
          });
          const second = await window.__inFrame(() => {});
          runs.push({ frameMs: Math.max(first, second), scriptMs: script, opened: count() - before + 1 });
        }
        runs.sort((a, b) => a.frameMs - b.frameMs);
        done({ ...runs[Math.floor(runs.length / 2)], all: runs.map((entry) => entry.frameMs) });
      }).catch((error) => done({ failed: String(error) }));`, UNFOLDS);
    if (unfold.failed) throw new Error(`unfolding: ${unfold.failed}`);

    // Last, as it ends the page: the anchor, scrolled by the same steps.
    const built = await driver.executeAsyncScript(BARE, painted.rows);
    if (built !== true) throw new Error(`the bare list: ${JSON.stringify(built)}`);
    const bare = await driver.executeAsyncScript(SCROLL, "bare-pane");
    if (!Array.isArray(bare.frames)) throw new Error(`scrolling the bare list: ${JSON.stringify(bare)}`);
    const bareElements = await driver.executeScript(ELEMENTS, "#bare-body .bare-row");
    const bareRepaintMs = await driver.executeAsyncScript(REPAINT, "#bare-body .bare-row");
    if (typeof bareRepaintMs !== "number") throw new Error(`repainting the bare list: ${JSON.stringify(bareRepaintMs)}`);
    // The engine's own cost of what an unfolding asks of it: the bare list,
    // scrolled to its end, made longer by as many rows as the fold opened
    // and its new rows in the margin drawn (the median of as many tries).
    const bareLongerMs = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const [rows, opened, times] = arguments;
      const pane = document.getElementById("bare-pane");
      (async () => {
        const frames = [];
        for (let run = 0; run < times; run += 1) {
          window.__bareLength(rows);
          for (let i = 0; i < 3; i += 1) await window.__inFrame(() => {});
          pane.scrollTop = pane.scrollHeight;
          for (let i = 0; i < 3; i += 1) await window.__inFrame(() => {});
          const first = await window.__inFrame(() => window.__bareLength(rows + opened));
          frames.push(Math.max(first, await window.__inFrame(() => {})));
        }
        done(frames.sort((a, b) => a - b)[Math.floor(frames.length / 2)]);
      })().catch((error) => done({ failed: String(error) }));`, painted.rows, unfold.opened - 1, UNFOLDS);
    if (typeof bareLongerMs !== "number") throw new Error(`lengthening the bare list: ${JSON.stringify(bareLongerMs)}`);

    return {
      count,
      rows: painted.rows,
      drawn: painted.drawn,
      sweepMs: painted.sweepMs,
      paintedMs: painted.paintedMs,
      sweepFrameMs,
      sweepFrameP95: p95,
      longest,
      frames: painted.intervals.length,
      scrollFrameMs: Math.max(...scroll.frames),
      scrollMean: mean(scroll.frames),
      scrollFloorMs: scroll.small,
      bareScrollMs: Math.max(...bare.frames),
      bareScrollMean: mean(bare.frames),
      unfoldFrameMs: unfold.frameMs,
      unfoldFrames: unfold.all,
      unfoldScriptMs: unfold.scriptMs,
      unfolded: unfold.opened,
      idleFrameMs: floor.idleFrameMs,
      renderMs: floor.renderMs,
      repaintMs,
      bareRepaintMs,
      bareLongerMs,
      elements,
      bareElements,
      ratios: {
        scrollFrame: Math.max(...scroll.frames) / Math.max(...bare.frames),
        scrollMean: mean(scroll.frames) / mean(bare.frames),
        unfold: unfold.frameMs / bareRepaintMs,
      },
    };
  } finally {
    if (run) await run.end();
    await servers.end();
    removeHome(home);
  }
}

const ms = (value) => `${value.toFixed(1)} ms`;
const mean = (list) => list.reduce((sum, value) => sum + value, 0) / list.length;

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const fakeServers = path.resolve(process.argv[3] ?? "");
  const counts = process.argv.length > 4 ? process.argv.slice(4).map(Number) : [500, 2000, 5000];
  const tools = await driverTools();
  const shaders = mkdtempSync(path.join(os.tmpdir(), "quillmar-bench-shaders-"));
  try {
    const first = await measure(tools, program, fakeServers, WARM_UP_COUNT, shaders);
    console.log(`the first start (${WARM_UP_COUNT} servers, the shaders compiled): longest frame during the sweep `
      + `${ms(first.sweepFrameMs)}; the longest: ${first.longest.join(", ")}`);
    await measureCounts(tools, program, fakeServers, counts, shaders);
  } finally {
    removeTemporary(shaders, "the shader cache");
  }
}

async function measureCounts(tools, program, fakeServers, counts, shaders) {
  const missed = [];
  for (const count of counts) {
    const result = await measure(tools, program, fakeServers, count, shaders);
    console.log(`${count} servers: sweep ${(result.sweepMs / 1000).toFixed(1)} s over ${result.frames} frames, `
      + `${result.rows} rows listed (${result.drawn} drawn)`);
    console.log(`  painted ${ms(result.paintedMs)} after the sweep's end (goal ${GOALS.paintedMs} ms)`);
    console.log(`  longest frame during the sweep ${ms(result.sweepFrameMs)}, 95th percentile `
      + `${ms(result.sweepFrameP95)} (goal ${GOALS.sweepFrameMs} ms); the longest: ${result.longest.join(", ")}`);
    const { ratios } = result;
    const times = (value) => `${value.toFixed(2)}×`;
    console.log(`  scroll frame at most ${ms(result.scrollFrameMs)}, mean ${ms(result.scrollMean)}`);
    console.log(`  the bare list in the same engine, the same steps: scroll frame at most ${ms(result.bareScrollMs)}, `
      + `mean ${ms(result.bareScrollMean)} (the table's: ${times(ratios.scrollFrame)} at most, goal ${times(RATIO_GOALS.scrollFrame)}; `
      + `${times(ratios.scrollMean)} the mean, goal ${times(RATIO_GOALS.scrollMean)})`);
    console.log(`  unfolding ${result.unfolded} empty servers: ${ms(result.unfoldFrameMs)} (the median of `
      + `${result.unfoldFrames.map(Math.round).join(", ")}; the page's script ${ms(result.unfoldScriptMs)}), `
      + `${times(ratios.unfold)} the bare list's `
      + `repaint of its drawn rows ${ms(result.bareRepaintMs)} (goal ${times(RATIO_GOALS.unfold)}); the bare list made as `
      + `much longer at its end: ${ms(result.bareLongerMs)} (the table's unfolding ${times(result.unfoldFrameMs / result.bareLongerMs)} that)`);
    const shape = (e) => (e ? `${e.least}${e.most !== e.least ? ` to ${e.most}` : ""} (mean ${e.mean.toFixed(1)})` : "none");
    console.log(`  elements a live row: ${shape(result.elements)}; a bare row: ${shape(result.bareElements)}`);
    console.log(`  floor: an idle frame ${ms(result.idleFrameMs)}, a scroll that draws no row ${ms(result.scrollFloorMs)}, `
      + `a render with nothing changed ${ms(result.renderMs)}, the drawn rows painted again in another colour ${ms(result.repaintMs)} (medians)`);
    for (const goal of Object.keys(GOALS)) {
      if (result[goal] > GOALS[goal]) missed.push(`${count} servers: ${goal} ${ms(result[goal])}`);
    }
    for (const goal of Object.keys(RATIO_GOALS)) {
      if (ratios[goal] > RATIO_GOALS[goal]) missed.push(`${count} servers: ${goal} ${times(ratios[goal])} the bare list's`);
    }
  }
  if (missed.length > 0) {
    console.log(`missed: ${missed.join("; ")}`);
    process.exitCode = 1;
  }
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
