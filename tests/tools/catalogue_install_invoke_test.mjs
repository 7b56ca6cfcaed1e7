// The catalogue's install side through quillmar-invoke, against the loopback
// HTTPS catalogue: a browse then an install in one process (--then), with
// its progress lines and its record; an install cancelled while its package
// stalls; the installed list; a removal and its effect on the list.
//
// Usage: node catalogue_install_invoke_test.mjs <quillmar-invoke> <package.pk3>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { test, after } from "node:test";
import { fileURLToPath } from "node:url";

const [tool, packageFile] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const { startCatalogueFake, catalogueContent } = await import(path.join(here, "../fakes/catalogue_fake.mjs"));

const home = mkdtempSync(path.join(os.tmpdir(), "quillmar-catalogue-install-"));
const tmp = path.join(home, "tmp");
mkdirSync(tmp);
const env = { ...process.env, HOME: home, TMPDIR: tmp };
for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];
const record = path.join(home, ".local/share/org.quillmar.launcher/installed-content.json");

const game = path.join(home, "Game Folder");
mkdirSync(path.join(game, "main"), { recursive: true });
writeFileSync(path.join(game, "MOHAA.exe"), "not a known build");
const session = { path: game, engine: "original", game: "allied_assault" };

// A package host that sends the head and a first piece, then holds on.
const stalls = http.createServer((request, response) => {
  response.writeHead(200, { "Content-Length": 1_000_000 });
  response.write(Buffer.alloc(1000));
});
await new Promise((resolve) => stalls.listen(0, "127.0.0.1", resolve));

const pk3 = readFileSync(packageFile);
const content = catalogueContent();
content.maps.push(
  {
    nid: 301, vid: 9301, title: "Foo Yard", mapName: "dm/foo", downloads: 3, images: [],
    mapFile: { filename: "foo_yard.pk3", filesize: pk3.length, downloadLink: null },
    downloadLink: "files/foo_yard.pk3",
  },
  {
    nid: 302, vid: 9302, title: "Foo Slow", mapName: "dm/foo", downloads: 1, images: [],
    mapFile: {
      filename: "foo_slow.pk3", filesize: 1_000_000,
      downloadLink: `http://127.0.0.1:${stalls.address().port}/foo_slow.pk3`,
    },
  },
);
content.files["foo_yard.pk3"] = pk3;
const fake = await startCatalogueFake(home, content);

after(async () => {
  stalls.closeAllConnections();
  stalls.close();
  await fake.close();
  rmSync(home, { recursive: true, force: true });
});

function invoke(args) {
  const settings = [
    "--setting", `hosts.mohdb_api=${fake.base}`,
    "--setting", `hosts.mohdb_storage=${fake.base}`,
    "--setting", `hosts.mohdb_domain=${fake.domain}`,
    "--setting", "hosts.mohdb=site.test",
    "--setting", `tls.ca_file=${fake.ca}`,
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
      const steps = lines.filter((l) => l.channel === "install").map((l) => l.message);
      resolve({ status, lines, answers, steps, stderr });
    });
  });
}

const browse = JSON.stringify({ session, kind: "map", search: "foo", sort: "popular", page: 0 });
const install = (id) => JSON.stringify({ session, id, onProgress: { __channel: "install" } });
const installed = JSON.stringify({ session });
const placed = path.join(game, "main/foo_yard.pk3");

test("a browse, then the install: progress, confirming last, the file and its record", async () => {
  const run = await invoke(["browse_catalogue", browse, "--then", "main", "install_catalogue_item", install(301)]);
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.answers));
  const items = run.answers[0].resolve.entries;
  assert.deepEqual(items.map((item) => [item.id, item.state]), [[301, "available"], [302, "available"]]);
  assert.deepEqual(run.answers[1].resolve, { id: 301, path: placed, state: "installed" });
  assert.deepEqual(run.steps, [
    { phase: "downloading", received: 0, total: pk3.length },
    { phase: "confirming" },
  ]);
  assert.deepEqual(readFileSync(placed), pk3);
  const file = JSON.parse(readFileSync(record, "utf8"));
  assert.equal(file.items.length, 1);
  assert.deepEqual(
    { ...file.items[0], installed_at: 0 },
    {
      id: 301, kind: "map", title: "Foo Yard", page_url: "https://site.test/maps/9301-foo-yard",
      filename: "foo_yard.pk3", path: placed, sha256: createHash("sha256").update(pk3).digest("hex"),
      size: pk3.length, installed_at: 0,
    },
  );
  assert.deepEqual(readdirSync(tmp), []);
});

