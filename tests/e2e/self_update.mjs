// The self-update in the real program, its settings pointed at a loopback
// HTTPS release server with --setting: the check at launch offers the
// release ("Update Quillmar" in the title bar), and a package that does not
// match its signature ends in the dialog's error line, the program
// untouched. A copy of the program runs, so the build's own stays out of
// reach of any install.
//
// Usage: node self_update.mjs <quillmar> <fake-update-server>
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  artifactsFolder, bootedPage, check, driverTools, freshHome, painted, removeHome, saveScreenshot, startProgram,
  waitFor,
} from "./harness.mjs";

function run(program, args) {
  const done = spawnSync(program, args, { encoding: "utf8", timeout: 60_000, input: "" });
  check(done.status === 0, `${program} ${args.join(" ")}: ${done.stderr}`);
}

async function startServer(fakeServer, folder) {
  const server = spawn(fakeServer, [folder], { stdio: ["pipe", "pipe", "inherit"] });
  server.stdin.on("error", () => {});
  let text = "";
  server.stdout.on("data", (chunk) => { text += chunk; });
  const base = await waitFor("fake-update-server prints its address", () => (text.includes("\n") ? text.trim() : null));
  return { base, end: () => server.stdin.end() };
}

async function main() {
  const program = path.resolve(process.argv[2] ?? "");
  const fakeServer = path.resolve(process.argv[3] ?? "");
  const tools = await driverTools();
  const { By } = tools.webdriver;
  const artifacts = artifactsFolder();
  const { home, env } = freshHome("quillmar-self-update-");
  const served = path.join(home, "served");
  const keys = path.join(home, "keys");
  mkdirSync(served);
  mkdirSync(keys);
  const folder = path.join(home, "app");
  mkdirSync(folder);
  const copy = path.join(folder, "quillmar");
  copyFileSync(program, copy);
  chmodSync(copy, 0o755);
  const before = readFileSync(copy);

  run("minisign", ["-G", "-W", "-p", path.join(keys, "q.pub"), "-s", path.join(keys, "q.key")]);
  const platform = `linux-${os.machine()}`;
  const signedFile = path.join(keys, "quillmar-new");
  writeFileSync(signedFile, "#!/bin/sh\necho new\n");
  run("minisign", ["-S", "-s", path.join(keys, "q.key"), "-m", signedFile, "-t", `quillmar 99.0.0 ${platform}`]);
  // What is served is not what was signed.
  writeFileSync(path.join(served, "quillmar-new"), "#!/bin/sh\necho tampered\n");

  const server = await startServer(fakeServer, served);
  let session = null;
  try {
    writeFileSync(path.join(served, "latest.json"), JSON.stringify({
      version: "99.0.0", notes: "", pub_date: "2026-12-01T00:00:00Z",
      platforms: { [platform]: { url: `${server.base}/quillmar-new`,
        signature: readFileSync(`${signedFile}.minisig`).toString("base64") } },
    }));
    session = await startProgram(tools, copy, ["--automation",
      "--setting", `update.manifest=${server.base}/latest.json`,
      "--setting", `update.pubkey=${readFileSync(path.join(keys, "q.pub")).toString("base64")}`,
      "--setting", `tls.ca_file=${path.join(served, "ca.pem")}`], env);
    const { driver } = session;
    await bootedPage(driver);
    // The check at launch keeps the offer; with a game folder the frame shows it.
    await waitFor("the check at launch finds the release", () => driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      import("./lib/store.js").then(({ state, update }) => {
        if (!state.selfUpdate.offer) return done(null);
        update((s) => { s.install = { root: "/games/mohaa", playable: ["allied_assault"] }; s.engine = "original"; });
        done(true);
      });`));
    const button = await driver.findElement(By.id("quillmar-update-btn"));
    await waitFor("Update Quillmar shows in the title bar", () => button.isDisplayed());
    check((await button.getText()) === "Update Quillmar", `the title-bar button reads ${await button.getText()}`);
    await button.click();
    const copyLine = await driver.findElement(By.id("quillmar-update-copy"));
    await waitFor("the update dialog opens", () => copyLine.isDisplayed());
    check((await copyLine.getText()) === "Version 99.0.0 is available. You have 0.8.0.",
      `the dialog says ${await copyLine.getText()}`);
    await driver.findElement(By.id("quillmar-update-install")).click();
    const error = await driver.findElement(By.id("quillmar-update-error"));
    await waitFor("the failed install shows its error line", () => error.isDisplayed(), 60_000);
    const said = await error.getText();
    check(said === "The update's signature does not hold: it does not match the package.", `the error line says ${said}`);
    await painted(driver);
    saveScreenshot(artifacts, "self-update-tampered.png");
    check(readFileSync(copy).equals(before), "the program was changed");
    writeFileSync(path.join(artifacts, "self-update.txt"), `ok ${new Date().toISOString()} ${said}\n`);
    console.log(`ok: "Update Quillmar" offered 99.0.0; the tampered package showed "${said}"`);
  } finally {
    if (session) await session.end();
    server.end();
    removeHome(home);
  }
}

main().catch((error) => {
  if (!process.exitCode) console.error(error);
  process.exitCode = process.exitCode || 1;
});
