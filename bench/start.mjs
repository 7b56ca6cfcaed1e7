// What a start costs: the player's build of Quillmar (`make run`'s build,
// no test hooks) beside a bare WebKitGTK window that serves the same page
// files (bench/start_window.c), started in turn, each with a fresh home so
// that the first-run card shows. For each start it takes
//   - the time from the start to the main window's first map,
//   - the time to the first frame after the page loaded (the first-run
//     card's first paint), and
//   - the processor time the process and its children used by then, which
//     a loaded machine disturbs less than the clock, and
//   - the proportional set size of the process and every process below it
//     (the web and network processes), once the card has painted and the
//     start has settled,
// and prints the medians and the program's ratio to the bare window. The goal
// is at most 1.03 times the bare window for the card's paint and for the
// memory; the run fails (status 1) when it is missed.
//
// The program's times come from its own log (QUILLMAR_LOG with
// quillmar_app::window at debug: "window mapped", "page painted"); the bare
// window prints the same two moments, taken the same way.
//
// Usage: tools/with-x-display dbus-run-session node bench/start.mjs <bare window> <program> [runs]
// (`cmake --build build --target bench_start` does this with build/run's
// program). Runs defaults to 10 starts of each.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { children, footprint } from "./processes.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const GOAL = 1.03;
const START_BOUND_MS = 60_000;
// After the card's paint: the start's own work (the first commands, the web
// process's caches) settles before the memory is taken.
const SETTLE_MS = 3000;

const nowMicros = () => Math.round((performance.timeOrigin + performance.now()) * 1000);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freshHome() {
  const home = mkdtempSync(path.join(os.tmpdir(), "quillmar-bench-start-"));
  mkdirSync(`${home}/run`, { mode: 0o700 });
  return {
    home,
    env: {
      ...process.env, HOME: home, XDG_DATA_HOME: `${home}/data`, XDG_CONFIG_HOME: `${home}/config`,
      XDG_CACHE_HOME: `${home}/cache`, XDG_STATE_HOME: `${home}/state`, XDG_RUNTIME_DIR: `${home}/run`,
      MESA_SHADER_CACHE_DISABLE: "true", NO_AT_BRIDGE: "1", GDK_BACKEND: "x11", GSETTINGS_BACKEND: "memory",
      GTK_USE_PORTAL: "0",
    },
  };
}

const TICKS_PER_SECOND = 100;

// The processor time, in ms, the process and every process below it have
// used so far (user and system).
function processorTime(root) {
  let ticks = 0;
  const queue = [root];
  let seen = 0;
  while (queue.length > 0 && seen < 64) {
    const pid = queue.shift();
    ++seen;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      continue;
    }
    queue.push(...children(pid));
  }
  return (ticks * 1000) / TICKS_PER_SECOND;
}

// Microseconds since the epoch of a log line's UTC time stamp.
function logMicros(stamp) {
  const match = /^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.(\d{6})Z$/.exec(stamp);
  if (!match) return null;
  return Date.parse(`${match[1]}Z`) * 1000 + Number(match[2]);
}

// The moments the started process reports, as `{mapped, painted}` in
// microseconds since the epoch, or null while one is missing.
function programMoments(home) {
  let text = "";
  try {
    text = readFileSync(`${home}/state/org.quillmar.launcher/logs/quillmar.log`, "utf8");
  } catch {
    return null;
  }
  const moment = (message) => {
    const line = text.split("\n").find((l) => l.includes(`quillmar_app::window: ${message} window=main`));
    return line ? logMicros(line.split(" ")[0]) : null;
  };
  const mapped = moment("window mapped");
  const painted = moment("page painted");
  return mapped && painted ? { mapped, painted } : null;
}

function bareMoments(output) {
  const moment = (name) => {
    const line = output.split("\n").find((l) => l.startsWith(`${name} `));
    return line ? Number(line.slice(name.length + 1)) : null;
  };
  const mapped = moment("mapped");
  const painted = moment("painted");
  return mapped && painted ? { mapped, painted } : null;
}

async function ended(child, bound) {
  if (child.exitCode !== null || child.signalCode !== null) return true;
  return Promise.race([new Promise((resolve) => child.once("exit", () => resolve(true))), sleep(bound).then(() => false)]);
}

