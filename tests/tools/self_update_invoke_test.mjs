// The self-update through quillmar-invoke on a copy of itself in a
// temporary folder, against a loopback HTTPS release server and packages
// signed by Debian's minisign while the test runs: the offer, the install
// that replaces the copy and starts the new program once the old process
// has ended, and every refusal leaving the copy as it was.
//
// Usage: node self_update_invoke_test.mjs <quillmar-invoke> <fake-update-server>
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync,
  writeFileSync, chownSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, after } from "node:test";

const [tool, fakeServer] = process.argv.slice(2);
const home = mkdtempSync(path.join(os.tmpdir(), "quillmar-self-update-"));
const env = { ...process.env, HOME: home };
for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];
const platform = `linux-${os.machine()}`;
const served = path.join(home, "served");
const keys = path.join(home, "keys");
mkdirSync(served);
mkdirSync(keys);

function run(program, args) {
  const done = spawnSync(program, args, { encoding: "utf8", timeout: 60_000, input: "" });
  assert.equal(done.status, 0, `${program} ${args.join(" ")}: ${done.stderr}`);
  return done.stdout;
}

run("minisign", ["-G", "-W", "-p", path.join(keys, "q.pub"), "-s", path.join(keys, "q.key")]);
const pubkey = readFileSync(path.join(keys, "q.pub")).toString("base64");

// Signs a package under `name`, for the release the comment names; the
// manifest's signature text.
function publish(name, bytes, comment = `quillmar 99.0.0 ${platform}`) {
  const file = path.join(served, name);
  writeFileSync(file, bytes);
  run("minisign", ["-S", "-s", path.join(keys, "q.key"), "-m", file, "-x", path.join(keys, `${name}.minisig`),
    "-t", comment]);
  return readFileSync(path.join(keys, `${name}.minisig`)).toString("base64");
}

const server = spawn(fakeServer, [served], { stdio: ["pipe", "pipe", "inherit"] });
const base = await new Promise((resolve, reject) => {
  let text = "";
  server.stdout.on("data", (chunk) => {
    text += chunk;
    if (text.includes("\n")) resolve(text.trim());
  });
  server.once("exit", () => reject(new Error("fake-update-server ended before it listened")));
});
after(() => {
  server.stdin.end();
  rmSync(home, { recursive: true, force: true });
});

function manifest(name, url, signature) {
  writeFileSync(path.join(served, name), JSON.stringify({
    version: "99.0.0", notes: "", pub_date: "2026-12-01T00:00:00Z",
    platforms: { [platform]: { url, signature } },
  }));
  return `${base}/${name}`;
}

// The tool without its debugging sections, made once: the test build's tool
// is over 200 MB of them (the sanitizer build's is 437 MB, 306 MB stripped).
let stripped = null;

// A copy of the tool in a folder of its own: a hard link to the stripped
// tool, so no case writes hundreds of megabytes. An update replaces the
// copy's name, and any write to the file changes its change time, so the
// file's identity, size and times before a run tell whether it was left
// as it was.
function copyOfTool(label) {
  if (stripped === null) {
    stripped = path.join(home, "stripped-quillmar-invoke");
    run("strip", ["--strip-debug", "-o", stripped, tool]);
    chmodSync(stripped, 0o755);
  }
  const folder = path.join(home, label);
  mkdirSync(folder);
  const copy = path.join(folder, "quillmar-invoke");
  linkSync(stripped, copy);
  return { folder, copy, identity: identityOf(copy) };
}

function identityOf(file) {
  const { dev, ino, size, mtimeNs, ctimeNs } = statSync(file, { bigint: true });
  return { dev, ino, size, mtimeNs, ctimeNs };
}

function invoke(copy, manifestUrl, extraEnv = {}) {
  const done = spawnSync(copy, [
    "--setting", `update.manifest=${manifestUrl}`, "--setting", `update.pubkey=${pubkey}`,
    "--setting", `tls.ca_file=${path.join(served, "ca.pem")}`,
    "check_quillmar_update", "{}", "--then", "main", "install_quillmar_update", "{}",
  ], { env: { ...env, ...extraEnv }, encoding: "utf8", timeout: 180_000 });
  const lines = done.stdout.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
  return { status: done.status, lines, stderr: done.stderr };
}

async function appears(file) {
  for (let i = 0; i < 3000 && !existsSync(file); i += 1) await new Promise((r) => setTimeout(r, 20));
  return existsSync(file);
}

const NEW_PROGRAM = "#!/bin/sh\n"
  + "state=$(awk '{print $3}' /proc/$QUILLMAR_OLD_PID/stat 2>/dev/null)\n"
  + "printf '%s\\n' \"new program with $# arguments; old process ${state:-gone}\" \"$@\" > \"$QUILLMAR_MARK.tmp\"\n"
  + "mv \"$QUILLMAR_MARK.tmp\" \"$QUILLMAR_MARK\"\n";

