// What the end-to-end runs of the real program share: bounded waits, a
// fresh home for each run, WebKitWebDriver started on a free loopback port
// with a session on the program, the program's processes, and a screenshot
// of the X display as PNG.
//
// A run exits 77 (skipped) when the driver, xwd, python3 or
// selenium-webdriver is missing.
import { spawn, spawnSync } from "node:child_process";
import {
  existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, writeFileSync,
} from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const BOUND = 120_000;
export const SKIP = 77;

export function which(name) {
  const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
  return found.status === 0 ? found.stdout.trim() : null;
}

export function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exitCode = 1;
  throw new Error(message);
}

export function check(condition, message) {
  if (!condition) fail(message);
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitFor(what, probe, bound = BOUND) {
  const deadline = Date.now() + bound;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch {
      // Not yet.
    }
    if (Date.now() > deadline) fail(`${what} within ${bound / 1000} s`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The program's processes started under the driver, by their executable
// (with `program` null, every process); with `home`, only those run with
// that HOME (another run of the same program may be going on beside this
// one).
export function programPids(program, home = null) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (program !== null && readlinkSync(`/proc/${entry}/exe`) !== program) continue;
      if (home === null || readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) {
        pids.push(Number(entry));
      }
    } catch {
      // Gone, or not ours to read.
    }
  }
  return pids;
}

// An X window dump (ZPixmap, 24 or 32 bits a pixel) as RGB rows.
function xwdPixels(dump) {
  const field = (index) => dump.readUInt32BE(index * 4);
  const [headerSize, format, width, height] = [field(0), field(2), field(4), field(5)];
  const [byteOrder, bitsPerPixel, bytesPerLine] = [field(7), field(11), field(12)];
  const masks = [field(14), field(15), field(16)];
  const colours = field(19);
  check(format === 2 && (bitsPerPixel === 32 || bitsPerPixel === 24), `unexpected window dump (${format}, ${bitsPerPixel})`);
  check(width > 0 && width <= 8192 && height > 0 && height <= 8192, `unexpected dump size ${width}x${height}`);
  const start = headerSize + colours * 12;
  check(dump.length >= start + height * bytesPerLine, "the window dump is cut short");
  const shifts = masks.map((mask) => (mask === 0 ? 0 : Math.log2(mask & -mask)));
  const rows = Buffer.alloc(height * (1 + width * 3));
  const step = bitsPerPixel / 8;
  for (let y = 0; y < height; y += 1) {
    const out = y * (1 + width * 3);
    for (let x = 0; x < width; x += 1) {
      const at = start + y * bytesPerLine + x * step;
      const pixel = step === 4
        ? (byteOrder === 0 ? dump.readUInt32LE(at) : dump.readUInt32BE(at))
        : (byteOrder === 0 ? dump.readUIntLE(at, 3) : dump.readUIntBE(at, 3));
      for (let c = 0; c < 3; c += 1) rows[out + 1 + x * 3 + c] = ((pixel & masks[c]) >>> shifts[c]) & 0xff;
    }
  }
  return { width, height, rows };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buffer) {
  let c = 0xffffffff;
  for (const byte of buffer) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

function png({ width, height, rows }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header), pngChunk("IDAT", deflateSync(rows)), pngChunk("IEND", Buffer.alloc(0))]);
}

// The pixels of a binary PPM image (root_image.py's), as xwdPixels gives them.
function ppmPixels(image) {
  const head = /^P6\n(\d+) (\d+)\n255\n/u.exec(image.subarray(0, 32).toString("latin1"));
  check(head !== null, "unexpected display image");
  const [width, height] = [Number(head[1]), Number(head[2])];
  check(width > 0 && width <= 8192 && height > 0 && height <= 8192, `unexpected image size ${width}x${height}`);
  const start = head[0].length;
  check(image.length >= start + width * height * 3, "the display image is cut short");
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y += 1) {
    image.copy(rows, y * (1 + width * 3) + 1, start + y * width * 3, start + (y + 1) * width * 3);
  }
  return { width, height, rows };
}