test("an entry no browse of this run has seen is refused", async () => {
  const run = await invoke(["install_catalogue_item", install(301)]);
  assert.equal(run.status, 1);
  assert.deepEqual(run.answers[0], { reject: "Quillmar no longer has these details. Search again." });
});

test("a cancel ends a stalled download: cancelled, nothing placed, staging gone", async () => {
  const run = await invoke([
    "browse_catalogue", browse,
    "--then", "main", "install_catalogue_item", install(302),
    "--cancel-after-ms", "1500", "cancel_catalogue_install", JSON.stringify({ id: 302 }),
  ]);
  const answers = run.answers;
  assert.deepEqual(answers.at(-1), { reject: "cancelled" }, run.stderr + JSON.stringify(answers));
  assert.deepEqual(run.steps[0], { phase: "downloading", received: 0, total: 1_000_000 });
  assert.ok(!run.steps.some((step) => step.phase === "confirming"));
  assert.ok(!existsSync(path.join(game, "main/foo_slow.pk3")));
  assert.deepEqual(readdirSync(tmp), []);
});

test("the installed list, a removal, and the list again", async () => {
  const before = await invoke(["installed_content", installed]);
  assert.equal(before.status, 0, before.stderr);
  const payload = before.answers[0].resolve;
  assert.equal(payload.total_size, pk3.length);
  assert.deepEqual(
    payload.items.map((item) => [item.id, item.kind, item.title, item.filename, item.size, item.changed]),
    [[301, "map", "Foo Yard", "foo_yard.pk3", pk3.length, false]],
  );

  const removed = await invoke([
    "remove_installed_item", JSON.stringify({ session, filename: "FOO_YARD.PK3" }),
    "--then", "main", "installed_content", installed,
    "--then", "main", "remove_installed_item", JSON.stringify({ session, filename: "foo_yard.pk3" }),
  ]);
  assert.deepEqual(removed.answers[0], { resolve: { filename: "foo_yard.pk3", state: "available" } }, removed.stderr);
  assert.deepEqual(removed.answers[1], { resolve: { items: [], total_size: 0 } });
  assert.deepEqual(removed.answers[2], { reject: "Quillmar did not install this in your game folder." });
  assert.ok(!existsSync(placed));
  assert.deepEqual(JSON.parse(readFileSync(record, "utf8")).items, []);
});

test("played now finds the catalogue entry of a custom map, which then installs", async () => {
  const played = JSON.stringify({ session, maps: ["dm/foo", "mohdm1", "DM\\FOO"], fresh: false });
  const run = await invoke(["catalogue_played_now", played, "--then", "main", "install_catalogue_item", install(301)]);
  assert.equal(run.status, 0, run.stderr + JSON.stringify(run.answers));
  const items = run.answers[0].resolve;
  assert.deepEqual(items.map((item) => [item.id, item.map_key, item.state]), [[301, "dm/foo", "available"]]);
  assert.deepEqual(run.answers[1].resolve, { id: 301, path: placed, state: "installed" });
  assert.ok(fake.requests.some((url) => url.includes("mapName=dm%2Ffoo")), JSON.stringify(fake.requests));
});

test("removing a server's package puts back the game's own file it displaced", async () => {
  const main = path.join(game, "main");
  const target = path.join(main, "pak0.pk3");
  const aside = path.join(main, "pak0.pk3.replaced-1700000000");
  writeFileSync(aside, "the game's own package");
  writeFileSync(target, "the server's package");
  mkdirSync(path.dirname(record), { recursive: true });
  const file = existsSync(record) ? JSON.parse(readFileSync(record, "utf8")) : { v: 1, items: [] };
  file.items.push({
    id: 0, kind: "map", title: "Pak", page_url: null, filename: "pak0.pk3", path: target,
    sha256: createHash("sha256").update("the server's package").digest("hex"), size: 20, installed_at: 1700000000,
    replaced_original: aside,
  });
  writeFileSync(record, JSON.stringify(file, null, 2));

  const run = await invoke([
    "installed_content", installed,
    "--then", "main", "remove_installed_item", JSON.stringify({ session, filename: "pak0.pk3" }),
  ]);
  const row = run.answers[0].resolve.items.find((item) => item.filename === "pak0.pk3");
  assert.equal(row.restores_original, true, run.stderr);
  assert.deepEqual(run.answers[1], { resolve: { filename: "pak0.pk3", state: "present" } }, run.stderr);
  assert.equal(readFileSync(target, "utf8"), "the game's own package");
  assert.ok(!existsSync(aside));
  assert.ok(!JSON.parse(readFileSync(record, "utf8")).items.some((item) => item.path === target));
});
