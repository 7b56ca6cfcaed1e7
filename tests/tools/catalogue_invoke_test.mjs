// browse_catalogue and catalogue_image through quillmar-invoke against a
// loopback HTTPS catalogue (its certificate authority made with openssl
// here): a maps and a mods page answered exactly, and a screenshot of an
// entry that the same process browsed first (--then).
//
// Usage: node catalogue_invoke_test.mjs <quillmar-invoke>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { startCatalogueFake } from "../fakes/catalogue_fake.mjs";

const [tool] = process.argv.slice(2);
const home = mkdtempSync(path.join(os.tmpdir(), "quillmar-catalogue-"));
const env = { ...process.env, HOME: home };
for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];

// The game folder: the original program, the open-source engine beside it,
// and the package of the second map already in main.
const game = path.join(home, "Game Folder");
mkdirSync(path.join(game, "main"), { recursive: true });
writeFileSync(path.join(game, "MOHAA.exe"), "not a known build");
writeFileSync(path.join(game, "openmohaa"), "engine");
const session = { path: game, engine: "openmohaa", game: "allied_assault" };

const fakeFolder = path.join(home, "fake");
mkdirSync(fakeFolder);
const fake = await startCatalogueFake(fakeFolder);
after(async () => {
  await fake.close();
  rmSync(home, { recursive: true, force: true });
});

// Run asynchronously: the fake serves from this process's event loop.
async function invoke(args, settings = {}) {
  const all = {
    "hosts.mohdb": "site.test",
    "hosts.mohdb_api": fake.base,
    "hosts.mohdb_storage": fake.base,
    "hosts.mohdb_domain": fake.domain,
    "tls.ca_file": fake.ca,
    ...settings,
  };
  const flags = Object.entries(all).flatMap(([name, value]) => ["--setting", `${name}=${value}`]);
  const child = spawn(tool, [...flags, ...args], { env, timeout: 180_000 });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const status = await new Promise((resolve) => child.on("close", resolve));
  const raw = stdout.trim().split("\n").filter(Boolean);
  const lines = raw.map((line) => JSON.parse(line));
  const answered = (l) => "resolve" in l || "reject" in l;
  return { status, answers: lines.filter(answered), raw: raw.filter((_, i) => answered(lines[i])), stderr };
}

// The pages as the program writes them: the records' markup and entities
// cleaned, screenshots counted only on the catalogue's domain, the mod's
// archive kept as its name (no .pk3 to install), ids from "nid" and page
// addresses from "vid".
const MAPS_PAGE =
  '{"entries":[{"id":101,"kind":"map","title":"Harbour Assault","map_name":"obj/obj_harbour",' +
  '"map_key":"obj/obj_harbour","author":"Ann & Bo","description":"Storm the harbour.\\nTwo <docks>.",' +
  '"theme":"Normandy","modes":"Objective","size_class":"Medium","added":1700000000,"rating":4.5,"downloads":1234,' +
  '"image_count":3,"page_url":"https://site.test/maps/9101-harbour-assault","mod_type":null,"version":null,' +
  '"requires":null,"install_notes":null,"archive_name":null,"file":{"filename":"obj_harbour.pk3","size":SIZE},' +
  '"state":"available"},{"id":102,"kind":"map","title":"Bridge at Dawn","map_name":"dm/bridge",' +
  '"map_key":"dm/bridge","author":null,"description":null,"theme":null,"modes":"Deathmatch","size_class":null,' +
  '"added":1600000000,"rating":null,"downloads":7,"image_count":1,"page_url":"https://site.test/maps/9102-bridge-at-dawn",' +
  '"mod_type":null,"version":null,"requires":null,"install_notes":null,"archive_name":null,"file":null,' +
  '"state":"unavailable"}],"total":2,"page":0,"has_more":false}';
const MODS_PAGE =
  '{"entries":[{"id":201,"kind":"mod","title":"Better Sounds","map_name":null,"map_key":null,"author":"Cy",' +
  '"description":"Louder rifles","theme":null,"modes":null,"size_class":null,"added":1650000000,"rating":3.0,' +
  '"downloads":55,"image_count":0,"page_url":"https://site.test/mods/9201-better-sounds","mod_type":"Sound",' +
  '"version":"1.2","requires":null,"install_notes":"Drop it in main.","archive_name":"better_sounds.zip",' +
  '"file":null,"state":"unavailable"}],"total":1,"page":0,"has_more":false}';

