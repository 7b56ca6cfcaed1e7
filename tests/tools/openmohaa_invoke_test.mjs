// openmohaa_status then install_openmohaa through quillmar-invoke, in one
// process (--then), against a loopback code host: the answers, the download
// events, the installed files with their modes, and the receipt's bytes.
//
// Usage: node openmohaa_invoke_test.mjs <quillmar-invoke> <fake-code-host>
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, realpathSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, after } from "node:test";

const [tool, fakeHost] = process.argv.slice(2);
const home = mkdtempSync(path.join(os.tmpdir(), "quillmar-openmohaa-"));
const env = { ...process.env, HOME: home };
for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];
const game = path.join(home, "Game Folder");
mkdirSync(path.join(game, "Main"), { recursive: true });
const ca = path.join(home, "ca.pem");

const host = spawn(fakeHost, [ca, "300"], { stdio: ["pipe", "pipe", "inherit"] });
const { api, digest } = await new Promise((resolve, reject) => {
  let text = "";
  host.stdout.on("data", (chunk) => {
    text += chunk;
    if (text.includes("\n")) resolve(JSON.parse(text.trim()));
  });
  host.once("exit", () => reject(new Error("fake-code-host ended before it listened")));
});
after(() => {
  host.stdin.end();
  rmSync(home, { recursive: true, force: true });
});

function invoke(args) {
  const run = spawnSync(
    tool,
    ["--setting", `hosts.code_api=${api}`, "--setting", `tls.ca_file=${ca}`,
      "--setting", `processes.within=${process.pid}`, ...args],
    { env, encoding: "utf8", timeout: 180_000 },
  );
  const lines = run.stdout.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
  return { status: run.status, lines, stderr: run.stderr };
}

test("status offers the release, then the install places it and writes the receipt", () => {
  const status = JSON.stringify({ path: game, channel: "stable" });
  const install = JSON.stringify({ path: game, offerId: 0 });
  const run = invoke(["openmohaa_status", status, "--then", "main", "install_openmohaa", install]);
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.lines));
  const answers = run.lines.filter((l) => "resolve" in l || "reject" in l);
  assert.equal(answers.length, 2);
  const offered = answers[0].resolve;
  assert.equal(offered.availability, "available");
  assert.equal(offered.target, "linux_amd64");
  assert.deepEqual(offered.installed_build, { state: "absent" });
  assert.equal(offered.package.offer_id, 0);
  assert.equal(offered.package.version, "v0.82.1");
  assert.equal(offered.package.digest, digest);

  const events = run.lines.filter((l) => l.event === "quillmar://openmohaa-install").map((l) => l.payload);
  const size = offered.package.size;
  assert.ok(events.length >= 3);
  assert.deepEqual(events[0], { received: 0, total: size });
  assert.deepEqual(events.at(-1), { received: size, total: size });

  const result = answers[1].resolve;
  assert.deepEqual(result.outcome, { outcome: "installed", files: 2 });
  assert.deepEqual(result.installed_build, { state: "current" });
  assert.equal(result.package.offer_id, 0);

  const client = path.join(game, "openmohaa");
  assert.equal(statSync(client).mode & 0o777, 0o755);
  assert.equal(readFileSync(path.join(game, "Main/zpak000.pk3"), "utf8"), "pak");
  const clientDigest = createHash("sha256").update(readFileSync(client)).digest("hex");
  assert.equal(
    readFileSync(path.join(game, ".quillmar-openmohaa.json"), "utf8"),
    `{\n  "format": 1,\n  "channel": "stable",\n  "version": "v0.82.1",\n` +
      `  "asset_name": "openmohaa-0.82.1-linux-amd64.zip",\n  "release_digest": "${digest}",\n` +
      `  "client_sha256": "${clientDigest}"\n}`,
  );
  for (const name of os.platform() === "linux" ? [path.dirname(realpathSync(game))] : []) {
    assert.ok(!spawnSync("ls", ["-a", name], { encoding: "utf8" }).stdout.includes(".quillmar-openmohaa-"));
  }
});

test("a second status reads the installed build as current; an unknown offer is refused", () => {
  const run = invoke([
    "openmohaa_status", JSON.stringify({ path: game, channel: "stable" }),
    "--then", "main", "install_openmohaa", JSON.stringify({ path: game, offerId: 5 }),
  ]);
  assert.equal(run.status, 1);
  const answers = run.lines.filter((l) => "resolve" in l || "reject" in l);
  assert.deepEqual(answers[0].resolve.installed_build, { state: "current" });
  assert.deepEqual(answers[1].reject, {
    kind: "internal",
    detail: "the displayed OpenMoHAA offer expired; refresh before installing",
  });
});