// The whole X display (or, given its id, one X window) as <folder>/<name>.
// The display is read with one request of the root window (root_image.py):
// xwd -root reads windows of another visual one by one and fails when one
// goes meanwhile.
export function saveScreenshot(folder, name = "main-window.png", window = null) {
  const file = path.join(folder, name);
  const dump = window
    ? spawnSync("xwd", ["-id", window, "-silent"], { maxBuffer: 256 * 1024 * 1024, timeout: BOUND })
    : spawnSync("python3", [path.join(REPO, "tests/e2e/root_image.py")],
      { maxBuffer: 256 * 1024 * 1024, timeout: BOUND });
  check(dump.status === 0 && dump.stdout.length > 100, `the display could not be read: ${dump.stderr}`);
  writeFileSync(file, png(window ? xwdPixels(dump.stdout) : ppmPixels(dump.stdout)));
  return file;
}

// Whether the X window `id` shows drawn content (more than a few colours)
// rather than the blank of a window mapped but not yet painted.
export function windowDrawn(id) {
  const dump = spawnSync("xwd", ["-id", id, "-silent"], { maxBuffer: 256 * 1024 * 1024, timeout: BOUND });
  if (dump.status !== 0 || dump.stdout.length < 100) return false;
  const { width, height, rows } = xwdPixels(dump.stdout);
  const colours = new Set();
  for (let y = 0; y < height && colours.size <= 4; y += 1) {
    for (let x = 0; x < width && colours.size <= 4; x += 1) {
      const at = y * (1 + width * 3) + 1 + x * 3;
      colours.add(rows.readUIntBE(at, 3));
    }
  }
  return colours.size > 4;
}

// Waits until the page has painted what it was last told to draw.
export async function painted(driver) {
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));`);
}

// Where screenshots and run notes are kept.
export function artifactsFolder() {
  const folder = process.env.QUILLMAR_TEST_ARTIFACTS
    ? path.join(process.env.QUILLMAR_TEST_ARTIFACTS, "e2e") : path.join(REPO, "build-artifacts", "e2e");
  mkdirSync(folder, { recursive: true });
  return folder;
}

// A fresh home and the environment that points the program's folders into
// it, its temporary folder too (so the program's staging folders, and the
// Windows runner check's prefix among them, go with the home).
export function freshHome(prefix) {
  const home = mkdtempSync(path.join(os.tmpdir(), prefix));
  const env = {
    ...process.env, HOME: home, XDG_DATA_HOME: `${home}/data`, XDG_CONFIG_HOME: `${home}/config`,
    XDG_CACHE_HOME: `${home}/cache`, XDG_STATE_HOME: `${home}/state`, XDG_RUNTIME_DIR: `${home}/run`,
    TMPDIR: `${home}/tmp`, MESA_SHADER_CACHE_DISABLE: "true",
  };
  mkdirSync(`${home}/run`, { mode: 0o700 });
  mkdirSync(`${home}/tmp`, { mode: 0o700 });
  return { home, env };
}

// A game folder that runs with the open-source engine: the original
// program's files and the engine beside them, with one map (or only the
// data folder, `map: false`), at `where` under the home; its real path.
export function openmohaaGameFolder(home, { where = "Game Folder", map = true } = {}) {
  const folder = path.join(home, where);
  mkdirSync(path.join(folder, "main", ...(map ? ["maps", "dm"] : [])), { recursive: true });
  writeFileSync(path.join(folder, "MOHAA.exe"), "not a known build");
  writeFileSync(path.join(folder, "openmohaa"), "engine");
  // The game's own package, as a player's folder has it (an empty archive:
  // the end of its central directory alone).
  writeFileSync(path.join(folder, "main", "pak0.pk3"), Buffer.concat([Buffer.from("PK\x05\x06"), Buffer.alloc(18)]));
  if (map) {
    writeFileSync(path.join(folder, "main", "maps", "dm", "mohdm1.bsp"),
      Buffer.concat([Buffer.from("2015"), Buffer.from([0x13, 0, 0, 0, 1, 0, 0, 0])]));
  }
  return realpathSync(folder);
}

// Ends a process the run started, if it is still there.
export function killIfRunning(pid, signal = "SIGKILL") {
  if (!pid) return;
  try {
    process.kill(pid, signal);
  } catch {
    // Gone already.
  }
}

// Removes a folder the run made, with a few tries (a process that outlived
// its program may still be writing to it): a note, not an error that would
// hide the run's own, when it stays. `what` names it in the note.
export function removeTemporary(folder, what) {
  try {
    rmSync(folder, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch (error) {
    console.log(`note: ${what} was not removed: ${error.message}`);
  }
}

// The home, once what still runs in it has ended: a run ended while its
// program checked the Windows runner leaves Wine making the check's prefix
// (in a staging folder of the home's temporary folder), and its server and
// installer would go on, in a home removed under them.
export function removeHome(home) {
  const temporary = path.join(home, "tmp");
  const staging = existsSync(temporary) ? readdirSync(temporary).filter((name) => name.startsWith(".quillmar-staging-")) : [];
  for (const folder of staging.map((name) => path.join(temporary, name))) {
    // Wine keeps its server's socket in the temporary folder it was given: the check's own.
    const prefix = path.join(folder, "prefix");
    if (!existsSync(prefix)) continue;
    spawnSync("wineserver", ["-k"], {
      env: { ...process.env, WINEPREFIX: prefix, TMPDIR: folder }, stdio: "ignore", timeout: 10_000,
    });
  }
  removeTemporary(home, "the temporary home");
}

// The driver's modules, or a skipped run when a tool is missing.
export async function driverTools() {
  const driverProgram = which("WebKitWebDriver");
  if (!driverProgram || !which("xwd") || !which("python3")) {
    console.log("WebKitWebDriver, xwd or python3 is not installed: skipped");
    process.exit(SKIP);
  }
  try {
    const webdriver = (await import("selenium-webdriver")).default;
    const http = (await import("selenium-webdriver/http/index.js")).default;
    return { driverProgram, webdriver, http };
  } catch {
    console.log("selenium-webdriver is not installed (npm ci): skipped");
    process.exit(SKIP);
  }
  return null;
}

// The build's master is a real one: every run points it at a closed
// loopback port first, and a test that needs a master gives its fake's
// address after (the last --setting wins). Its running-game checks see
// only this test's processes, so a game or server running beside the test
// changes nothing.
const LOOPBACK_SETTINGS = ["--setting", "master.address=127.0.0.1:1", "--setting", `processes.within=${process.pid}`];

// Starts WebKitWebDriver and opens a session on the program with the given
// arguments. `end()` quits the session and stops the driver.
// `settings` false: the program takes no --setting (the player's build,
// which has WebDriver automation alone).
export async function startProgram({ driverProgram, webdriver, http }, program, givenArgs, env, { settings = true } = {}) {
  const args = settings ? [...LOOPBACK_SETTINGS, ...givenArgs] : givenArgs;
  const { Capabilities, WebDriver } = webdriver;
  const port = await freePort();
  const server = spawn(driverProgram, [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: "ignore" });
  let driver = null;
  async function end() {
    if (driver) await driver.quit().catch(() => {});
    driver = null;
    const ended = new Promise((resolve) => server.once("exit", resolve));
    server.kill("SIGTERM");
    await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 5000))]);
  }
  try {
    const executor = new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`));
    await waitFor("WebKitWebDriver answers", async () => {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      return response.ok;
    });
    driver = await WebDriver.createSession(executor, new Capabilities({
      "webkitgtk:browserOptions": { binary: program, args },
    }));
    await driver.manage().setTimeouts({ script: BOUND });
  } catch (error) {
    await end();
    throw error;
  }
  return { driver, end };
}

