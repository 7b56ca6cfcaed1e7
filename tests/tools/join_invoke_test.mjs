// A whole join through quillmar-invoke, in one process with --then: a browse
// fills the live list from a loopback master whose first server runs a map
// the game folder lacks, publishes its rotation, the map's checksum and a
// Trovanex list; then preview_join, install_server_files and
// install_and_launch. The fixture game records its command line and stays
// until the test kills it; game_exited then reaches the capture service.
//
// Usage: node join_invoke_test.mjs <quillmar-invoke> <fake-servers>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, after } from "node:test";

import { startFakeServers } from "../e2e/harness.mjs";
import { bsp, captureService, contentService, gameFolder, gameRecord, storedZip } from "./join_fixtures.mjs";

const [tool, fakeServers] = process.argv.slice(2);
const KEY = "testkey";

const home = mkdtempSync(path.join(os.tmpdir(), "quillmar-join-"));
const tmp = path.join(home, "tmp");
mkdirSync(tmp);
const record = path.join(home, "game-record.txt");
const env = { ...process.env, HOME: home, TMPDIR: tmp, QUILLMAR_FIXTURE_RECORD: record };
for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];
const gamePath = path.join(home, "Game Folder");
const session = gameFolder(gamePath, record);

const content = await contentService({
  maps: { "dm/mohdm2": { id: 42, file: "mohdm2.pk3", bytes: storedZip([["maps/dm/mohdm2.bsp", bsp(7)]]) } },
  serverPackages: { "server.pk3": storedZip([["maps/dm/extra.bsp", bsp(3)]]) },
});
const capture = await captureService();

const serverinfo =
  "\\sv_hostname\\Join Target\\mapname\\dm/mohdm2\\sv_maplist\\dm/mohdm1 dm/mohdm2" +
  `\\sv_mapChecksum\\7\\pr_downloads\\${content.base}/list.txt`;
// Served until this script closes the fake's input; at most the test's time-out.
const servers = await startFakeServers(fakeServers, KEY, 3, 600, ["", "0", serverinfo]);
const masterPort = servers.port;

let game;
after(async () => {
  if (game) {
    try {
      process.kill(game, "SIGKILL");
    } catch {}
  }
  await servers.end();
  content.close();
  capture.close();
  rmSync(home, { recursive: true, force: true });
});

// Runs the tool; resolves with its status and its output lines.
function invoke(args) {
  const run = spawn(
    tool,
    [
      "--setting", `master.address=127.0.0.1:${masterPort}`,
      "--setting", `master.key.mohaa=${KEY}`,
      "--setting", `hosts.mohdb_api=${content.base}`,
      "--setting", `analytics.address=${capture.address}`,
      "--setting", "analytics.key=testkey",
      // The watch sees this test's game alone, not one running beside it.
      "--setting", `processes.within=${process.pid}`,
      ...args,
    ],
    { env, stdio: ["ignore", "pipe", "pipe"] },
  );
  let out = "";
  let err = "";
  run.stdout.on("data", (chunk) => (out += chunk));
  run.stderr.on("data", (chunk) => (err += chunk));
  const timer = setTimeout(() => run.kill("SIGKILL"), 300_000);
  return new Promise((resolve) =>
    run.on("close", (status) => {
      clearTimeout(timer);
      resolve({ status, stderr: err, lines: out.trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) });
    }),
  );
}

test("browse, preview, server files, then the join launches the game connected to the server", async () => {
  const address = "__ADDRESS__";
  const join = (command, extra) => ["--then", "main", command, JSON.stringify({ session, address, ...extra })];
  // The address is known once the browse answered; the run reads it from
  // the live list, so the fake's first server is found by its name first.
  const browse = await invoke([
    "browse_servers", JSON.stringify({ session, onProgress: { __channel: "progress" } }),
  ]);
  assert.equal(browse.status, 0, browse.stderr);
  const row = browse.lines.at(-1).resolve.servers.find((r) => r.server.hostname === "Join Target");
  assert.ok(row, "the target server was listed");
  assert.deepEqual(row.server.rotation, ["dm/mohdm1", "dm/mohdm2"]);

  const args = [
    "browse_servers", JSON.stringify({ session, onProgress: { __channel: "progress" } }),
    ...join("preview_join", { onProgress: { __channel: "preview" } }),
    ...join("install_server_files", { onPreviewProgress: { __channel: "files" } }),
    ...join("install_and_launch", { selectedCandidateIds: [], acceptIncomplete: false, source: "server_list" }),
  ].map((a) => a.replaceAll(address, row.address));
  // The launch's answer waits for the game the test ends below, and for
  // the report of its end: on a loaded machine under the sanitizers that
  // takes longer than the tool's usual 15 s.
  const running = invoke(["--background-ms", "240000", ...args]);

  // The game starts, records its command line and waits; killing it ends play.
  const lines = await Promise.race([
    gameRecord(record),
    running.then((r) => {
      throw new Error(`the run ended before the game started: ${r.stderr}\n${JSON.stringify(r.lines.filter((l) => !l.channel).slice(1)).slice(-3000)}`);
    }),
  ]);
  game = Number(lines[0]);
  assert.equal(lines[1], gamePath);
  assert.deepEqual(lines.slice(2), [
    "[+set]", "[com_target_game]", "[0]", "[+set]", "[fs_game]", "[]", "[+set]", "[ui_console]", "[1]",
    "[+set]", "[cl_playintro]", "[0]", "[+connect]", `[${row.address}]`,
  ]);
  process.kill(game, "SIGTERM");
  game = undefined;

  const run = await running;
  assert.equal(run.status, 0, run.stderr);
  const answers = run.lines.filter((l) => "resolve" in l || "reject" in l);
  assert.equal(answers.length, 4, JSON.stringify(answers));
  const [, preview, files, joined] = answers.map((a) => a.resolve);
  assert.equal(preview.trovanex.pending, 1);
  assert.deepEqual(files.failures, []);
  assert.equal(files.preview.trovanex.pending, 0);
  assert.equal(files.preview.catalogue.resolutions[0].outcome, "exact");

  assert.equal(joined.outcome.launch, "launched");
  assert.equal(joined.outcome.process_id, Number(lines[0]));
  assert.deepEqual(joined.installed, [path.join(gamePath, "main", "mohdm2.pk3")]);
  assert.deepEqual(joined.install_directories, [path.join(gamePath, "main")]);
  assert.equal(joined.game_directory, path.join(gamePath, "main"));
  assert.equal(joined.assessment.state.state, "compatible");
  assert.ok(existsSync(path.join(gamePath, "main", "mohdm2.pk3")));

  // Each package's steps were broadcast, ending in "installed".
  const installs = run.lines.filter((l) => l.event === "quillmar://install").map((l) => l.payload);
  for (const file of ["server.pk3", "mohdm2.pk3"]) {
    assert.equal(installs.filter((p) => p.filename === file).at(-1).phase, "installed", file);
  }

  await capture.waitFor('"game_exited"');
  const exited = capture.bodies.find((b) => b.includes('"game_exited"'));
  assert.match(exited, /"played":"under_a_minute"/);
  assert.ok(capture.bodies.some((b) => b.includes('"game_launched"')));
});
