// What the program's start does, through quillmar-invoke, which starts the
// same way: a home an older build left open is made the player's alone, and
// a removal a kill left halfway is finished whichever command looks first.
//
// Usage: node start_steps_invoke_test.mjs <quillmar-invoke>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import {
  chmodSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync,
  writeFileSync,
} from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, after } from "node:test";

const [tool] = process.argv.slice(2);
const work = mkdtempSync(path.join(os.tmpdir(), "quillmar-start-steps-"));
after(() => rmSync(work, { recursive: true, force: true }));
const id = "org.quillmar.launcher";
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const modeOf = (file) => lstatSync(file).mode & 0o7777;

function makeHome(name) {
  const home = path.join(work, name);
  const tmp = path.join(home, "tmp");
  mkdirSync(tmp, { recursive: true });
  const env = { ...process.env, HOME: home, TMPDIR: tmp };
  for (const variable of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) {
    delete env[variable];
  }
  return {
    home, env,
    data: path.join(home, ".local/share", id),
    config: path.join(home, ".config", id),
    cache: path.join(home, ".cache", id),
    logs: path.join(home, ".local/state", id, "logs"),
  };
}

function invoke(env, args) {
  return new Promise((resolve) => {
    const child = spawn(tool, args, { env });
    let stdout = "";
    let stderr = "";
    const timer = setTimeout(() => child.kill("SIGKILL"), 120_000);
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("close", (status) => {
      clearTimeout(timer);
      const answers = stdout.split("\n").filter(Boolean).map((line) => JSON.parse(line))
        .filter((line) => "resolve" in line || "reject" in line);
      resolve({ status, stderr, answers });
    });
  });
}

test("a home an older build left open is the player's alone after a start", async () => {
  const home = makeHome("upgraded");
  const files = {
    [path.join(home.data, "admin-servers.json")]: "[]",
    [path.join(home.data, "remembered-servers.json")]: "{}",
    [path.join(home.data, "installed-content.json")]: JSON.stringify({ v: 1, items: [] }),
    [path.join(home.config, "telemetry.json")]: JSON.stringify({ shared: false }),
    [path.join(home.config, "telemetry-version.txt")]: "0.0.1",
    [path.join(home.logs, "quillmar.log")]: "an older run\n",
  };
  for (const folder of [home.data, home.config, home.cache, home.logs, path.join(home.data, "webview")]) {
    mkdirSync(folder, { recursive: true });
  }
  for (const [file, text] of Object.entries(files)) writeFileSync(file, text, { mode: 0o644 });
  // Not ours to change: a file the player put there, a folder above ours, a
  // link out of our folder, and a file a mode narrower than ours already.
  const player = path.join(home.data, "notes.txt");
  writeFileSync(player, "mine", { mode: 0o644 });
  const elsewhere = path.join(home.home, "elsewhere.json");
  writeFileSync(elsewhere, "{}", { mode: 0o644 });
  const linked = path.join(home.config, "telemetry-crash.json");
  symlinkSync(elsewhere, linked);
  chmodSync(path.join(home.data, "admin-servers.json"), 0o400);
  for (const folder of [home.data, home.config, home.cache, home.logs, path.dirname(home.logs),
    path.join(home.data, "webview"), path.join(home.home, ".local/share")]) chmodSync(folder, 0o755);

  const run = await invoke(home.env, ["telemetry_status"]);
  assert.equal(run.status, 0, run.stderr);

  for (const folder of [home.data, home.config, home.cache, home.logs, path.dirname(home.logs),
    path.join(home.data, "webview")]) assert.equal(modeOf(folder), 0o700, folder);
  for (const file of Object.keys(files)) {
    if (file.endsWith("admin-servers.json")) continue;
    assert.equal(modeOf(file), 0o600, file);
  }
  assert.equal(modeOf(path.join(home.logs, "quillmar.previous.log")), 0o600);
  assert.equal(modeOf(path.join(home.data, "admin-servers.json")), 0o400, "never widened");
  assert.equal(modeOf(player), 0o644, "the player's own file");
  assert.equal(statSync(elsewhere).mode & 0o777, 0o644, "a link is not followed");
  assert.equal(modeOf(path.join(home.home, ".local/share")), 0o755, "the folder above ours");
});

// The name a removal moves its package aside to: ".quillmar-removal-" and
// six letters or digits from the SHA-256 of the package's file name.
function removalTemporary(file) {
  const letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  const hex = sha256(path.basename(file));
  let tail = "";
  for (let i = 0; i < 6; i += 1) tail += letters[parseInt(hex.slice(2 * i, 2 * i + 2), 16) % letters.length];
  return path.join(path.dirname(file), `.quillmar-removal-${tail}`);
}

// The state a kill between moving the package aside and rewriting the record
// leaves: the record names the package, whose bytes lie aside, and the
// game's own file it displaced is back under its name.
function halfRemoved(name) {
  const home = makeHome(name);
  const game = path.join(home.home, "Game Folder");
  const main = path.join(game, "main");
  mkdirSync(main, { recursive: true });
  writeFileSync(path.join(game, "MOHAA.exe"), "not a known build");
  const ours = "the server's package";
  const target = path.join(main, "pak0.pk3");
  writeFileSync(target, "the game's own package");
  writeFileSync(removalTemporary(target), ours);
  mkdirSync(home.data, { recursive: true });
  const item = {
    id: 0, kind: "map", title: "Pak", page_url: null, filename: "pak0.pk3", path: target, sha256: sha256(ours),
    size: ours.length, installed_at: 1700000000, replaced_original: `${target}.replaced-1700000000`,
  };
  writeFileSync(path.join(home.data, "installed-content.json"), JSON.stringify({ v: 1, items: [item] }, null, 2));
  return { ...home, game, main, target };
}

for (const first of ["engine_overview", "installed_content"]) {
  test(`a removal left halfway is finished when ${first} looks first`, async () => {
    const home = halfRemoved(first);
    const session = { path: home.game, engine: "original", game: "allied_assault" };
    const firstArgs = first === "engine_overview"
      ? JSON.stringify({ path: home.game, savedEngine: null })
      : JSON.stringify({ session });
    const run = await invoke(home.env, [first, firstArgs, "--then", "main", "installed_content",
      JSON.stringify({ session })]);
    assert.equal(run.answers.length, 2, run.stderr + JSON.stringify(run.answers));
    assert.deepEqual(run.answers[1], { resolve: { items: [], total_size: 0 } }, run.stderr);
    const record = JSON.parse(readFileSync(path.join(home.data, "installed-content.json"), "utf8"));
    assert.deepEqual(record.items, []);
    assert.equal(readFileSync(home.target, "utf8"), "the game's own package");
    assert.deepEqual(readdirSync(home.main).filter((entry) => entry.startsWith(".quillmar-")), []);
    assert.ok(!existsSync(`${home.target}.replaced-1700000000`));
  });
}
