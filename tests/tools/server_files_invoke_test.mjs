// install_server_files through quillmar-invoke: a browse fills the live list
// (loopback master and game servers, the even ones publishing a Trovanex
// list), then preview_join and install_server_files run in the same process
// with --then, against a loopback HTTP host of the list, its package and an
// empty map catalogue, on a fixture game folder.
//
// Usage: node server_files_invoke_test.mjs <quillmar-invoke> <fake-servers> <package.pk3>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { test, after } from "node:test";

import { startFakeServers } from "../e2e/harness.mjs";

const [tool, fakeServers, packageFile] = process.argv.slice(2);
const KEY = "testkey";
const COUNT = 4;

const home = mkdtempSync(path.join(os.tmpdir(), "quillmar-server-files-"));
const tmp = path.join(home, "tmp");
mkdirSync(tmp);
const env = { ...process.env, HOME: home, TMPDIR: tmp };
for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];
const record = path.join(home, ".local/share/org.quillmar.launcher/installed-content.json");

const game = path.join(home, "Game Folder");
mkdirSync(path.join(game, "main/maps/dm"), { recursive: true });
writeFileSync(path.join(game, "MOHAA.exe"), "not a known build");
writeFileSync(path.join(game, "openmohaa"), "engine");
writeFileSync(
  path.join(game, "main/maps/dm/mohdm1.bsp"),
  Buffer.concat([Buffer.from("2015"), Buffer.from([0x13, 0, 0, 0, 1, 0, 0, 0])]),
);
const session = { path: game, engine: "openmohaa", game: "allied_assault" };

