// install_reborn through quillmar-invoke, with a stand-in `wine` on PATH, a
// loopback raw-file host and the pinned package facts as --settings: the
// refusals before any request, a game running, the install itself (events,
// answer, game folder, stashes, state.json), and a second install refused at
// the gate while the first downloads, until a cancel stops it.
//
// Usage: node reborn_invoke_test.mjs <quillmar-invoke> <fake-raw-host>
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { once } from "node:events";
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, after } from "node:test";

const [tool, fakeHost] = process.argv.slice(2);
const home = mkdtempSync(path.join(os.tmpdir(), "quillmar-reborn-"));
const env = { ...process.env, HOME: home };
for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];

// A Wine launcher that only notes that something ran it: the install runs
// nothing through Wine.
const bin = path.join(home, "bin");
const wineRan = path.join(home, "wine-ran");
mkdirSync(bin);
writeFileSync(path.join(bin, "wine"), `#!/bin/sh\necho "$@" >> '${wineRan}'\nexit 0\n`);
chmodSync(path.join(bin, "wine"), 0o755);
const withWine = `${bin}:${process.env.PATH}`;
const noWine = path.join(home, "nowine");
mkdirSync(noWine);

// A game folder with the base game and one expansion, and the retail programs.
function gameFolder(name, expansion) {
  const folder = path.join(home, name);
  mkdirSync(path.join(folder, "Main"), { recursive: true });
  mkdirSync(path.join(folder, expansion));
  writeFileSync(path.join(folder, "MOHAA.exe"), "retail MOHAA.exe\n");
  writeFileSync(path.join(folder, "moh_spearhead.exe"), "retail moh_spearhead.exe\n");
  return folder;
}
const game = gameFolder("Game Folder", "mainta");

const host = spawn(fakeHost, ["300"], { stdio: ["pipe", "pipe", "inherit"] });
const published = await new Promise((resolve, reject) => {
  let text = "";
  host.stdout.on("data", (chunk) => {
    text += chunk;
    if (text.includes("\n")) resolve(JSON.parse(text.trim()));
  });
  host.once("exit", () => reject(new Error("fake-raw-host ended before it listened")));
});
after(() => {
  host.stdin.end();
  rmSync(home, { recursive: true, force: true });
});

// The pins of the published packages, as settings.
function pins(commit = published.commit) {
  const settings = [`hosts.reborn=${published.host}`, `reborn.commit=${commit}`];
  for (const [set, pkg] of Object.entries(published.packages)) {
    settings.push(`reborn.${set}.size=${pkg.size}`, `reborn.${set}.sha256=${pkg.sha256}`);
  }
  for (const [program, digest] of Object.entries(published.programs)) {
    settings.push(`reborn.program.${program}=${digest}`);
  }
  return settings;
}

function invoke(args, { settings = pins(), PATH = withWine } = {}) {
  // The game programs this test starts count; others on the machine do not.
  const own = [...settings, `processes.within=${process.pid}`];
  const run = spawnSync(tool, [...own.flatMap((s) => ["--setting", s]), ...args], {
    env: { ...env, PATH },
    encoding: "utf8",
    timeout: 180_000,
  });
  const lines = run.stdout.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
  return {
    status: run.status,
    answers: lines.filter((l) => "resolve" in l || "reject" in l),
    events: lines.filter((l) => l.event === "quillmar://reborn-install").map((l) => l.payload),
    stderr: run.stderr,
  };
}

const install = (folder) => ["install_reborn", JSON.stringify({ path: folder })];

// Nothing in the folder changed: no engines folder, the retail programs.
function assertUntouched(folder, expansion = "mainta") {
  assert.deepEqual(readdirSync(folder).sort(), ["MOHAA.exe", "Main", expansion, "moh_spearhead.exe"].sort());
  assert.equal(readFileSync(path.join(folder, "MOHAA.exe"), "utf8"), "retail MOHAA.exe\n");
}

test("without Wine, or with placeholder pins, the install is refused before any request", () => {
  const noHost = invoke(install(game), { PATH: noWine });
  assert.equal(noHost.status, 1, noHost.stderr);
  assert.deepEqual(noHost.answers, [{ reject: "Reborn needs Wine, which Quillmar did not find" }]);
  assert.deepEqual(noHost.events, []);

  const placeholder = invoke(install(game), { settings: [...pins(), "reborn.commit="] });
  assert.deepEqual(placeholder.answers, [
    { reject: "this Quillmar build has no pinned Reborn package facts, so it cannot install Reborn" },
  ]);
  assert.deepEqual(placeholder.events, []);
  assertUntouched(game);
});

