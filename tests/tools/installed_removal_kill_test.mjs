// Removals of installed packages through content-cli, each killed (SIGKILL)
// at a different moment, then the start's sweep of what killed removals
// left ("finish-removals"), judged by what is left on disk: the record is
// whole, it names the package exactly while the package is there (never an
// item whose file is gone, never a package of ours that no item names), the
// game's own file that a package displaced is never lost, no temporary is
// left, and running the removal again finishes it.
//   node tests/tools/installed_removal_kill_test.mjs <content-cli>
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [tool] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), "quillmar-removal-kills-"));
after(() => rmSync(work, { recursive: true, force: true }));

const TRIALS = 20;
// Other items make the record large enough that its rewrite takes a while.
const OTHERS = 20000;
const OURS = Buffer.from("the server's package ".repeat(64));
const GAME = Buffer.from("the game's own package");
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

function item(id, path, bytes, extra = {}) {
  return {
    id, kind: "map", title: `Item ${id}`, page_url: null, filename: path.split("/").at(-1), path,
    sha256: sha256(bytes), size: bytes.length, installed_at: 1700000000, ...extra,
  };
}

// One trial's folders: a record naming the package and many others; with
// `displaced`, the game's own file of that name lies aside.
function setUp(index, displaced) {
  const root = join(work, `trial-${index}`);
  const main = join(root, "game/main");
  mkdirSync(main, { recursive: true });
  const data = join(root, "data");
  const record = join(data, "org.quillmar.launcher/installed-content.json");
  mkdirSync(join(data, "org.quillmar.launcher"), { recursive: true });
  const target = join(main, "pak0.pk3");
  const aside = join(main, "pak0.pk3.replaced-1700000000");
  writeFileSync(target, OURS);
  if (displaced) writeFileSync(aside, GAME);
  const items = [];
  for (let i = 1; i <= OTHERS; i += 1) items.push(item(i, join(main, `other-${i}.pk3`), OURS));
  items.push(item(0, target, OURS, displaced ? { replaced_original: aside } : {}));
  writeFileSync(record, JSON.stringify({ v: 1, items }, null, 2));
  return { data, record, target, aside, displaced };
}

function run(trial, killAfterMs, args = ["remove-if-unchanged", trial.target]) {
  return new Promise((resolve) => {
    const child = spawn(tool, args, {
      env: { ...process.env, XDG_DATA_HOME: trial.data },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    const started = process.hrtime.bigint();
    const killer = killAfterMs === null ? null : setTimeout(() => child.kill("SIGKILL"), killAfterMs);
    const bound = setTimeout(() => child.kill("SIGKILL"), 120_000);
    child.on("close", (status, signal) => {
      clearTimeout(killer);
      clearTimeout(bound);
      resolve({ status, signal, out, ms: Number(process.hrtime.bigint() - started) / 1e6 });
    });
  });
}

const bytesOf = (path) => (existsSync(path) ? readFileSync(path) : null);

// What is on disk; fails on any state that neither the old nor the new one
// allows.
function judge(trial) {
  const file = JSON.parse(readFileSync(trial.record, "utf8"));
  assert.equal(file.v, 1);
  assert.equal(file.items.filter((i) => i.id !== 0).length, OTHERS, "no other item is lost");
  const named = file.items.some((i) => i.path === trial.target);
  const there = bytesOf(trial.target);
  const aside = bytesOf(trial.aside);
  if (named) assert.deepEqual(there, OURS, "a named file is there and still ours");
  if (trial.displaced) {
    const copies = [there, aside].filter((bytes) => bytes !== null && bytes.equals(GAME)).length;
    assert.equal(copies, 1, "the game's own file is in exactly one place");
    if (named) assert.deepEqual(aside, GAME, "until the record lets go, the original stays aside");
  }
  if (!named) assert.ok(there === null || there.equals(GAME), "a package of ours that no item names");
  return named ? "old" : "new";
}

test("a removal killed at any moment leaves the old state or the new one", async () => {
  const probe = setUp("probe", true);
  const whole = await run(probe, null);
  assert.equal(whole.status, 0, whole.out);
  assert.deepEqual(JSON.parse(whole.out), { ok: { restored: true } });
  assert.equal(judge(probe), "new");
  assert.deepEqual(bytesOf(probe.target), GAME);

  const seen = {};
  for (let i = 0; i < TRIALS; i += 1) {
    const trial = setUp(i, i % 2 === 0);
    // Spread the kills across the run's whole length, and a little past it.
    const killed = await run(trial, Math.floor((whole.ms * 1.2 * i) / TRIALS));
    // The next start finishes what the kill interrupted.
    const swept = await run(trial, null, ["finish-removals"]);
    assert.equal(swept.status, 0, swept.out);
    const state = judge(trial);
    const main = join(trial.target, "..");
    assert.deepEqual(readdirSync(main).filter((name) => name.startsWith(".quillmar-")), [], `trial ${i}: temporaries`);
    seen[state] = (seen[state] ?? 0) + 1;
    // Whatever the kill left, the removal can be run again to its end, or
    // has nothing left to do.
    let final = state;
    if (state === "old") {
      const again = await run(trial, null);
      assert.equal(again.status, 0, again.out);
      final = judge(trial);
      assert.equal(final, "new");
    }
    if (final === "new") {
      assert.deepEqual(bytesOf(trial.target), trial.displaced ? GAME : null, `trial ${i} (${killed.signal})`);
    }
  }
  console.log(`states after the kills: ${JSON.stringify(seen)}`);
});