const browse = (extra) => JSON.stringify({ session, search: "", sort: "popular", mode: null, page: 0, ...extra });

test("a maps page is answered exactly", async () => {
  const run = await invoke(["browse_catalogue", browse({ kind: "map" })]);
  assert.equal(run.status, 0, run.stderr);
  const size = fake.content.files["obj_harbour.pk3"].length;
  assert.equal(run.raw[0], `{"resolve":${MAPS_PAGE.replace("SIZE", size)}}`);
  assert.equal(fake.requests.at(-1), "/api/external/v1/maps?size=48&page=0&sort=downloads%2Cdesc");
});

test("a mods page is answered exactly, with a search and the game", async () => {
  const run = await invoke(["browse_catalogue", browse({ kind: { mod: null }, search: " Sounds ", sort: "name", mode: "objective" })]);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.raw[0], `{"resolve":${MODS_PAGE}}`);
  assert.equal(fake.requests.at(-1), "/api/external/v1/mods?size=48&page=0&sort=modName%2Casc&title=Sounds&gameType=MOHAA");
});

test("a screenshot of an entry the same process browsed", async () => {
  const image = (index) => ["--then", "main", "catalogue_image", JSON.stringify({ id: 101, index })];
  const run = await invoke(["browse_catalogue", browse({ kind: "map" }), ...image(0), ...image(0), ...image(3)]);
  assert.equal(run.answers.length, 4, run.stderr);
  const [, first, again, beyond] = run.answers;
  const png = fake.content.shots["harbour-1.png"];
  assert.equal(first.resolve, `data:image/png;base64,${png.toString("base64")}`);
  assert.equal(again.resolve, first.resolve);
  assert.equal(beyond.reject, "moh-db lists no such screenshot.");
  assert.equal(fake.requests.filter((r) => r === "/shots/harbour-1.png").length, 1, "the second answer was kept");
  // A new process knows no entry.
  const alone = await invoke(["catalogue_image", JSON.stringify({ id: 101, index: 0 })]);
  assert.equal(alone.answers[0].reject, "moh-db lists no such screenshot.");
});

test("the failures reach the page as sentences", async () => {
  const unread = await invoke(["browse_catalogue", browse({ kind: "map" })], { "tls.ca_file": "" });
  assert.match(unread.answers[0].reject, /^the map catalogue could not be reached: /);
  // A build without a catalogue says so, and asks nobody.
  const before = fake.requests.length;
  const off = await invoke(["browse_catalogue", browse({ kind: "map" }), "--then", "main", "catalogue_played_now",
    JSON.stringify({ session, maps: ["dm/custom"], fresh: true }), "--then", "main", "build_features", "{}"],
  { "hosts.mohdb_api": "", "discord.client_id": "", "update.pubkey": "" });
  assert.deepEqual(off.answers.map((a) => a.reject ?? a.resolve), ["This Quillmar build has no maps and mods catalogue.",
    "This Quillmar build has no maps and mods catalogue.", { catalogue: false, presence: false, self_update: false }]);
  assert.equal(fake.requests.length, before);
  const wrong = await invoke(["browse_catalogue", browse({ kind: "map" })], { "hosts.mohdb_api": "ftp://api.test" });
  assert.equal(wrong.answers[0].reject, "could not configure moh-db client");
  const gone = await invoke(["browse_catalogue", browse({ kind: "map", session: { ...session, path: path.join(home, "none") } })]);
  assert.ok(gone.answers[0].reject && !gone.answers[0].reject.startsWith("the map catalogue"), JSON.stringify(gone.answers));
  // Arguments the dispatcher refuses before anything is asked.
  const asked = fake.requests.length;
  const maps = browse({ kind: "map" });
  for (const bad of [browse({ kind: "Map" }), browse({ kind: { map: null, mod: null } }), browse({ kind: { map: 1 } }),
    maps.replace('"page":0', '"page":2.0'), maps.replace('"page":0', '"page":-1'), browse({ kind: "map", mode: "ctf" })]) {
    const refused = await invoke(["browse_catalogue", bad]);
    assert.ok("reject" in refused.answers[0], bad);
  }
  assert.equal(fake.requests.length, asked);
  // A missing mode is no mode.
  const { mode, ...noMode } = JSON.parse(browse({ kind: { map: null } }));
  const plain = await invoke(["browse_catalogue", JSON.stringify(noMode)]);
  assert.equal(plain.answers[0].resolve.total, 2, `${mode}`);
});

