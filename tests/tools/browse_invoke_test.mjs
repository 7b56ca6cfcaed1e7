// browse_servers, cancel_browse and check_server through quillmar-invoke,
// against a loopback master listing 50 game servers (every tenth silent) and
// a fixture game folder that runs with the open-source engine.
//
// Usage: node browse_invoke_test.mjs <quillmar-invoke> <fake-servers>
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, after } from "node:test";

import { startFakeServers } from "../e2e/harness.mjs";

const [tool, fakeServers] = process.argv.slice(2);
const KEY = "testkey";
const COUNT = 50;
const SILENT = COUNT / 10;

const home = mkdtempSync(path.join(os.tmpdir(), "quillmar-browse-"));
const env = { ...process.env, HOME: home };
for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];
const remembered = path.join(home, ".local/share/org.quillmar.launcher/remembered-servers.json");

// The game folder: the original programs' files, the open-source engine
// beside them, and one map the servers play.
const game = path.join(home, "Game Folder");
mkdirSync(path.join(game, "main/maps/dm"), { recursive: true });
writeFileSync(path.join(game, "MOHAA.exe"), "not a known build");
writeFileSync(path.join(game, "openmohaa"), "engine");
writeFileSync(
  path.join(game, "main/maps/dm/mohdm1.bsp"),
  Buffer.concat([Buffer.from("2015"), Buffer.from([0x13, 0, 0, 0, 1, 0, 0, 0])]),
);
const session = { path: game, engine: "openmohaa", game: "allied_assault" };

// The fake serves until this script closes its input; its own lifetime is
// the test's time-out, so it outlives a slow run (a sanitizer build on a
// busy machine took past 100 s, and the last checks met closed ports).
const servers = await startFakeServers(fakeServers, KEY, COUNT, 600);
const masterPort = servers.port;

after(async () => {
  await servers.end();
  rmSync(home, { recursive: true, force: true });
});

function invoke(args, master = `127.0.0.1:${masterPort}`) {
  const run = spawnSync(
    tool,
    ["--setting", `master.address=${master}`, "--setting", `master.key.mohaa=${KEY}`, ...args],
    { env, encoding: "utf8", timeout: 180_000 },
  );
  const lines = run.stdout.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
  const last = lines.at(-1) ?? {};
  return { status: run.status, lines, progress: lines.filter((l) => l.channel === "progress"), last, stderr: run.stderr };
}

const browse = (extra = {}) => JSON.stringify({ session, onProgress: { __channel: "progress" }, ...extra });

let payload;

test("a browse streams every probe and answers rows with their assessments", () => {
  const run = invoke(["browse_servers", browse()]);
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.last));
  assert.equal(run.progress.length, COUNT + 1);
  const first = run.progress[0].message;
  assert.equal(first.registered, COUNT);
  assert.equal(first.inspected, COUNT);
  assert.equal(first.row, null);
  for (const [i, { message }] of run.progress.slice(1).entries()) {
    assert.equal(message.probed, i + 1);
    assert.equal(message.probed, message.answered + message.non_results);
    assert.equal(message.row !== null, message.answered > (i === 0 ? 0 : run.progress[i].message.answered));
  }
  const final = run.progress.at(-1).message;
  assert.equal(final.answered, COUNT - SILENT);
  assert.equal(final.non_results, SILENT);

  payload = run.last.resolve;
  assert.equal(payload.servers.length, COUNT - SILENT);
  assert.equal(payload.cancelled, false);
  assert.equal(payload.master_unavailable, null);
  assert.deepEqual(payload.non_results, [
    { stage: "game_spy_status", reason: "timeout", detail: null, count: SILENT },
  ]);
  assert.equal(payload.summary.registered, COUNT);
  assert.equal(payload.summary.non_results, SILENT);
  const players = payload.servers.map((row) => row.server.occupancy.clients_reported);
  assert.deepEqual(players, [...players].sort((a, b) => b - a));
  for (const row of payload.servers) {
    assert.equal(typeof row.compatibility, "object");
    assert.notEqual(row.compatibility, null);
  }
  // The map the folder has and one it lacks are told apart.
  const on = (map) => payload.servers.find((row) => row.server.current_map === map).compatibility;
  assert.notDeepEqual(on("dm/mohdm1"), on("dm/mohdm2"));
  assert.equal(JSON.parse(readFileSync(remembered, "utf8")).games.allied_assault.length, COUNT);
});

