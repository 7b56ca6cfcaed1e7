// The bug report's issue link, checked against the platform's own
// form serialisation (URLSearchParams) as the oracle.
import { test } from "node:test";
import assert from "node:assert/strict";
import { formEncode, issueTemplate, issueUrl } from "../../../ui/features/bug-report/format.js";

// The build's project page, as the native side hands it to the page.
const PROJECT = "https://code.example.test/someone/quillmar";
globalThis.__QUILLMAR_BUILD__ = { projectUrl: PROJECT };
const ISSUE_TRACKER_URL = `${PROJECT}/issues/new`;

const LOGS = { current: "/home/p/.local/state/org.quillmar.launcher/logs/quillmar.log",
  previous: "/home/p/.local/state/org.quillmar.launcher/logs/quillmar.previous.log" };

const FIRST_RUN = { install: null, engine: null, game: "allied_assault" };

test("the link is the tracker address with title then body, encoded as a web form", () => {
  const states = [
    FIRST_RUN,
    { install: { root: "C:\\Program Files (x86)\\EA Games\\MOHAA" }, engine: "openmohaa", game: "spearhead",
      selected: "203.0.113.10:12203", browse: { error: { kind: "master_unreachable", detail: "timed out after 10 s" } },
      previewError: "Quillmar could not read the server's map list: ~*'()!", joinError: "Ünïcödé – 日本 🎮 a+b=c&d%e#f" },
  ];
  for (const state of states) {
    for (const logs of [LOGS, null]) {
      const url = issueUrl(state, logs);
      const body = issueTemplate(state, logs);
      const oracle = new URLSearchParams([["title", "bug: "], ["body", body]]).toString();
      assert.equal(url, `${ISSUE_TRACKER_URL}?${oracle}`);
      const parsed = new URL(url);
      assert.equal(`${parsed.origin}${parsed.pathname}`, "https://code.example.test/someone/quillmar/issues/new");
      assert.deepEqual([...parsed.searchParams.keys()], ["title", "body"]);
      assert.equal(parsed.searchParams.get("body"), body, "reads back unchanged");
    }
  }
  const url = issueUrl(states[1], LOGS);
  assert.ok(url.includes("?title=bug%3A+&body="), "the title is exactly \"bug: \"");
  assert.ok(url.includes("C%3A%5CProgram+Files+%28x86%29%5CEA+Games%5CMOHAA"), "spaces as +, backslashes as %5C");
  assert.ok(url.includes("%0A") && !url.includes("%0D"), "lines joined by single line feeds");
  assert.equal(formEncode("a*b-c.d_e ~"), "a*b-c.d_e+%7E");
});

test("the template carries the context of the moment, with defaults before any setup", () => {
  const lines = issueTemplate(FIRST_RUN, null).split("\n");
  assert.equal(lines.length, 28);
  assert.deepEqual(lines.slice(0, 15), ["## What happened?", "", "<describe the problem>", "",
    "## What did you expect?", "", "<describe expected behavior>", "", "## Steps to reproduce", "",
    "1.", "2.", "3.", "", "## Quillmar context"]);
  assert.deepEqual(lines.slice(16, 23), ["- Game folder: (not selected)", "- Game: allied_assault",
    "- Engine: null", "- Selected server: (none)", "- Browse error: (none)", "- Preview error: (none)",
    "- Join error: (none)"]);
  assert.deepEqual(lines.slice(23), ["", "## Logs", "", "Attach the Quillmar log from the app's local log folder.",
    "Set `QUILLMAR_LOG=quillmar=debug` before starting Quillmar for more detail."]);

  const later = issueTemplate({
    install: { root: "/games/mohaa" }, engine: "reborn", game: "breakthrough", selected: "198.51.100.4:12203",
    browse: { error: { kind: "master_unreachable", detail: "connection refused" } },
    previewError: "no map list", joinError: "the game did not start",
  }, LOGS).split("\n");
  assert.deepEqual(later.slice(16, 23), ["- Game folder: /games/mohaa", "- Game: breakthrough", "- Engine: reborn",
    "- Selected server: 198.51.100.4:12203", "- Browse error: master_unreachable: connection refused",
    "- Preview error: no map list", "- Join error: the game did not start"]);
  assert.equal(later[26], `Attach \`${LOGS.current}\`. After a crash and restart, also attach \`${LOGS.previous}\`.`);
});
