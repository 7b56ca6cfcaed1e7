// The project's links come from the build, as the native side hands them
// over, never from an address written into the page.
import { test, afterEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { issueTrackerUrl, projectUrl, telemetryDetailsUrl } from "../../../ui/lib/project.js";

afterEach(() => {
  delete globalThis.__QUILLMAR_BUILD__;
});

test("the links follow the build's code host and repository", () => {
  globalThis.__QUILLMAR_BUILD__ = { projectUrl: "https://code.example.test/someone/fork" };
  assert.equal(projectUrl(), "https://code.example.test/someone/fork");
  assert.equal(issueTrackerUrl(), "https://code.example.test/someone/fork/issues/new");
  assert.equal(telemetryDetailsUrl(), "https://code.example.test/someone/fork/blob/main/README.md#telemetry");
});

test("a build without a project page, or a fact that is not a web address, gives no links", () => {
  for (const build of [undefined, {}, { projectUrl: "" }, { projectUrl: 7 }, { projectUrl: "javascript:alert(1)" }]) {
    if (build === undefined) delete globalThis.__QUILLMAR_BUILD__;
    else globalThis.__QUILLMAR_BUILD__ = build;
    assert.equal(projectUrl(), "");
    assert.equal(issueTrackerUrl(), "");
    assert.equal(telemetryDetailsUrl(), "");
  }
});

test("no page module writes a code host's address of its own", () => {
  const root = new URL("../../../ui/", import.meta.url).pathname;
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(js|html)$/.test(name)) files.push(path);
    }
  };
  walk(root);
  for (const file of files) {
    assert.doesNotMatch(readFileSync(file, "utf8"), /github\.com|gitlab\.com/, file);
  }
});

test("the read-me has the section the telemetry link points at", () => {
  const readme = readFileSync(new URL("../../../README.md", import.meta.url), "utf8");
  assert.match(readme, /^## Telemetry$/m);
  const section = readme.split(/^## Telemetry$/m)[1].split(/^## /m)[0];
  for (const part of ["What is sent", "When", "How to switch it off"]) assert.ok(section.includes(part), part);
});