// One start: its moments relative to the start and its memory.
async function measure(kind, program, args) {
  const { home, env } = freshHome();
  if (kind === "program") env.QUILLMAR_LOG = "warn,quillmar=info,quillmar_app::window=debug";
  let output = "";
  const started = nowMicros();
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  child.stdout.on("data", (chunk) => { output += chunk; });
  let errors = "";
  child.stderr.on("data", (chunk) => { errors += chunk; });
  try {
    let moments = null;
    const deadline = Date.now() + START_BOUND_MS;
    while (moments === null) {
      if (child.exitCode !== null || child.signalCode !== null) {
        throw new Error(`${kind} ended before it painted (${child.exitCode ?? child.signalCode}): ${errors}`);
      }
      if (Date.now() > deadline) throw new Error(`${kind} did not paint within ${START_BOUND_MS} ms: ${errors}`);
      await sleep(20);
      moments = kind === "program" ? programMoments(home) : bareMoments(output);
    }
    const processor = processorTime(child.pid);
    await sleep(SETTLE_MS);
    const memory = footprint(child.pid);
    return {
      mapped: (moments.mapped - started) / 1000,
      painted: (moments.painted - started) / 1000,
      processor,
      pss: memory.total,
      processes: memory.processes,
    };
  } finally {
    child.kill("SIGTERM");
    if (!(await ended(child, 10_000))) {
      child.kill("SIGKILL");
      await ended(child, 10_000);
    }
    rmSync(home, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function main() {
  const [bare, program, runsText] = process.argv.slice(2);
  if (!bare || !program) {
    console.error("usage: node bench/start.mjs <bare window> <program> [runs]");
    process.exit(2);
  }
  const runs = Number(runsText ?? 10);
  const ui = path.join(REPO, "ui");
  const results = { bare: [], program: [] };
  const loads = [];
  // One start of each first, not counted: the page files and libraries
  // come into the page cache for both alike.
  await measure("bare", path.resolve(bare), [ui]);
  await measure("program", path.resolve(program), []);
  for (let i = 0; i < runs; ++i) {
    loads.push(os.loadavg()[0]);
    // The order alternates, so that neither always follows the other.
    const order = i % 2 === 0 ? ["bare", "program"] : ["program", "bare"];
    for (const kind of order) {
      const run = kind === "bare" ? await measure("bare", path.resolve(bare), [ui])
        : await measure("program", path.resolve(program), []);
      results[kind].push(run);
    }
  }
  const summary = {};
  for (const kind of ["bare", "program"]) {
    summary[kind] = {
      mapped: median(results[kind].map((r) => r.mapped)),
      painted: median(results[kind].map((r) => r.painted)),
      processor: median(results[kind].map((r) => r.processor)),
      pss: median(results[kind].map((r) => r.pss)),
    };
  }
  const ratio = (key) => summary.program[key] / summary.bare[key];
  const ms = (v) => `${v.toFixed(0)} ms`;
  const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`;
  const parts = (r) => r.processes.map((p) => `${p.name}:${mb(p.pss)}`).join(" ");
  console.log(`${runs} starts of each; load average ${loads.map((l) => l.toFixed(1)).join(" ")}`);
  for (const kind of ["bare", "program"]) {
    const s = summary[kind];
    console.log(`${kind.padEnd(7)} mapped ${ms(s.mapped)}, card painted ${ms(s.painted)}`
      + ` (processor time by then ${ms(s.processor)}), PSS ${mb(s.pss)}`
      + ` (last: ${parts(results[kind].at(-1))})`);
  }
  console.log(`ratio   mapped ${ratio("mapped").toFixed(3)}x, card painted ${ratio("painted").toFixed(3)}x`
    + ` (processor time ${ratio("processor").toFixed(3)}x), PSS ${ratio("pss").toFixed(3)}x (goal: at most ${GOAL}x for the paint and the PSS)`);
  if (process.env.BENCH_START_DETAIL) {
    for (const kind of ["bare", "program"]) {
      console.log(kind, results[kind].map((r) => `${r.mapped.toFixed(0)}/${r.painted.toFixed(0)}/${r.processor.toFixed(0)}/${mb(r.pss)}`).join(" "));
    }
  }
  if (ratio("painted") > GOAL || ratio("pss") > GOAL) process.exitCode = 1;
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
