// What a long session costs the real program: "Find servers" pressed 30
// times over against the loopback fake master of
// tests/programs/fake_servers.cpp listing 2,000 servers, under an X server.
// After each sweep has ended and settled, the program's resident set (RSS
// and PSS), its open file descriptors and its threads are read from /proc,
// with the resident sets of its web process beside them.
//
// Goals: after the fifth refresh the program's RSS, and its anonymous part
// (what a leak grows: on a machine short of memory the file-backed part
// comes and goes with the page cache), grow by at most 0.25 MiB a refresh,
// and the web process's by at most 0.5 MiB (their first rounds of growth
// are over by then), and the program holds as many file descriptors and
// threads after the last refresh as after the first (which starts the
// sweep's own event loop and workers). A reading moves by several MiB
// from one refresh to the next as the page engine collects: beside the
// growth from the fifth reading to the last, the least-squares slope over
// those readings is shown. The helper threads of the page engine's garbage
// collector in this process (JavaScriptCore's "HeapHelper" and "Heap
// Collector Thread") come and go with its collections: they are shown, not
// counted.
//
// Usage: tools/with-x-display dbus-run-session node bench/session_memory.mjs <program>
// <fake-servers> [refreshes] [servers] (the program built with the shell's
// test hooks). Prints the figures and exits 1 when a goal is missed, 77 when
// the driver is missing.
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import path from "node:path";

import {
  bootedPage, driverTools, freshHome, openmohaaGameFolder, openSession, programPids, removeHome, startFakeServers,
  startProgram, store, waitFor, windowAt,
} from "../tests/e2e/harness.mjs";
import { children } from "./processes.mjs";

const KEY = "bench-key";
const WARM_UP = 5;
const GOAL_MIB_PER_REFRESH = 0.25;
const WEB_GOAL_MIB_PER_REFRESH = 0.5;
const SWEEP_BOUND_MS = 10 * 60 * 1000;
// After a sweep: the last channel messages and repaints are done, and the
// worker threads of the sweep have ended.
const SETTLE_MS = 3000;

const settle = () => new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
const COLLECTOR_THREAD = /^(HeapHelper|.*ollector Thread)$/;

