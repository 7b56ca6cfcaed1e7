// What the join runs from outside share: ZIP packages holding a map, a
// loopback content service (moh-db search, a server's Trovanex list and the
// package files), a capture service for analytics, and a game folder whose
// "openmohaa" records its command line and stays until it is killed.
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A ZIP archive of stored entries: [[name, Buffer]...].
export function storedZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, data] of entries) {
    const nameBytes = Buffer.from(name);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The 12-byte header of a map the engine loads, with its checksum.
export const bsp = (checksum) => Buffer.from([0x32, 0x30, 0x31, 0x35, 0x13, 0, 0, 0, checksum, 0, 0, 0]);

// Serves moh-db's map search (one candidate per named map), the Trovanex
// list at /list.txt naming /files/<name> for each server package, and the
// files themselves. `maps`: {"dm/x": {id, file, bytes}}; `serverPackages`:
// {"name.pk3": bytes}. A file named in `held` gets its answer's head at
// once and its body only after `release()`.
export async function contentService({ maps, serverPackages, held = [] }) {
  const requests = [];
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const files = new Map();
  for (const entry of Object.values(maps)) files.set(entry.file, entry.bytes);
  for (const [name, bytes] of Object.entries(serverPackages)) files.set(name, bytes);
  const server = createServer((req, res) => {
    requests.push(req.url);
    const url = new URL(req.url, "http://x");
    if (url.pathname === "/api/external/v1/maps") {
      const wanted = (url.searchParams.get("mapName") ?? "").toLowerCase();
      const content = Object.entries(maps)
        .filter(([name]) => name.toLowerCase() === wanted || name.toLowerCase().endsWith(`/${wanted}`))
        .map(([name, e]) => ({
          nid: e.id,
          mapName: name,
          mapFileTested: "yes",
          downloads: 3,
          mapFile: { filename: e.file, filesize: e.bytes.length, downloadLink: `${base}/files/${e.file}` },
        }));
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ content, totalElements: content.length }));
    }
    if (url.pathname === "/list.txt") {
      const blocks = Object.entries(serverPackages).map(
        ([name, bytes]) =>
          `map {\nalias "${name}"\nmd5 "${createHash("md5").update(bytes).digest("hex")}"\nurl "${base}/files/${name}"\n}\n`,
      );
      res.writeHead(200);
      return res.end(blocks.join(""));
    }
    const file = url.pathname.startsWith("/files/") ? files.get(url.pathname.slice(7)) : undefined;
    if (file) {
      res.writeHead(200, { "Content-Length": file.length });
      if (!held.includes(url.pathname.slice(7))) return res.end(file);
      res.flushHeaders();
      return released.then(() => res.end(file));
    }
    res.writeHead(404);
    res.end("no");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const close = () => {
    release();
    server.close();
    server.closeAllConnections();
  };
  return { base, requests, release, close };
}

// Records the body of every analytics request; `waitFor` resolves once a
// body holds the text, or rejects after the bound.
export async function captureService() {
  const bodies = [];
  const waiters = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      bodies.push(body);
      for (const w of waiters.splice(0)) w();
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end("{}");
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const waitFor = (text, bound = 60_000) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no analytics request held ${text}`)), bound);
      const look = () => {
        if (bodies.some((b) => b.includes(text))) {
          clearTimeout(timer);
          resolve();
        } else waiters.push(look);
      };
      look();
    });
  return { address: `http://127.0.0.1:${server.address().port}`, bodies, waitFor, close: () => server.close() };
}

// A game folder of the open-source engine with dm/mohdm1 (checksum 1). Its
// "openmohaa" writes its process id, working folder and each argument in
// brackets to `record` (through a temporary name, so the file appears
// whole), then sleeps until it is killed.
export function gameFolder(root, record) {
  mkdirSync(path.join(root, "main/maps/dm"), { recursive: true });
  writeFileSync(path.join(root, "main/maps/dm/mohdm1.bsp"), bsp(1));
  const program = path.join(root, "openmohaa");
  writeFileSync(
    program,
    `#!/bin/sh\n{ echo "$$"; pwd; for a in "$@"; do printf '[%s]\\n' "$a"; done; } > '${record}.part'\n` +
      `mv '${record}.part' '${record}'\nexec sleep 600\n`,
  );
  chmodSync(program, 0o755);
  return { path: root, engine: "openmohaa", game: "allied_assault" };
}

// Resolves with the record's lines once the game wrote it (at most `bound`).
export function gameRecord(record, bound = 120_000) {
  return new Promise((resolve, reject) => {
    const until = Date.now() + bound;
    const look = () => {
      if (existsSync(record)) return resolve(readFileSync(record, "utf8").trim().split("\n"));
      if (Date.now() > until) return reject(new Error("the game never started"));
      setTimeout(look, 50).unref();
    };
    look();
  });
}
