// A loopback stand-in for the maps and mods catalogue over HTTPS: the
// moh-db browse API (maps and mods pages), the storage host's screenshots
// and the package files, all on one 127.0.0.1 port. Its certificate
// authority and server certificate are made with the openssl program when
// it starts, in the folder it is given; point `tls.ca_file` at `ca`.
//
// As a module: `const fake = await startCatalogueFake(folder)`; as a
// program: `node catalogue_fake.mjs FOLDER` prints {"base", "ca", "domain"}
// as one line and serves until its standard input closes.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import { deflateSync } from "node:zlib";

// A PNG of the given size in one colour, shaded left to right and crossed by
// a light grid every 64 pixels (so that a fitted and an actual-size view
// look different), made here so that no image file is needed.
export function solidPng(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  const shade = (x) => 0.55 + 0.45 * (x / width);
  const plain = Buffer.alloc(1 + width * 3);
  const line = Buffer.alloc(1 + width * 3, 230);
  line[0] = 0;
  for (let x = 0; x < width; x++) {
    const colour = x % 64 === 0 ? [230, 230, 230] : [r, g, b].map((c) => Math.round(c * shade(x)));
    plain.set(colour, 1 + x * 3);
  }
  const raw = Buffer.concat(Array.from({ length: height }, (_, y) => (y % 64 === 0 ? line : plain)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// A ZIP archive of stored entries, as packages are.
export function storedZip(entries) {
  const crc32 = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) {
      c ^= byte;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    return (c ^ 0xffffffff) >>> 0;
  };
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, data } of entries) {
    const nameBytes = Buffer.from(name, "utf8");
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

// The catalogue's content: two maps (one with three screenshots and a
// package) and one mod.
export function catalogueContent() {
  // The harbour's package: its map, as the game's BSP header starts.
  const bsp = Buffer.concat([Buffer.from("2015"), Buffer.from([0x13, 0, 0, 0, 1, 0, 0, 0])]);
  const pk3 = storedZip([{ name: "maps/obj/obj_harbour.bsp", data: bsp }]);
  const shots = {
    "harbour-1.png": solidPng(1024, 768, [40, 90, 160]),
    "harbour-2.png": solidPng(800, 600, [160, 60, 40]),
    "harbour-3.png": solidPng(640, 480, [40, 140, 60]),
    "bridge-1.png": solidPng(320, 240, [120, 120, 120]),
  };
  const maps = [
    {
      nid: 101, vid: 9101, title: "Harbour <b>Assault</b>", mapName: "obj/obj_harbour", mapCreator: "Ann &amp; Bo",
      mapDescription: "<p>Storm the harbour.</p><p>Two &lt;docks&gt;.</p>", mapsTheme: "Normandy",
      featureModes: "Objective", mapSize: "Medium", mapFileTested: "yes", downloads: 1234,
      images: ["shots/harbour-1.png", "/shots/harbour-2.png", "shots/harbour-3.png"], added: 1700000000000,
      rating: 4.5, mapFile: { filename: "obj_harbour.pk3", filesize: pk3.length, downloadLink: null },
      downloadLink: "files/obj_harbour.pk3",
    },
    {
      nid: 102, vid: 9102, title: "Bridge at Dawn", mapName: "dm/bridge", mapCreator: null, mapDescription: null,
      mapsTheme: null, featureModes: "Deathmatch", mapSize: null, mapFileTested: null, downloads: 7,
      images: ["shots/bridge-1.png", "https://elsewhere.invalid/x.png"], added: 1600000000, rating: null,
      mapFile: null, downloadLink: null,
    },
  ];
  const mods = [
    {
      nid: 201, vid: 9201, title: "Better Sounds", modName: "better_sounds", modCreator: "Cy",
      shortDescription: "Louder rifles", modDescription: null, modInstall: "Drop it in main.", modRequires: null,
      modVersion: "1.2", typeOfMod: "Sound", downloads: 55, images: [], added: 1650000000, rating: 3,
      file: { filename: "better_sounds.zip", filesize: 100, downloadLink: "files/better_sounds.zip" },
      downloadLink: null, pk3File: null, pk3DownloadLink: null,
    },
  ];
  return { maps, mods, shots, files: { "obj_harbour.pk3": pk3 } };
}

export async function startCatalogueFake(folder, content = catalogueContent()) {
  const ca = path.join(folder, "ca.pem");
  const key = path.join(folder, "ca.key");
  const serverKey = path.join(folder, "server.key");
  const request = path.join(folder, "server.csr");
  const certificate = path.join(folder, "server.pem");
  const extensions = path.join(folder, "server.ext");
  const openssl = (args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
  openssl(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
    "-out", ca, "-days", "2", "-subj", "/CN=Quillmar test catalogue CA"]);
  openssl(["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", serverKey,
    "-out", request, "-subj", "/CN=127.0.0.1"]);
  writeFileSync(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  openssl(["x509", "-req", "-in", request, "-CA", ca, "-CAkey", key, "-CAcreateserial", "-out", certificate,
    "-days", "2", "-extfile", extensions]);

  const requests = [];
  const server = https.createServer(
    { key: readFileSync(serverKey), cert: readFileSync(certificate) },
    (req, res) => {
      const url = new URL(req.url, "https://127.0.0.1");
      requests.push(req.url);
      const send = (status, type, body) => {
        res.writeHead(status, { "Content-Type": type, "Content-Length": body.length });
        res.end(body);
      };
      const kind = { "/api/external/v1/maps": "maps", "/api/external/v1/mods": "mods" }[url.pathname];
      if (kind) {
        const title = (url.searchParams.get("title") ?? "").toLowerCase();
        const records = content[kind].filter((r) => r.title.toLowerCase().includes(title));
        const size = Number(url.searchParams.get("size"));
        const page = Number(url.searchParams.get("page"));
        const slice = records.slice(page * size, (page + 1) * size);
        const body = { content: slice, totalElements: records.length, last: (page + 1) * size >= records.length };
        return send(200, "application/json", Buffer.from(JSON.stringify(body)));
      }
      const shot = url.pathname.match(/^\/shots\/([^/]+)$/);
      if (shot && content.shots[shot[1]]) return send(200, "image/png", content.shots[shot[1]]);
      const file = url.pathname.match(/^\/files\/([^/]+)$/);
      if (file && content.files[file[1]]) return send(200, "application/octet-stream", content.files[file[1]]);
      send(404, "text/plain", Buffer.from("not here"));
    },
  );
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `https://127.0.0.1:${server.address().port}`;
  // Package links of the records are relative to the API's address.
  for (const map of content.maps)
    if (map.downloadLink && !map.downloadLink.includes("://")) map.downloadLink = `${base}/${map.downloadLink}`;
  for (const mod of content.mods)
    if (mod.file?.downloadLink && !mod.file.downloadLink.includes("://"))
      mod.file.downloadLink = `${base}/${mod.file.downloadLink}`;
  return {
    base,
    ca,
    domain: "127.0.0.1",
    content,
    requests,
    sha256: (name) => createHash("sha256").update(content.files[name]).digest("hex"),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

if (process.argv[1] && import.meta.url === new URL(`file://${path.resolve(process.argv[1])}`).href) {
  const fake = await startCatalogueFake(process.argv[2]);
  process.stdout.write(JSON.stringify({ base: fake.base, ca: fake.ca, domain: fake.domain }) + "\n");
  process.stdin.resume();
  process.stdin.on("end", () => fake.close().then(() => process.exit(0)));
}