function status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, "latin1");
  const field = (name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+)`, "m")) ?? [0, 0])[1]);
  return { rss: field("VmRSS"), anon: field("RssAnon"), threads: field("Threads") };
}

function pss(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
  return Number((rollup.match(/^Pss:\s+(\d+)/m) ?? [0, 0])[1]);
}

// What the open descriptors are (sockets and pipes by kind only).
function descriptors(pid) {
  const out = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      out.push(readlinkSync(`/proc/${pid}/fd/${fd}`).replace(/:\[\d+\]$/, ""));
    } catch {
      // Closed meanwhile.
    }
  }
  return out.sort();
}

function threadNames(pid) {
  const out = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      out.push(readFileSync(`/proc/${pid}/task/${task}/comm`, "latin1").trim());
    } catch {
      // Ended meanwhile.
    }
  }
  return out.sort();
}

// What `after` holds more or less than `before`, as "+name" and "-name".
function difference(before, after) {
  const count = (list) => list.reduce((map, name) => map.set(name, (map.get(name) ?? 0) + 1), new Map());
  const [was, is] = [count(before), count(after)];
  const out = [];
  for (const name of new Set([...was.keys(), ...is.keys()])) {
    const delta = (is.get(name) ?? 0) - (was.get(name) ?? 0);
    if (delta !== 0) out.push(`${delta > 0 ? "+" : ""}${delta} ${name}`);
  }
  return out.join(", ");
}

// The program and its web processes (the page's, not the network's), in kB.
function reading(pid) {
  const own = status(pid);
  const web = children(pid).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, "latin1").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  }).map((child) => ({ ...status(child), pss: pss(child) }));
  return {
    rss: own.rss, anon: own.anon, pss: pss(pid), threads: own.threads, fds: readdirSync(`/proc/${pid}/fd`).length,
    fdTargets: descriptors(pid), threadNames: threadNames(pid),
    webRss: web.reduce((sum, p) => sum + p.rss, 0), webAnon: web.reduce((sum, p) => sum + p.anon, 0),
    webPss: web.reduce((sum, p) => sum + p.pss, 0),
  };
}

// Presses the refresh button and resolves once that sweep has ended.
const REFRESH = `
  const done = arguments[arguments.length - 1];
  import("./lib/store.js").then(({ state }) => {
    const before = state.browse?.finishedAt ?? null;
    document.getElementById("servers-refresh").click();
    const wait = () => {
      const b = state.browse;
      if (b && !b.running && (b.error || (b.finishedAt && b.finishedAt !== before))) {
        done({ error: b.error ? String(b.error.kind ?? b.error) : null, servers: (state.servers ?? []).length });
        return;
      }
      setTimeout(wait, 50);
    };
    wait();
  }).catch((error) => done({ error: String(error) }));`;

const mib = (kb) => (kb / 1024).toFixed(1);

// The least-squares slope of `values` taken one a step.
function slope(values) {
  const n = values.length;
  if (n < 2) return 0;
  const meanX = (n - 1) / 2;
  const meanY = values.reduce((sum, value) => sum + value, 0) / n;
  let [sxy, sxx] = [0, 0];
  values.forEach((value, x) => {
    sxy += (x - meanX) * (value - meanY);
    sxx += (x - meanX) ** 2;
  });
  return sxy / sxx;
}

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const fakeServers = path.resolve(process.argv[3] ?? "");
  const refreshes = Number(process.argv[4] ?? 30);
  const count = Number(process.argv[5] ?? 2000);
  const tools = await driverTools();
  const servers = await startFakeServers(fakeServers, KEY, count, 3600);
  const { home, env } = freshHome("quillmar-bench-session-");
  let run = null;
  try {
    run = await startProgram(tools, program, ["--automation",
      "--setting", `master.address=127.0.0.1:${servers.port}`, "--setting", `master.key.mohaa=${KEY}`], env);
    const { driver } = run;
    await driver.manage().setTimeouts({ script: SWEEP_BOUND_MS });
    await bootedPage(driver);
    await windowAt(driver, { width: 1280, height: 800 });
    await openSession(driver, openmohaaGameFolder(home));
    await waitFor("the Servers section shows", () => driver.executeScript(
      "return getComputedStyle(document.getElementById('servers-toolbar')).display !== 'none';"));
    const [pid] = programPids(program, home);
    if (!pid) throw new Error("the program's process is not found");
    await settle();
    const readings = [reading(pid)];
    console.log(`${count} servers, ${refreshes} refreshes; before the first: RSS ${mib(readings[0].rss)} MiB, `
      + `PSS ${mib(readings[0].pss)} MiB, ${readings[0].fds} file descriptors, ${readings[0].threads} threads; `
      + `web process RSS ${mib(readings[0].webRss)} MiB, PSS ${mib(readings[0].webPss)} MiB`);
    for (let i = 1; i <= refreshes; i += 1) {
      const started = Date.now();
      const swept = await driver.executeAsyncScript(REFRESH);
      if (swept.error) throw new Error(`refresh ${i}: ${swept.error}`);
      await settle();
      const now = reading(pid);
      readings.push(now);
      const step = now.rss - readings[i - 1].rss;
      console.log(`  refresh ${String(i).padStart(2)}: ${swept.servers} servers in ${((Date.now() - started - SETTLE_MS) / 1000)
        .toFixed(1)} s; RSS ${mib(now.rss)} MiB (${step >= 0 ? "+" : ""}${mib(step)}; anonymous ${mib(now.anon)}), `
        + `PSS ${mib(now.pss)} MiB, `
        + `${now.fds} fds, ${now.threads} threads; web process RSS ${mib(now.webRss)} MiB (anonymous ${mib(now.webAnon)}), `
        + `PSS ${mib(now.webPss)} MiB`);
    }
    const start = readings[0];
    const first = readings[Math.min(1, refreshes)];
    const warm = readings[Math.min(WARM_UP, refreshes)];
    const last = readings.at(-1);
    const span = Math.max(1, refreshes - WARM_UP);
    const growth = (field) => (last[field] - warm[field]) / 1024 / span;
    const signed = (value) => `${value >= 0 ? "+" : ""}${value.toFixed(3)} MiB`;
    const trend = (field) => slope(readings.slice(WARM_UP).map((r) => r[field] / 1024));
    const [perRefresh, anonPerRefresh] = [growth("rss"), growth("anon")];
    const [webPerRefresh, webAnonPerRefresh] = [growth("webRss"), growth("webAnon")];
    console.log(`after refresh ${WARM_UP}: the program's RSS ${signed(perRefresh)} a refresh, its anonymous part `
      + `${signed(anonPerRefresh)} (goal at most ${GOAL_MIB_PER_REFRESH} MiB each), PSS ${signed(growth("pss"))}; `
      + `the web process's RSS ${signed(webPerRefresh)} a refresh, its anonymous part ${signed(webAnonPerRefresh)} `
      + `(goal at most ${WEB_GOAL_MIB_PER_REFRESH} MiB each), PSS ${signed(growth("webPss"))}`);
    console.log(`  slope over those readings: the program's RSS ${signed(trend("rss"))}, anonymous ${signed(trend("anon"))}; `
      + `the web process's RSS ${signed(trend("webRss"))}, anonymous ${signed(trend("webAnon"))} a refresh`);
    const counted = (reading) => reading.threadNames.filter((name) => !COLLECTOR_THREAD.test(name)).length;
    const collectors = (reading) => reading.threadNames.length - counted(reading);
    console.log(`file descriptors ${start.fds} before the first refresh, ${first.fds} after it, ${last.fds} after the last; `
      + `threads ${counted(start)}, ${counted(first)}, ${counted(last)} (goal: the same after the first and the last), `
      + `and the engine's collector threads ${collectors(start)}, ${collectors(first)}, ${collectors(last)}`);
    if (first.fds !== start.fds) console.log(`  the first refresh opened: ${difference(start.fdTargets, first.fdTargets)}`);
    if (first.threads !== start.threads) console.log(`  threads of the first refresh: ${difference(start.threadNames, first.threadNames)}`);
    if (last.fds !== first.fds) console.log(`  descriptors since: ${difference(first.fdTargets, last.fdTargets)}`);
    if (last.threads !== first.threads) console.log(`  threads since: ${difference(first.threadNames, last.threadNames)}`);
    const missed = [];
    if (perRefresh > GOAL_MIB_PER_REFRESH) missed.push(`RSS ${signed(perRefresh)} a refresh`);
    if (anonPerRefresh > GOAL_MIB_PER_REFRESH) missed.push(`anonymous RSS ${signed(anonPerRefresh)} a refresh`);
    if (webPerRefresh > WEB_GOAL_MIB_PER_REFRESH) missed.push(`the web process's RSS ${signed(webPerRefresh)} a refresh`);
    if (webAnonPerRefresh > WEB_GOAL_MIB_PER_REFRESH) {
      missed.push(`the web process's anonymous RSS ${signed(webAnonPerRefresh)} a refresh`);
    }
    if (last.fds !== first.fds) missed.push(`file descriptors ${first.fds} → ${last.fds}`);
    if (counted(last) !== counted(first)) missed.push(`threads ${counted(first)} → ${counted(last)}`);
    if (missed.length > 0) {
      console.log(`missed: ${missed.join("; ")}`);
      process.exitCode = 1;
    }
  } finally {
    if (run) await run.end();
    await servers.end();
    removeHome(home);
  }
}

main().catch((error) => {
  console.error(error.stack ?? String(error));
  process.exitCode = 1;
});