// The content host: the list, its package and an empty catalogue.
const pk3 = readFileSync(packageFile);
const md5 = createHash("md5").update(pk3).digest("hex");
let listStatus = 200;
let withBadEntry = false;
const served = [];
const captured = [];
const host = http.createServer((request, response) => {
  served.push(request.url);
  if (request.method === "POST") {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      captured.push(JSON.parse(body));
      response.writeHead(200, { "Content-Type": "application/json" }).end("{}");
    });
  } else if (request.url === "/list.txt") {
    const at = `http://127.0.0.1:${host.address().port}`;
    let body = `map {\nalias "Foo pack"\nmd5 "${md5}"\nurl "${at}/files/foo.pk3"\n}\n`;
    if (withBadEntry) body += `map {\nalias "Bad pack"\nmd5 "${"0".repeat(32)}"\nurl "${at}/files/bad.pk3"\n}\n`;
    response.writeHead(listStatus, { "Content-Length": Buffer.byteLength(body) });
    response.end(listStatus === 200 ? body : "");
  } else if (request.url === "/files/foo.pk3" || request.url === "/files/bad.pk3") {
    response.writeHead(200, { "Content-Length": pk3.length });
    response.end(pk3);
  } else if (request.url.startsWith("/api/external/v1/maps")) {
    const body = JSON.stringify({ content: [], totalElements: 0 });
    response.writeHead(200, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
    response.end(body);
  } else {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => host.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${host.address().port}`;

// Served until this script closes the fake's input; at most the test's time-out.
const servers = await startFakeServers(fakeServers, KEY, COUNT, 600, [`${base}/list.txt`]);
const masterPort = servers.port;

after(async () => {
  await servers.end();
  host.close();
  rmSync(home, { recursive: true, force: true });
});

// One run of the tool; the content host keeps serving while it runs.
function invoke(args) {
  const settings = [
    "--setting", `master.address=127.0.0.1:${masterPort}`,
    "--setting", `master.key.mohaa=${KEY}`,
    "--setting", `hosts.mohdb_api=${base}`,
    "--setting", `analytics.address=${base}`,
    "--setting", "analytics.key=testkey",
  ];
  return new Promise((resolve) => {
    const child = spawn(tool, [...settings, ...args], { env });
    let stdout = "";
    let stderr = "";
    const timer = setTimeout(() => child.kill("SIGKILL"), 180_000);
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("close", (status) => {
      clearTimeout(timer);
      const lines = stdout.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
      const answers = lines.filter((l) => "resolve" in l || "reject" in l);
      const events = lines.filter((l) => l.event === "quillmar://install").map((l) => l.payload);
      resolve({ status, lines, answers, events, stderr });
    });
  });
}

const browse = JSON.stringify({ session, onProgress: { __channel: "progress" } });
const join = (address) => JSON.stringify({ session, address, onProgress: { __channel: "preview" } });
const files = (address) => JSON.stringify({ session, address, onPreviewProgress: { __channel: "preview" } });

let publishing;
let silentAboutFiles;

test("a browse finds the servers that publish a list", async () => {
  const run = await invoke(["browse_servers", browse]);
  assert.equal(run.status, 0, run.stderr);
  const rows = run.answers[0].resolve.servers;
  publishing = rows.find((row) => row.server.pr_downloads === `${base}/list.txt`).address;
  silentAboutFiles = rows.find((row) => row.server.pr_downloads === null).address;
});

// The analytics events the runs sent of a download, without the rest.
const downloadEvents = () => captured.filter((body) => String(body.event).startsWith("map_download"));
const downloads = () => downloadEvents().map((body) => body.event);

test("a join's preview, then the server's files: installed, recorded, previewed again", async () => {
  captured.length = 0;
  const run = await invoke([
    "browse_servers", browse,
    "--then", "main", "preview_join", join(publishing),
    "--then", "main", "install_server_files", files(publishing),
  ]);
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.answers.at(-1)));
  assert.equal(run.answers.length, 3);
  const preview = run.answers[1].resolve;
  assert.equal(preview.trovanex.pending, 1);
  assert.equal(preview.trovanex.entries[0].alias, "Foo pack");

  const result = run.answers[2].resolve;
  assert.deepEqual(result.failures, []);
  assert.equal(result.preview.trovanex.pending, 0);
  assert.deepEqual(
    run.events.map((e) => [e.map, e.filename, e.index, e.of, e.phase]),
    [
      ["Foo pack", "foo.pk3", 0, 1, "downloading"],
      ["Foo pack", "foo.pk3", 0, 1, "confirming"],
      ["Foo pack", "foo.pk3", 0, 1, "installed"],
    ],
  );
  assert.deepEqual(run.events[0], {
    map: "Foo pack", filename: "foo.pk3", index: 0, of: 1, phase: "downloading", received: 0, total: pk3.length,
  });
  assert.deepEqual(readFileSync(path.join(game, "main/foo.pk3")), pk3);
  const items = JSON.parse(readFileSync(record, "utf8")).items;
  assert.equal(items.length, 1);
  assert.equal(items[0].title, "Foo pack");
  assert.equal(items[0].path, path.join(game, "main/foo.pk3"));
  // The staging folder went with the call.
  assert.deepEqual(readdirSync(tmp), []);
  assert.deepEqual(downloads(), ["map_download_started", "map_download_completed"]);
});

test("with every package in place nothing is fetched and nothing is sent", async () => {
  served.length = 0;
  captured.length = 0;
  const run = await invoke(["browse_servers", browse, "--then", "main", "install_server_files", files(publishing)]);
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.answers.at(-1)));
  assert.deepEqual(run.answers[1].resolve.failures, []);
  assert.deepEqual(run.events, []);
  assert.ok(!served.includes("/files/foo.pk3"));
  assert.deepEqual(downloads(), []);
});

test("a list that cannot be fetched is one failure beside a fresh preview", async () => {
  listStatus = 404;
  try {
    const run = await invoke(["browse_servers", browse, "--then", "main", "install_server_files", files(publishing)]);
    assert.equal(run.status, 0, run.stderr + JSON.stringify(run.answers.at(-1)));
    const result = run.answers[1].resolve;
    assert.equal(result.failures.length, 1);
    assert.equal(result.failures[0].map, "Server download list");
    assert.equal(result.failures[0].reason, result.preview.trovanex.non_result);
    assert.deepEqual(run.events, []);
  } finally {
    listStatus = 200;
  }
});

test("a package that fails its digest is a failure beside the preview, and telemetry says where", async () => {
  withBadEntry = true;
  captured.length = 0;
  try {
    const run = await invoke(["browse_servers", browse, "--then", "main", "install_server_files", files(publishing)]);
    assert.equal(run.status, 0, run.stderr + JSON.stringify(run.answers.at(-1)));
    const result = run.answers[1].resolve;
    assert.deepEqual(result.failures, [
      { map: "Bad pack", reason: `Trovanex MD5 mismatch: expected ${"0".repeat(32)}, received ${md5}` },
    ]);
    assert.equal(result.preview.trovanex.pending, 1);
    assert.deepEqual(
      run.events.map((e) => [e.filename, e.index, e.of, e.phase]),
      [
        ["bad.pk3", 0, 1, "downloading"],
        ["bad.pk3", 0, 1, "failed"],
      ],
    );
    assert.ok(!existsSync(path.join(game, "main/bad.pk3")));
    const sent = downloadEvents();
    assert.deepEqual(sent.map((body) => body.event), ["map_download_started", "map_download_failed"]);
    assert.equal(sent[0].properties.count, 1);
    assert.equal(sent[1].properties.failed, 1);
    assert.equal(sent[1].properties.stage, "download");
    assert.equal(sent[1].properties.error, "corrupt");
  } finally {
    withBadEntry = false;
  }
});

test("a server without a list, and one no longer listed, are refused", async () => {
  const run = await invoke([
    "browse_servers", browse,
    "--then", "main", "install_server_files", files(silentAboutFiles),
    "--then", "main", "install_server_files", files("127.0.0.1:1"),
  ]);
  assert.deepEqual(run.answers.slice(1), [
    { reject: "This server does not publish a server download list." },
    { reject: "This server is no longer in the current list. Refresh and try again." },
  ]);
  assert.ok(existsSync(path.join(game, "main/foo.pk3")));
});