test("a stop resolves with what was gathered and remembers nothing", () => {
  const before = readFileSync(remembered, "utf8");
  // The silent servers hold the sweep for their time-outs; the stop comes first.
  const run = invoke(["--cancel-after-ms", "500", "cancel_browse", "{}", "browse_servers", browse()]);
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.last));
  assert.equal(run.last.resolve.cancelled, true);
  assert.ok(run.last.resolve.servers.length < COUNT);
  assert.equal(readFileSync(remembered, "utf8"), before);
});

test("a stop counts from the start of the last command of the run", () => {
  // The first browse waits out its silent servers' time-outs (2.5 s), so a
  // stop 1.5 s after the run began would land in it; counted from the start
  // of the second browse, it stops that one.
  const run = invoke([
    "--cancel-after-ms", "1500", "cancel_browse", "{}",
    "browse_servers", browse(), "--then", "main", "browse_servers", browse(),
  ]);
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.last));
  const answers = run.lines.flatMap((line, i) => ("resolve" in line || "reject" in line ? [i] : []));
  assert.equal(answers.length, 2);
  const [first, second] = answers.map((i) => run.lines[i].resolve);
  assert.equal(first.cancelled, false);
  assert.equal(first.servers.length, COUNT - SILENT);
  assert.equal(second.cancelled, true);
  assert.equal(answers[1], run.lines.length - 1);
  // Each browse's progress lines come before its own answer.
  assert.equal(run.lines.slice(0, answers[0]).filter((l) => l.channel === "progress").length, COUNT + 1);
  assert.ok(run.lines.slice(answers[0] + 1, answers[1]).every((l) => l.channel === "progress"));
});

test("with the master down the remembered servers are probed and the list is left as it was", () => {
  const before = readFileSync(remembered, "utf8");
  const run = invoke(["browse_servers", browse({ background: true })], "127.0.0.1:1");
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.last));
  assert.equal(typeof run.last.resolve.master_unavailable, "string");
  assert.equal(run.last.resolve.servers.length, COUNT - SILENT);
  assert.equal(readFileSync(remembered, "utf8"), before);
});

test("a failed browse rejects with its kind", () => {
  rmSync(remembered);
  const refused = invoke(["browse_servers", browse()], "127.0.0.1:1");
  assert.equal(refused.status, 1);
  assert.equal(refused.last.reject.kind, "master_unreachable");
  assert.match(refused.last.reject.detail, /^could not fetch the Allied Assault master list: /);
  assert.ok(!existsSync(remembered));

  const missing = path.join(home, "missing");
  const noGame = invoke(["browse_servers", browse({ session: { ...session, path: missing } })]);
  assert.equal(noGame.status, 1);
  assert.deepEqual(noGame.last.reject, {
    kind: "game_unavailable",
    detail: `install path is not a directory: ${missing}`,
  });
  assert.equal(noGame.progress.length, 0);
});

test("a check asks one server directly", () => {
  const row = payload.servers[0];
  const run = invoke([
    "check_server",
    JSON.stringify({ session, address: row.address, queryPort: row.server.endpoint.query_port }),
  ]);
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.last));
  assert.ok(run.last.resolve.row, JSON.stringify(run.last));
  assert.equal(run.last.resolve.row.address, row.address);
  assert.equal(run.last.resolve.row.server.hostname, row.server.hostname);
  assert.equal(run.last.resolve.non_result, null);
  assert.equal(run.last.resolve.other_game, null);

  const bad = invoke(["check_server", JSON.stringify({ session, address: "127.0.0.1:x", queryPort: 1 })]);
  assert.equal(bad.status, 1);
  assert.equal(bad.last.reject, "Quillmar could not read the address 127.0.0.1:x: invalid IPv4 socket address syntax");
});
