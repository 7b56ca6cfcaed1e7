// The two pages' static frames: the cascade order, the one module script,
// nothing inline for the content security policy to refuse, and the ids
// the scripts rely on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { JSDOM } from "jsdom";
import { REPO } from "../helpers/browser.mjs";

function load(name) {
  return new JSDOM(readFileSync(path.join(REPO, "ui", name), "utf8")).window.document;
}

function checkHead(doc, title, sheets, script) {
  assert.equal(doc.documentElement.lang, "en");
  assert.equal(doc.querySelector("meta[charset]").getAttribute("charset"), "utf-8");
  assert.equal(doc.querySelector("meta[name=viewport]").content, "width=device-width, initial-scale=1");
  assert.equal(doc.title, title);
  assert.deepEqual([...doc.querySelectorAll("link[rel=stylesheet]")].map((l) => l.getAttribute("href")), sheets);
  assert.equal(doc.querySelectorAll("style, [style]").length, 0);
  const scripts = [...doc.querySelectorAll("script")];
  assert.deepEqual(scripts.map((s) => [s.type, s.getAttribute("src"), s.textContent]),
    script === null ? [] : [["module", script, ""]]);
  if (script !== null) assert.equal(doc.body.lastElementChild, scripts[0]);
}

test("the main page's frame", () => {
  const doc = load("index.html");
  checkHead(doc, "Quillmar", ["styles/tokens.css", "styles/base.css", "styles/components.css",
    "features/shortcuts/shortcuts.css", "styles/shell.css", "features/servers/servers.css",
    "features/join/join.css", "features/content/content.css",
    "features/admin/admin.css", "features/setup/setup.css", "styles/responsive.css"], "app.js");
  assert.deepEqual([...doc.querySelectorAll("[id]")].map((node) => node.id), [
    "shell", "game-switch", "game-switch-game", "game-switch-engine", "quillmar-update-btn",
    "arrival-events-btn", "arrival-unread", "more-btn", "rail", "toolbar-slot", "list-slot", "detail-slot",
    "status-slot", "setup-root", "boot-note", "info-dialog", "info-dialog-title", "info-dialog-close", "info-dialog-body",
    "setup-dialog", "setup-dialog-title"]);
  assert.equal(doc.getElementById("shell").className, "shell hidden");
  // Until the scripts have run, the window says it is starting rather than stay blank.
  assert.equal(doc.getElementById("boot-note").parentElement.id, "setup-root");
  assert.equal(doc.getElementById("boot-note").textContent, "QuillmarStarting\u2026");
  assert.equal(doc.getElementById("boot-note").getAttribute("role"), "status");
  assert.equal(doc.querySelector(".titlebar .wordmark").textContent, "Quillmar");
  assert.equal(doc.getElementById("quillmar-update-btn").className, "btn btn--sm btn--primary hidden");
  assert.equal(doc.getElementById("info-dialog-close").getAttribute("aria-label"), "Close");
  assert.equal(doc.querySelector("#info-dialog-close svg").getAttribute("focusable"), "false");
  assert.equal(doc.getElementById("setup-dialog-title").textContent, "Game folder and program");
  assert.ok(doc.querySelector("#setup-dialog [data-setup-body].dialog__body + [data-setup-foot].dialog__foot"));
});

test("the alert pop-up's frame", () => {
  const doc = load("popup.html");
  checkHead(doc, "Quillmar alert", ["styles/tokens.css", "styles/base.css", "styles/components.css",
    "styles/popup.css"], "features/alerts/popup/main.js");
  assert.equal(doc.body.className, "popup-body");
  assert.equal(doc.querySelector("#popup").className, "popup");
  assert.equal(doc.querySelector("#popup").childNodes.length, 0);
});

// A page that names a file the build does not pack asks the asset protocol
// for nothing: each section's sheet and the pop-up's script are linked by
// the change that adds them.
test("every style sheet and script the two pages load is a file under ui/", () => {
  for (const name of ["index.html", "popup.html"]) {
    const doc = load(name);
    const wanted = [...doc.querySelectorAll("link[rel=stylesheet]")].map((link) => link.getAttribute("href"))
      .concat([...doc.querySelectorAll("script[src]")].map((script) => script.getAttribute("src")));
    assert.ok(wanted.length > 0);
    for (const href of wanted) {
      const file = path.join(REPO, "ui", href);
      assert.ok(file.startsWith(path.join(REPO, "ui") + path.sep), `${name}: ${href} stays under ui/`);
      assert.ok(existsSync(file) && statSync(file).isFile(), `${name} loads ${href}, which is not a file under ui/`);
    }
  }
});