test("a game program running when the download completes keeps the folder as it was", async () => {
  const running = path.join(home, "running");
  mkdirSync(running);
  const program = path.join(running, "MOHAA.exe");
  copyFileSync("/bin/sleep", program);
  chmodSync(program, 0o755);
  const child = spawn(program, ["120"], { stdio: "ignore" });
  await once(child, "spawn");
  try {
    const run = invoke(install(game));
    assert.deepEqual(run.answers, [{ reject: 'close these game programs before changing engines: ["MOHAA.exe"]' }]);
    assert.equal(run.events.at(-1).received, published.packages.aa_sh.size);
  } finally {
    const ended = once(child, "exit");
    child.kill();
    await ended;  // reaped: the next install finds no game running
  }
  assertUntouched(game);
});

test("the install lays the folder's package over it, keeps the originals and records both", () => {
  const run = invoke(install(game));
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.answers));
  assert.deepEqual(run.answers, [{
    resolve: {
      engine: "reborn",
      inventory: {
        original_installed: true, openmohaa_installed: false, reborn_installed: true, reborn_current: true,
        reborn_build: { state: "current" }, selected: "reborn",
      },
      damaged_state: null,
    },
  }]);
  const { size, sha256 } = published.packages.aa_sh;
  assert.ok(run.events.length >= 3);
  assert.deepEqual(run.events[0], { received: 0, total: size });
  assert.deepEqual(run.events.at(-1), { received: size, total: size });
  assert.ok(run.events.every((e) => e.total === size && e.received <= size));

  const read = (...parts) => readFileSync(path.join(game, ...parts), "utf8");
  assert.equal(read("MOHAA.exe"), "Reborn build of MOHAA.exe\n");
  assert.equal(read("moh_spearhead.exe"), "Reborn build of moh_spearhead.exe\n");
  assert.ok(!existsSync(path.join(game, "moh_breakthrough.exe")));
  assert.equal(read(".quillmar-engines", "original", "MOHAA.exe"), "retail MOHAA.exe\n");
  assert.equal(read(".quillmar-engines", "original", "moh_spearhead.exe"), "retail moh_spearhead.exe\n");
  assert.equal(read(".quillmar-engines", "reborn", "MOHAA.exe"), "Reborn build of MOHAA.exe\n");
  assert.deepEqual(readdirSync(path.join(game, ".quillmar-engines")).sort(), ["original", "reborn", "state.json"]);

  const digest = (text) => createHash("sha256").update(text).digest("hex");
  const receipt = (value) => `{\n      "sha256": "${value}"\n    }`;
  const file = (value) => `{\n        "sha256": "${value}"\n      }`;
  assert.equal(
    read(".quillmar-engines", "state.json"),
    `{\n  "format": 1,\n  "selected": "reborn",\n  "original": {\n` +
      `    "MOHAA.exe": ${receipt(digest("retail MOHAA.exe\n"))},\n` +
      `    "moh_spearhead.exe": ${receipt(digest("retail moh_spearhead.exe\n"))}\n  },\n` +
      `  "reborn": {\n    "version": "Reborn 1.12",\n    "source_commit": "${published.commit}",\n` +
      `    "filename": "mohreborn_aa_sh.zip",\n    "archive_sha256": "${sha256}",\n    "files": {\n` +
      `      "MOHAA.exe": ${file(published.programs.mohaa)},\n` +
      `      "moh_spearhead.exe": ${file(published.programs.spearhead)}\n    }\n  }\n}`,
  );
  assert.ok(!existsSync(wineRan), "the install ran the Wine launcher");
});

test("a second install is refused at the gate while one downloads; a cancel stops that one", () => {
  const other = gameFolder("Other Game", "maintt");
  const run = invoke(
    [
      "--cancel-after-ms", "1000", ...install(other),
      "--cancel-after-ms", "2500", "cancel_reborn_install", "{}",
      ...install(other),
    ],
    { settings: pins(published.slow_commit) },
  );
  assert.equal(
    run.stderr.trim(),
    'quillmar-invoke: install_reborn rejected: "another engine install is already running"',
  );
  assert.deepEqual(run.answers, [{ reject: "Reborn download was cancelled" }]);
  assert.equal(run.status, 1);
  const { size } = published.packages.aa_bt;
  assert.deepEqual(run.events[0], { received: 0, total: size });
  assert.ok(run.events.every((e) => e.total === size && e.received < size));
  assertUntouched(other, "maintt");
});