// Starts the program itself (not through the driver) with its remote
// inspector on a free loopback port, and WebKitWebDriver pointed at it
// (--target). A session the driver drops (a page process that dies takes
// its session with it) is replaced by a new one on the same running
// program: `session()` opens one, `pid` is the program's process, and
// `end()` quits the session, stops the driver and then the program.
export async function startServedProgram({ driverProgram, webdriver, http }, program, givenArgs, env) {
  const args = [...LOOPBACK_SETTINGS, ...givenArgs];
  const { Capabilities, WebDriver } = webdriver;
  const inspectorPort = await freePort();
  const child = spawn(program, args, {
    env: { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` }, stdio: ["ignore", "inherit", "inherit"],
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const driverPort = await freePort();
  const server = spawn(driverProgram, [`--port=${driverPort}`, "--host=127.0.0.1",
    `--target=127.0.0.1:${inspectorPort}`, "--replace-on-new-session"], { env, stdio: "ignore" });
  const serverExited = new Promise((resolve) => server.once("exit", resolve));
  const executor = new http.Executor(new http.HttpClient(`http://127.0.0.1:${driverPort}`));
  let driver = null;
  const bounded = (promise) => Promise.race([promise, new Promise((resolve) => setTimeout(resolve, 5000))]);
  async function end() {
    if (driver) await driver.quit().catch(() => {});
    driver = null;
    server.kill("SIGTERM");
    await bounded(serverExited);
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      if (await bounded(exited.then(() => true)) !== true) child.kill("SIGKILL");
    }
  }
  async function session() {
    if (driver) await driver.quit().catch(() => {});
    // The probe answers rather than throws when the program has gone:
    // waitFor takes a throw for "not yet".
    const opened = await waitFor("a WebDriver session on the running program", async () => {
      if (child.exitCode !== null || child.signalCode !== null) return { gone: true };
      return { driver: await WebDriver.createSession(executor, new Capabilities({})) };
    });
    check(!opened.gone, "the program ended before a WebDriver session opened");
    driver = opened.driver;
    await driver.manage().setTimeouts({ script: BOUND });
    return driver;
  }
  try {
    await waitFor("WebKitWebDriver answers", async () => (await fetch(`http://127.0.0.1:${driverPort}/status`)).ok);
  } catch (error) {
    await end();
    throw error;
  }
  return { pid: child.pid, session, end };
}

// Waits until the main page has loaded and booted; returns which of the
// frame and the first-run screen it shows.
export async function bootedPage(driver) {
  await waitFor("the main page loads", async () =>
    (await driver.getCurrentUrl()) === "quillmar://localhost/index.html"
    && (await driver.executeScript("return document.readyState")) === "complete");
  return waitFor("the main page boots", async () => {
    const seen = await driver.executeScript(`
      const shown = (id) => getComputedStyle(document.getElementById(id)).display !== "none";
      return { booted: document.querySelector("#more-btn svg") !== null,
               frame: shown("shell"), firstRun: shown("setup-root") };`);
    return seen.booted ? seen : null;
  });
}

// Starts the loopback fake master and its game servers (tests/programs/
// fake_servers.cpp): `count` servers for `key`, serving for at most
// `lifetime` seconds; `extra`, its further arguments (a list address, and
// serverinfo lines by index). Resolves with the master's port, the servers'
// query ports in order and `end()`,
// which closes the program's standard input and waits (bounded) for it to go.
export async function startFakeServers(fakeServers, key, count, lifetime = 600, extra = []) {
  const servers = spawn(fakeServers, [key, String(count), String(lifetime), ...extra],
    { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) => servers.once("exit", resolve));
  let text = "";
  let failed = null;
  servers.stdout.on("data", (chunk) => { text += chunk; });
  servers.once("error", (error) => { failed = error; });
  servers.stdin.on("error", () => {});
  async function end() {
    servers.stdin.end();
    const done = await Promise.race([exited.then(() => true), new Promise((resolve) => setTimeout(resolve, 5000, false))]);
    if (!done) servers.kill("SIGKILL");
  }
  try {
    // The probe answers rather than throws: waitFor takes a throw for "not yet".
    const seen = await waitFor("fake-servers prints its master port", () => {
      if (failed) return { error: `fake-servers could not start: ${failed.message}` };
      const lines = text.split("\n");
      if (lines.length >= 3) {
        const value = Number(lines[0].trim());
        const queryPorts = lines[1].trim() === "" ? [] : lines[1].trim().split(" ").map(Number);
        return Number.isInteger(value) && value > 0 && value < 65536
          && queryPorts.every((p) => Number.isInteger(p) && p > 0 && p < 65536)
          ? { port: value, queryPorts } : { error: `fake-servers printed ${JSON.stringify(text)}` };
      }
      if (servers.exitCode !== null) return { error: `fake-servers ended with ${servers.exitCode} before it listened` };
      return null;
    });
    check(seen.error === undefined, seen.error);
    const { port, queryPorts } = seen;
    return { port, queryPorts, end };
  } catch (error) {
    await end();
    throw error;
  }
}

// The loopback code host (tests/programs/fake_code_host.cpp), its
// certificate authority written to `caFile`; `held` stops its archive
// halfway until `release()`. Resolves with its address, the archive's
// digest and size, `release()` and `end()`.
export async function startCodeHost(program, caFile, { held = false } = {}) {
  const host = spawn(program, [caFile, "600", ...(held ? ["held"] : [])], { stdio: ["pipe", "pipe", "inherit"] });
  host.stdin.on("error", () => {});
  let text = "";
  host.stdout.on("data", (chunk) => { text += chunk; });
  const exited = new Promise((resolve) => host.once("exit", resolve));
  const end = async () => {
    host.stdin.end();
    const done = await Promise.race([exited.then(() => true), new Promise((resolve) => setTimeout(resolve, 5000, false))]);
    if (!done) host.kill("SIGKILL");
  };
  const release = () => host.stdin.write("release\n");
  try {
    const printed = await waitFor("fake-code-host prints its address", () => {
      if (host.exitCode !== null) return { api: null };
      return text.includes("\n") ? JSON.parse(text.trim()) : null;
    });
    check(typeof printed.api === "string" && printed.api.startsWith("https://127.0.0.1:"),
      `fake-code-host printed ${JSON.stringify(text)}`);
    return { ...printed, release, end };
  } catch (error) {
    await end();
    throw error;
  }
}

// The two window sizes every screen is checked at: the enforced minimum and
// a common laptop's.
export const SIZES = Object.freeze([{ width: 920, height: 620 }, { width: 1280, height: 800 }]);

// Sizes the program's window so that its page is `width`×`height` and waits
// (bounded) until the page has laid itself out at that size.
export async function windowAt(driver, { width, height }) {
  const page = await driver.executeScript("return [innerWidth, innerHeight, outerWidth, outerHeight];");
  const [extraWidth, extraHeight] = [Math.max(0, page[2] - page[0]), Math.max(0, page[3] - page[1])];
  await driver.manage().window().setRect({ width: width + extraWidth, height: height + extraHeight });
  await waitFor(`the page is ${width}×${height}`, async () => {
    const [w, h] = await driver.executeScript("return [innerWidth, innerHeight];");
    return Math.abs(w - width) <= 2 && Math.abs(h - height) <= 2;
  });
  await painted(driver);
}

// Which of the selectors (each must match a displayed element) do not lie
// wholly inside the viewport; an empty list when all do.
export async function outsideViewport(driver, selectors) {
  return driver.executeScript(`
    const out = [];
    for (const selector of arguments[0]) {
      const node = document.querySelector(selector);
      const box = node ? node.getBoundingClientRect() : null;
      if (!box || box.width === 0 || box.height === 0) { out.push(selector + " (not shown)"); continue; }
      if (box.top < 0 || box.left < 0 || box.bottom > innerHeight + 0.5 || box.right > innerWidth + 0.5) {
        out.push(selector + " at " + [box.left, box.top, box.right, box.bottom].map(Math.round).join(","));
      }
    }
    return out;`, selectors);
}

// At each size: the selectors inside the viewport, and a screenshot named
// `<name>-<width>x<height>.png`. `extra(driver, size)` adds checks of its own.
export async function checkAtSizes(driver, folder, name, selectors, extra = async () => {}) {
  for (const size of SIZES) {
    await windowAt(driver, size);
    const outside = await outsideViewport(driver, selectors);
    saveScreenshot(folder, `${name}-${size.width}x${size.height}.png`);
    check(outside.length === 0, `${name} at ${size.width}×${size.height}: outside the window: ${JSON.stringify(outside)}`);
    await extra(driver, size);
  }
}

// The server table's drawn columns and their widths; the name must be the widest.
export async function checkNameWidest(driver, where) {
  const widths = await driver.executeScript(`
    return Object.fromEntries([...document.querySelectorAll("#servers-list thead th")]
      .filter((cell) => getComputedStyle(cell).display !== "none")
      .map((cell) => [cell.className, Math.round(cell.getBoundingClientRect().width)]));`);
  const name = widths["col-name"] ?? 0;
  check(Object.entries(widths).every(([key, width]) => key === "col-name" || width < name),
    `${where}: the name column is not the widest: ${JSON.stringify(widths)}`);
}

// Runs `body` in the page with the page's store module at hand (`state`,
// `update`); the body ends by calling `done(value)`.
export function store(driver, body) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    import("./lib/store.js").then(({ state, update }) => { ${body} }).catch((e) => done({ failed: String(e) }));`);
}

// From here on the page keeps its uncaught errors and rejections in
// window.__e2eErrors, for a run to check at its end.
export async function watchPageErrors(driver) {
  await driver.executeScript(`
    window.__e2eErrors = [];
    window.addEventListener("error", (e) => window.__e2eErrors.push(String(e.message)));
    window.addEventListener("unhandledrejection", (e) => window.__e2eErrors.push(String(e.reason)));`);
}

// Puts the page in a session on Allied Assault in `folder` with OpenMoHAA,
// as a finished first run would.
export function openSession(driver, folder) {
  return store(driver, `update((s) => {
      s.install = { root: ${JSON.stringify(folder)}, playable: ["allied_assault"] };
      s.engine = "openmohaa";
      s.game = "allied_assault";
    }); done(true);`);
}