test("an offer, the install that replaces the copy, and the new program started after the old one ended", async () => {
  const { folder, copy } = copyOfTool("good");
  const url = manifest("good.json", `${base}/quillmar-new`, publish("quillmar-new", NEW_PROGRAM));
  const mark = path.join(home, "restarted");
  // The new program learns the old process's id from its parent's environment.
  const wrapper = path.join(home, "run-good.sh");
  writeFileSync(wrapper, `#!/bin/sh\nexport QUILLMAR_OLD_PID=$$\nexec "$@"\n`);
  chmodSync(wrapper, 0o755);
  const args = ["--setting", `update.manifest=${url}`, "--setting", `update.pubkey=${pubkey}`,
    "--setting", `tls.ca_file=${path.join(served, "ca.pem")}`,
    "check_quillmar_update", "{}", "--then", "main", "install_quillmar_update", "{}"];
  const done = spawnSync(wrapper, [copy, ...args], { env: { ...env, QUILLMAR_MARK: mark }, encoding: "utf8", timeout: 180_000 });
  const lines = done.stdout.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
  assert.equal(done.status, 0, done.stderr);
  const phases = lines.filter((l) => l.event === "quillmar://self-update").map((l) => l.payload.phase);
  assert.deepEqual(lines[0], { resolve: { version: "99.0.0", current_version: "0.8.0" } });
  assert.deepEqual(phases.slice(-3), ["downloading", "verifying", "installing"]);
  assert.deepEqual(lines.at(-1), { exit: 0 });
  assert.ok(await appears(mark), "the new program did not start");
  // The new program is started with the arguments the old one was given.
  const [first, ...given] = readFileSync(mark, "utf8").split("\n").slice(0, -1);
  assert.match(first, new RegExp(`^new program with ${args.length} arguments; old process (Z|gone)$`));
  assert.deepEqual(given, args);
  assert.equal(readFileSync(copy, "utf8"), NEW_PROGRAM);
  assert.deepEqual(readdirSync(folder), ["quillmar-invoke"]);
});

test("every refusal leaves the copy as it was, with nothing beside it", () => {
  const signed = publish("quillmar-signed", NEW_PROGRAM);
  writeFileSync(path.join(served, "quillmar-tampered"), NEW_PROGRAM.replace("new", "old"));
  const cases = [
    { name: "tampered", url: manifest("tampered.json", `${base}/quillmar-tampered`, signed),
      error: "The update's signature does not hold: it does not match the package." },
    { name: "old release", url: manifest("old.json", `${base}/quillmar-old`,
      publish("quillmar-old", NEW_PROGRAM, `quillmar 0.7.0 ${platform}`)),
    error: `The update's signature is for another release, not 99.0.0 for ${platform}.` },
    { name: "missing", url: manifest("missing.json", `${base}/quillmar-missing`, signed),
      error: "Quillmar could not download the update: `Download request failed with status: 404 Not Found`" },
    { name: "plain manifest", url: `http://127.0.0.1:9/latest.json`, check: true,
      error: "Quillmar only takes updates over https, not from http://127.0.0.1:9/latest.json" },
    { name: "plain package", url: manifest("plain.json", "http://127.0.0.1:9/quillmar", signed), check: true,
      error: "Quillmar only takes updates over https, not from http://127.0.0.1:9/quillmar" },
  ];
  if (process.getuid() === 0) {
    cases.push({ name: "not ours", url: manifest("ours.json", `${base}/quillmar-signed`, signed), foreign: true });
  }
  for (const c of cases) {
    const { folder, copy, identity } = copyOfTool(c.name.replace(" ", "-"));
    if (c.foreign) chownSync(folder, 4242, 4242);
    const { status, lines } = invoke(copy, c.url);
    const expected = c.foreign
      ? `Quillmar cannot update itself in ${folder}, because that folder is not yours; update it the way it was installed.`
      : c.error;
    assert.equal(status, 1, c.name);
    if (c.check) {
      assert.deepEqual(lines.at(-2), { reject: expected }, `${c.name}: the check refuses`);
      assert.deepEqual(lines.at(-1), { reject: "there is no checked Quillmar update to install" }, c.name);
    } else {
      assert.deepEqual(lines.at(-1), { reject: expected }, c.name);
    }
    assert.deepEqual(identityOf(copy), identity, `${c.name}: the copy is unchanged`);
    assert.deepEqual(readdirSync(folder), ["quillmar-invoke"], c.name);
  }
});
