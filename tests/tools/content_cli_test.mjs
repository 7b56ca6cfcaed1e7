// content-cli from outside: against a loopback moh-db API and fixture
// folders, each operation's printed answer and exit status.
//   node tests/tools/content_cli_test.mjs <content-cli> <source folder>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, writeFileSync, mkdirSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [tool, source] = process.argv.slice(2);
const archives = join(source, 'tests/data/content/archives');
const work = mkdtempSync(join(tmpdir(), 'quillmar-content-cli-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

const candidate = (nid, name, file) => ({
  nid, mapName: name, mapFileTested: null, downloads: 3,
  mapFile: { filename: file, filesize: 10, downloadLink: `http://127.0.0.1/${nid}` },
});
const requests = [];
const server = createServer((req, res) => {
  requests.push(req.url);
  const name = new URL(req.url, 'http://x').searchParams.get('mapName');
  const send = (status, body) => { res.writeHead(status, { 'Content-Type': 'application/json' }); res.end(body); };
  if (name === 'obj/obj_team2') return send(200, JSON.stringify({ content: [], totalElements: 0 }));
  if (name === 'team2') {
    const found = [candidate(7, 'obj/team2', 'team2.pk3'), candidate(7, 'obj/team2', 'team2.pk3'), candidate(8, 'dm/other', 'o.pk3')];
    return send(200, JSON.stringify({ content: found, totalElements: 3 }));
  }
  if (name === 'dm/gone') return send(404, 'no');
  return send(200, JSON.stringify({ content: [candidate(1, 'dm/x', 'x.pk3')], totalElements: 1 }));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const api = `http://127.0.0.1:${server.address().port}`;

function run(args, env = {}) {
  return new Promise((resolve) => {
    execFile(tool, args, { env: { ...process.env, XDG_DATA_HOME: join(work, 'data'), ...env }, timeout: 60000 },
      (error, stdout) => resolve({ status: error ? error.code : 0, out: stdout.trim() ? JSON.parse(stdout) : null }));
  });
}

test('moh-db look-ups: the alternate search and a refused one', async () => {
  const alternate = await run(['--setting', `hosts.mohdb_api=${api}`, 'mohdb-lookup', 'obj/obj_team2']);
  assert.equal(alternate.status, 0);
  assert.equal(alternate.out.ok.outcome, 'choice_required');
  assert.equal(alternate.out.ok.hits, 1);
  assert.deepEqual(alternate.out.ok.choices.map((c) => c.id), [7]);
  assert.ok(requests.some((r) => r.includes('mapName=obj%2Fobj_team2')));

  const refused = await run(['--setting', `hosts.mohdb_api=${api}`, 'mohdb-lookup', 'dm/gone']);
  assert.deepEqual(refused.out.ok.reason, { reason: 'http_status', status: 404 });
  const exact = await run(['--setting', `hosts.mohdb_api=${api}`, 'mohdb-lookup', 'maps/DM/X.bsp']);
  assert.equal(exact.out.ok.outcome, 'exact');
  const unset = await run(['--setting', 'hosts.mohdb_api=', 'mohdb-lookup', 'dm/x']);
  assert.equal(unset.out.ok.reason.reason, 'network');
});

test('Trovanex list and the local scan', async () => {
  const list = join(work, 'list.txt');
  writeFileSync(list, 'map {\nalias "A"\nmd5 "900150983cd24fb0d6963f7d28e17f72"\nurl "http://h/pak.pk3"\n}\n');
  const parsed = await run(['trovanex-parse', list]);
  assert.deepEqual(parsed.out.ok, [{ alias: 'A', md5: [144, 1, 80, 152, 60, 210, 79, 176, 214, 150, 63, 125, 40, 225, 127, 114], url: 'http://h/pak.pk3' }]);
  writeFileSync(list, 'map {\n');
  assert.deepEqual(await run(['trovanex-parse', list]), { status: 1, out: { error: 'unclosed Trovanex map block', code: 'malformed' } });

  mkdirSync(join(work, 'main'), { recursive: true });
  writeFileSync(join(work, 'main', 'PAK.pk3'), 'abc');
  const matching = await run(['scan', 'http://h/pak.pk3', '900150983cd24fb0d6963f7d28e17f72', join(work, 'main')]);
  assert.deepEqual(matching.out.ok, { state: 'matching', path: join(work, 'main', 'PAK.pk3') });
  const missing = await run(['scan', 'http://h/other.pk3', '900150983cd24fb0d6963f7d28e17f72', join(work, 'main')]);
  assert.deepEqual(missing.out.ok, { state: 'missing' });
});

test('the gate, the installs and their reason codes', async () => {
  const verified = await run(['verify', join(archives, 'two_maps.pk3')]);
  assert.deepEqual(verified.out.ok, [{ entry: 'maps/x.bsp', key: 'x', checksum: 1 }, { entry: 'maps/X.BSP', key: 'x', checksum: 2 }]);
  const bad = await run(['verify', join(archives, 'bad_crc.pk3')]);
  assert.equal(bad.status, 1);
  assert.equal(bad.out.code, 'invalid_archive');

  const target = join(work, 'game', 'main');
  const first = await run(['install', join(archives, 'good_stored.pk3'), 'Foo.pk3', target]);
  assert.deepEqual(first.out, { ok: join(target, 'Foo.pk3') });
  const again = await run(['install', join(archives, 'good_deflated.pk3'), 'foo.pk3', target]);
  assert.equal(again.out.code, 'already_exists');
  const server = await run(['install-server', join(archives, 'good_deflated.pk3'), 'foo.pk3', target]);
  assert.deepEqual(server.out, { ok: join(target, 'Foo.pk3') });
  assert.deepEqual(readFileSync(join(target, 'Foo.pk3')), readFileSync(join(archives, 'good_deflated.pk3')));
  const unsafe = await run(['install', join(archives, 'exe_upper.pk3'), 'x.pk3', target]);
  assert.equal(unsafe.out.code, 'unsafe_archive');
});

test('the install record: a join install, the listing and the guarded removal', async () => {
  const folder = join(work, 'rec', 'main');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'srv.pk3'), 'abc');
  assert.equal((await run(['record-join', '0', 'Server pack', join(folder, 'srv.pk3')])).status, 0);
  const record = join(work, 'data', 'org.quillmar.launcher', 'installed-content.json');
  assert.ok(existsSync(record));
  const listed = await run(['record-list', folder]);
  assert.equal(listed.out.ok.items.length, 1);
  assert.equal(listed.out.ok.items[0].title, 'Server pack');
  assert.equal(listed.out.ok.total_size, 3);

  writeFileSync(join(folder, 'srv.pk3'), 'abd');
  const changed = await run(['remove-if-unchanged', join(folder, 'srv.pk3')]);
  assert.deepEqual(changed.out, { error: 'This file changed since Quillmar installed it, so Quillmar left it in place.', code: null });
  writeFileSync(join(folder, 'srv.pk3'), 'abc');
  assert.deepEqual((await run(['remove-if-unchanged', join(folder, 'srv.pk3')])).out, { ok: { restored: false } });
  assert.ok(!existsSync(join(folder, 'srv.pk3')));
});

test('bad usage exits 2', async () => {
  assert.equal((await run(['verify'])).status, 2);
  assert.equal((await run(['nonsense'])).status, 2);
});

test.after(() => server.close());
